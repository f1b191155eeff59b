#pragma once

class QWidget;

// Keeps a top-level window in its place on the screen, for as long as it
// lives:
// - Shown again, it opens where it was when it closed. Its client area is put
//   back there: a window's frame is not known before it has first been shown,
//   so a place given by the frame lands lower by the frame's height on the
//   second opening than on the first.
// - Shown, moved by the program or grown, it stays within its screen's
//   available area as far as its size allows, its top left corner always in
//   it. Where the user drags it is left alone.
void KeepWindowPlaced(QWidget* window);
