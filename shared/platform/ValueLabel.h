#pragma once

class QLabel;

// Gives a label that shows changing values a fixed size, with room for
// "-000000.000" and for its current text, its own background and plain text:
// a new value repaints the label alone and never lays its window out again. A
// wider value is cut.
void FixValueLabel(QLabel* label);
