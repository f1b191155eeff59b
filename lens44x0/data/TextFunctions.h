#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reads one number from text, never past limit: leading white space, an
// optional sign, digits with an optional fraction and exponent, or "nan" and
// "inf" by their first three letters. *end (when given) receives the byte
// after the number, or text when nothing was read (the result is then 0).
// The value is the correctly rounded double of the text read.
double ReadFloatScan(const char* text, const char* limit, const char** end);

// ReadFloatScan with a short way for plain decimals ("-12.345"): an exact
// mantissa up to 2^53 divided by an exact power of ten is correctly rounded.
inline double ReadFloat(const char* text, const char* limit, const char** end)
{
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                        1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                        1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
    const char* p = text;
    const bool negative = p < limit && *p == '-';
    if (negative)
        ++p;
    if (p == limit || *p < '0' || *p > '9')
        return ReadFloatScan(text, limit, end);
    const char* first = p;
    std::uint64_t mantissa = 0;
    while (p < limit && *p >= '0' && *p <= '9')
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p++ - '0');
    std::ptrdiff_t digits = p - first;
    std::ptrdiff_t fraction = 0;
    if (p < limit && *p == '.') {
        const char* point = ++p;
        while (p < limit && *p >= '0' && *p <= '9')
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p++ - '0');
        fraction = p - point;
        digits += fraction;
    }
    if (digits > 19 || mantissa > (std::uint64_t(1) << 53) || (p < limit && (*p == 'e' || *p == 'E')))
        return ReadFloatScan(text, limit, end);
    if (end)
        *end = p;
    const double value = static_cast<double>(mantissa) / powers[fraction];
    return negative ? -value : value;
}

// 0 when the texts are equal ignoring letter case, else the order of the
// first differing character (or of the shorter text).
int CompareNoCase(const std::string& a, const std::string& b);
bool EqualNoCase(char a, char b);

// First character that is not white space, 0 when there is none.
char FirstNonSpace(const std::string& text);
// Drops every white-space character other than the blank.
std::string RemoveControlSpace(const std::string& text);
// Drops white space other than blanks and every blank after a kept blank.
std::string CollapseSpaces(const std::string& text);
// Position of the first match at or after start ignoring case, else npos.
std::string::size_type FindNoCase(const std::string& text, const std::string& pattern,
                                  std::string::size_type start);
