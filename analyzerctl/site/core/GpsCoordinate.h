#pragma once

#include <string>

// One coordinate's magnitude as the site-setup window shows it. Modes: 0
// degrees, minutes and seconds; 1 degrees and decimal minutes; 2 decimal
// degrees. The texts of modes 0 and 1 fill every place of the edit's mask
// (degrees in 3 places, the degree sign U+00B0 in UTF-8, three decimals), so
// reading a shown text gives back what it shows.
std::string FormatCoordinate(double degrees, int mode);

// Reads degrees, minutes and seconds (as many as the mode has) from the
// text's digits, points and blanks; every other character is dropped, a
// number that does not read counts as 0 with all after it.
double ReadCoordinate(const std::string& text, int mode);
