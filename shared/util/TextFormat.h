#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// "Drive not present", "Logging", ... for the USB drive state numbers 0 to 6;
// any other number reads as "Drive not present".
std::string UsbStateText(unsigned state);

// "Jan" to "Dec" for 1 to 12, empty for any other number.
std::string MonthAbbreviation(unsigned month);

// "Mar 7 2016 at 9:05:03", in double quotes when quoted is set.
std::string DateTimeText(const std::tm& time, bool quoted);
// DateTimeText of the computer's local time now.
std::string NowText(bool quoted);

// Appends the fields of text between separators to out and returns how many
// were appended. A separator at the end appends an empty last field; an
// empty text appends none.
int SplitString(const std::string& text, char separator, std::vector<std::string>& out);

// White space of the C locale: blank, TAB, LF, VT, FF and CR.
inline constexpr std::string_view WhiteSpace = " \t\n\v\f\r";

// text without the characters of blanks at either end.
std::string_view Trim(std::string_view text, std::string_view blanks = WhiteSpace);
