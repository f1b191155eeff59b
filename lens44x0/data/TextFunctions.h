#pragma once

#include <string>

// Reads one number from text, never past limit: leading white space, an
// optional sign, digits with an optional fraction and exponent, or "nan" and
// "inf" by their first three letters. *end (when given) receives the byte
// after the number, or text when nothing was read (the result is then 0).
double ReadFloat(const char* text, const char* limit, const char** end);

// 0 when the texts are equal ignoring letter case, else the order of the
// first differing character (or of the shorter text).
int CompareNoCase(const std::string& a, const std::string& b);
bool EqualNoCase(char a, char b);

// First character that is not white space, 0 when there is none.
char FirstNonSpace(const std::string& text);
std::string Trim(const std::string& text);
// Drops every white-space character other than the blank.
std::string RemoveControlSpace(const std::string& text);
// Drops white space other than blanks and every blank after a kept blank.
std::string CollapseSpaces(const std::string& text);
// Position of the first match at or after start ignoring case, else npos.
std::string::size_type FindNoCase(const std::string& text, const std::string& pattern,
                                  std::string::size_type start);
