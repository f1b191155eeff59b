#pragma once

#include <string>
#include <string_view>

// Number texts are read and written in the C locale, whatever the user's locale.

// Reads a number from the start of text as a stream would: leading white
// space is skipped, an optional sign follows, and reading stops at the first
// character that cannot continue the number. False when no number starts
// there or it does not fit the type.
bool ReadLeadingNumber(std::string_view text, double& value);
bool ReadLeadingNumber(std::string_view text, float& value);

// Flags are std::ios_base::fixed, scientific, showpoint and showpos.
// Rewrites text as its number printed with the given precision (precision
// <= 0 means 0 decimals in fixed notation), right-aligned in 9 characters
// when pad is set; returns the value of the rewritten text. A text that does
// not start with a number becomes "**.**" and the result is the smallest
// normalised float.
double ReformatNumber(std::string& text, int precision, int formatFlags, bool pad);

// Room WriteGeneralNumber needs.
constexpr int GeneralNumberChars = 16;

// Writes the number as printf's "%g" (and a classic stream) prints it: six
// significant digits, no trailing zeros. out has room for GeneralNumberChars;
// returns the end of the text.
char* WriteGeneralNumber(char* out, double value);

// False, with text replaced by "NAN", when text does not start with a number.
bool CheckNumberText(std::string& text);

// The value as printf's "%0.*f" (or "%0.*E" when scientific) would print it;
// pad right-aligns the text in 9 characters.
std::string FloatToText(float value, int precision, bool scientific, bool pad = false);

// "1.5 K free": the count in Bytes, K, MB, GB or TB with one decimal, a blank,
// the unit, a blank and the suffix.
std::string FormatByteCount(float bytes, const std::string& suffix);
