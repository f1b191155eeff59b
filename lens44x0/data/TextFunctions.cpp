/*
 * Parses decimal numbers, sums bytes, and compares, searches and cleans text, treating white space
 * as the C locale does. ReadFloatScan skips white space and a sign, takes nan and inf by name, and
 * hands the digits to ReadDigits. ReadDigits keeps up to 19 significant digits exactly and scales
 * by an exact power of ten when that needs just one rounding; otherwise it asks std::from_chars
 * for the correctly rounded value.
 */
#include "TextFunctions.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// isspace of the C locale: blank, TAB, LF, VT, FF and CR.
bool IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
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
    // word must be lowercase, since only the text side is lowered, and the match fails if the text
    // reaches limit first.
    for (; *word; ++word, ++p) {
        if (p == limit || Lower(*p) != *word)
            return false;
    }
    return true;
}

// The full scan of a number starting at its first digit or ".": every digit
// is consumed, also those that no longer change the value.
double ReadDigits(const char* number, const char* limit, const char** end)
{
    const char* p = number;
    // 19 decimal digits always fit in 64 bits, since 10^19 - 1 is below 2^64.
    const int mantissaDigits = 19;
    std::uint64_t mantissa = 0;
    int significant = 0;
    bool truncated = false;
    long exponent = 0;
    const long exponentCap = 100000;
    while (p < limit && IsDigit(*p)) {
        const int digit = *p - '0';
        if (significant < mantissaDigits) {
            // Leading zeros are skipped so they take no mantissa slot: 0.001 gives mantissa 1 and
            // exponent -3.
            if (significant > 0 || digit != 0) {
                mantissa = mantissa * 10 + static_cast<std::uint64_t>(digit);
                ++significant;
            }
        } else {
            // A digit beyond 19 in the whole part still scales the value by ten.
            ++exponent;
            truncated |= digit != 0;
        }
        ++p;
    }
    if (p < limit && *p == '.') {
        ++p;
        while (p < limit && IsDigit(*p)) {
            const int digit = *p - '0';
            if (significant < mantissaDigits) {
                if (significant > 0 || digit != 0) {
                    mantissa = mantissa * 10 + static_cast<std::uint64_t>(digit);
                    ++significant;
                }
                // The cap stops long runs of fraction zeros from driving the exponent down without
                // bound.
                if (exponent > -exponentCap)
                    --exponent;
            } else {
                truncated |= digit != 0;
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
            // Exponent digits stop counting at the cap so written cannot overflow, but the rest
            // are still consumed.
            if (written < exponentCap)
                written = written * 10 + (*p - '0');
            ++p;
        }
        exponent += exponentSign * written;
    }
    *end = p;

    // Exact mantissa and power of ten: one rounding, the correctly rounded value.
    static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Below 10^15 the mantissa and every power up to 1e22 are exact doubles, so 12.5 is 125 / 1e1
    // with one rounding.
    if (!truncated && significant <= 15 && exponent >= -22 && exponent <= 22) {
        const double m = static_cast<double>(mantissa);
        return exponent < 0 ? m / powers[-exponent] : m * powers[exponent];
    }
    double value = 0.0;
    // The full text from the first digit, exponent included, is parsed again for the exact result.
    auto result = std::from_chars(number, p, value, std::chars_format::general);
    // The choice rests on the decimal magnitude exponent + significant: 1e400 gives 401 and
    // infinity, while 1e-400 gives -399 and 0.
    if (result.ec == std::errc::result_out_of_range)
        value = exponent + significant > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    else if (result.ec != std::errc())
        value = 0.0;
    return value;
}

}  // namespace

double ReadFloatScan(const char* text, const char* limit, const char** end)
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
    // With no digit or point after the sign, only nan or inf, matched by three letters, can still
    // be read, and "infinity" leaves its tail unread.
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
        // When nothing is read, end goes back to text, before any white space or sign.
        if (end)
            *end = text;
        return 0.0;
    }

    const char* scanned = p;
    const double value = ReadDigits(p, limit, &scanned);
    if (end)
        *end = scanned;
    return sign * value;
}

std::uint64_t SumBytes(const char* begin, const char* end)
{
    std::uint64_t sum = 0;
    const char* p = begin;
#ifdef __SSE2__
    // Sixteen bytes at a time: two sums of eight bytes each.
    __m128i sums = _mm_setzero_si128();
    // _mm_sad_epu8 against zero adds each eight-byte half into its 64-bit lane, at most 2040 per
    // step, so the lane sums cannot overflow.
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, _mm_setzero_si128()));
    }
    // Adds the two lanes, and the scalar loop then takes the last bytes.
    sum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
          static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
#endif
    for (; p < end; ++p)
        sum += static_cast<unsigned char>(*p);
    return sum;
}

bool EqualNoCase(char a, char b)
{
    return Lower(a) == Lower(b);
}

int CompareNoCase(const std::string& a, const std::string& b)
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Lowered characters compare as unsigned, so bytes above 127 sort after ASCII; abc against
        // ABD gives 'c' - 'd', which is -1.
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
            // Control white space is dropped first, so the blanks around it meet: "a \t b" becomes
            // "a b".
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
    // A start at or past the end gives npos even for an empty pattern, which otherwise matches at
    // start.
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
