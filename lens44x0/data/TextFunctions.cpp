#include "TextFunctions.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

bool IsSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

char Lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool MatchWord(const char* p, const char* limit, const char* word)
{
    for (; *word; ++word, ++p) {
        if (p == limit || Lower(*p) != *word)
            return false;
    }
    return true;
}

}  // namespace

double ReadFloat(const char* text, const char* limit, const char** end)
{
    const char* p = text;
    while (p < limit && IsSpace(*p))
        ++p;
    double sign = 1.0;
    if (p < limit && (*p == '-' || *p == '+')) {
        if (*p == '-')
            sign = -1.0;
        ++p;
    }
    if (p == limit || (!IsDigit(*p) && *p != '.')) {
        if (MatchWord(p, limit, "nan")) {
            if (end)
                *end = p + 3;
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (MatchWord(p, limit, "inf")) {
            if (end)
                *end = p + 3;
            return sign * std::numeric_limits<double>::infinity();
        }
        if (end)
            *end = text;
        return 0.0;
    }

    // The scan decides where the number ends; the decimal exponent of its
    // leading digits only tells overflow from underflow below.
    const char* number = p;
    const int significantLimit = 9;
    int significant = 0;
    long exponent = 0;
    const long exponentCap = 100000;
    while (p < limit && IsDigit(*p)) {
        if (significant < significantLimit) {
            if (significant > 0 || *p != '0')
                ++significant;
        } else {
            ++exponent;
        }
        ++p;
    }
    if (p < limit && *p == '.') {
        ++p;
        while (p < limit && IsDigit(*p)) {
            if (significant < significantLimit) {
                if (significant > 0 || *p != '0')
                    ++significant;
                if (exponent > -exponentCap)
                    --exponent;
            }
            ++p;
        }
    }
    if (p < limit && (*p == 'e' || *p == 'E')) {
        ++p;
        long exponentSign = 1;
        if (p < limit && (*p == '-' || *p == '+')) {
            if (*p == '-')
                exponentSign = -1;
            ++p;
        }
        long written = 0;
        while (p < limit && IsDigit(*p)) {
            if (written < exponentCap)
                written = written * 10 + (*p - '0');
            ++p;
        }
        exponent += exponentSign * written;
    }
    if (end)
        *end = p;

    double value = 0.0;
    auto result = std::from_chars(number, p, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
        value = exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    else if (result.ec != std::errc())
        value = 0.0;
    return sign * value;
}

bool EqualNoCase(char a, char b)
{
    return Lower(a) == Lower(b);
}

int CompareNoCase(const std::string& a, const std::string& b)
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = static_cast<unsigned char>(Lower(a[i]));
        const int cb = static_cast<unsigned char>(Lower(b[i]));
        if (ca != cb)
            return ca - cb;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

char FirstNonSpace(const std::string& text)
{
    for (char c : text) {
        if (!IsSpace(c))
            return c;
    }
    return 0;
}

std::string Trim(const std::string& text)
{
    std::string::size_type first = 0;
    std::string::size_type last = text.size();
    while (first < last && IsSpace(text[first]))
        ++first;
    while (last > first && IsSpace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

std::string RemoveControlSpace(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == ' ' || !IsSpace(c))
            out += c;
    }
    return out;
}

std::string CollapseSpaces(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == ' ') {
            if (out.empty() || out.back() != ' ')
                out += c;
        } else if (!IsSpace(c)) {
            out += c;
        }
    }
    return out;
}

std::string::size_type FindNoCase(const std::string& text, const std::string& pattern,
                                  std::string::size_type start)
{
    if (start >= text.size() || pattern.size() > text.size())
        return std::string::npos;
    for (std::string::size_type i = start; i + pattern.size() <= text.size(); ++i) {
        std::string::size_type j = 0;
        while (j < pattern.size() && EqualNoCase(text[i + j], pattern[j]))
            ++j;
        if (j == pattern.size())
            return i;
    }
    return std::string::npos;
}
