#pragma once

class QWidget;

// Keeps a top-level window in its place on the screen, for as long as it
// lives:
// - Shown again, it opens where it was when it closed. Its client area is put
//   back there: a window's frame is not known before it has first been shown,
//   so a place given by the frame lands lower by the frame's height on the
//   second opening than on the first.
// - Grown, or shown, past the bottom or right of its screen's available area,
//   it moves up and left until it is within it, but no further than the
//   area's top and left edges.
void KeepWindowPlaced(QWidget* window);
