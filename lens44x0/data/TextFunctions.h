#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Reads one number from text, never past limit: leading white space, an
// optional sign, digits with an optional fraction and exponent, or "nan" and
// "inf" by their first three letters. *end (when given) receives the byte
// after the number, or text when nothing was read (the result is then 0).
// The value is the correctly rounded double of the text read.
double ReadFloatScan(const char* text, const char* limit, const char** end);

// The digits at the start of the eight bytes at text (all readable), at most
// eight: how many there are, and their value in digits.
inline int ReadEightDigits(const char* text, std::uint64_t& digits)
{
    std::uint64_t chunk;
    std::memcpy(&chunk, text, sizeof chunk);
    // A byte is a digit when chunk - '0' is at most 9; the subtraction borrows
    // and the addition carries only out of bytes past the first other one.
    const std::uint64_t t = chunk - 0x3030303030303030u;
    const std::uint64_t other = (t | (t + 0x7676767676767676u)) & 0x8080808080808080u;
    const int count = other ? __builtin_ctzll(other) / 8 : 8;
    if (count == 0) {
        digits = 0;
        return 0;
    }
    // Right-aligned, the missing leading digits read as zeros.
    std::uint64_t v = t << (8 * (8 - count));
    v = v * 10 + (v >> 8);
    v = (((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
         (((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
        32;
    digits = v;
    return count;
}

inline constexpr double ExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                              1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                              1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
inline constexpr std::uint64_t IntegerPowersOfTen[] = {1,         10,         100,         1000,
                                                       10000,     100000,     1000000,     10000000,
                                                       100000000, 1000000000, 10000000000, 100000000000};

// ReadFloatScan with a short way for plain decimals ("-12.345"): an exact
// mantissa up to 2^53 divided by an exact power of ten is correctly rounded.
// Up to seven digits on either side of the point are read eight bytes at a time.
inline double ReadFloat(const char* text, const char* limit, const char** end)
{
    const char* p = text;
    const bool negative = p < limit && *p == '-';
    if (negative)
        ++p;
    if (p == limit || *p < '0' || *p > '9')
        return ReadFloatScan(text, limit, end);
    if (limit - p >= 16) {
        std::uint64_t whole = 0;
        const int wholeDigits = ReadEightDigits(p, whole);
        if (wholeDigits < 8) {
            const char* q = p + wholeDigits;
            std::uint64_t part = 0;
            int fraction = 0;
            if (*q == '.') {
                fraction = ReadEightDigits(q + 1, part);
                q += 1 + fraction;
            }
            if (fraction < 8 && *q != 'e' && *q != 'E') {
                if (end)
                    *end = q;
                const double value = static_cast<double>(whole * IntegerPowersOfTen[fraction] + part) /
                                     ExactPowersOfTen[fraction];
                return negative ? -value : value;
            }
        }
    }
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
    const double value = static_cast<double>(mantissa) / ExactPowersOfTen[fraction];
    return negative ? -value : value;
}

// The sum of the bytes from begin up to end, each read as unsigned.
std::uint64_t SumBytes(const char* begin, const char* end);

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
