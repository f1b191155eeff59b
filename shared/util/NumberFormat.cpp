/*
 * Reads and writes number texts in the C locale with std::from_chars and std::to_chars, and falls
 * back to a classic-locale stream only for flag combinations to_chars cannot match. Every read
 * goes through NumberStart, which skips blanks and a '+' that from_chars would refuse. ReadNumber
 * then parses from that point. ReformatNumber reads the text, rewrites it through WritePlainFixed
 * or the stream, and reads the rewritten text back, so the caller gets the value actually shown.
 * WriteGeneralNumber builds the "%g" form from six digits rounded by RoundToSixDigits, and leaves
 * any case that rounding cannot settle to to_chars.
 */
#include "NumberFormat.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <ios>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

namespace {

// Start of the number after blanks and a '+' sign, or npos when no digit or
// decimal point with a digit follows.
size_t NumberStart(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    // start stays before a '-' so that from_chars sees the sign; only a '+' is stepped over.
    size_t start = i;
    if (i < text.size() && text[i] == '+')
        start = ++i;
    else if (i < text.size() && text[i] == '-')
        ++i;
    // A leading point passes only when a digit follows it: ".5" and "-.5" give a start, while "."
    // and "+x" give npos.
    if (i < text.size() && text[i] == '.')
        ++i;
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        return std::string_view::npos;
    return start;
}

template <typename T>
bool ReadNumber(std::string_view text, T& value)
{
    size_t start = NumberStart(text);
    if (start == std::string_view::npos)
        return false;
    T result{};
    // from_chars stops at the first character that cannot continue the number, so "12abc" still
    // reads as 12. A value out of the type's range gives result_out_of_range and a false return.
    auto [end, ec] = std::from_chars(text.data() + start, text.data() + text.size(), result);
    (void)end;
    if (ec != std::errc())
        return false;
    // value is written only on success, so a failed read leaves the caller's value as it was.
    value = result;
    return true;
}

// Value of a text printed with fixed and scientific together (hexadecimal).
double ReadHexNumber(std::string_view text)
{
    // Only blanks are skipped here, not other white space; a text without "0x" after the sign
    // reads as 0.
    size_t i = text.find_first_not_of(' ');
    bool negative = false;
    if (i != std::string_view::npos && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == std::string_view::npos || text.substr(i, 2) != "0x")
        return 0;
    double result = 0;
    // With chars_format::hex, from_chars takes the digits after the "0x" prefix. Its error is not
    // checked, so text it cannot parse leaves result at 0.
    std::from_chars(text.data() + i + 2, text.data() + text.size(), result, std::chars_format::hex);
    return negative ? -result : result;
}

// Left-pads with blanks to width 9 and keeps longer texts whole, e.g. "3.14" gets five blanks in
// front.
std::string Padded(std::string text, bool pad)
{
    constexpr size_t width = 9;
    if (pad && text.size() < width)
        text.insert(0, width - text.size(), ' ');
    return text;
}

// Fixed notation with no flag but showpoint (or no decimals), which a stream
// writes as printf's "%.*f" does; std::errc::invalid_argument for any other.
std::to_chars_result WritePlainFixed(char* first, char* last, double value, int precision, int formatFlags)
{
    // showpoint is masked out because fixed with a positive precision prints the point anyway.
    // With precision 0 or less, every flag combination is written as fixed with no decimals, e.g.
    // 2.6 with precision -1 gives "3".
    const int flags = formatFlags & ~static_cast<int>(std::ios_base::showpoint);
    if (precision > 0 && flags != static_cast<int>(std::ios_base::fixed))
        return {first, std::errc::invalid_argument};
    return std::to_chars(first, last, value, std::chars_format::fixed, std::max(precision, 0));
}

// Powers of ten up to 1e22 are exact doubles, so one multiply or divide by them rounds only once.
constexpr double PowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int LargestExactPower = 22;

int FloorDivide(int number, int divisor)
{
    // Integer division truncates toward zero, so one is subtracted when the remainder is negative:
    // FloorDivide(-7, 2) is -3 - 1 = -4.
    return number / divisor - (number % divisor < 0 ? 1 : 0);
}

// magnitude * 10^(5 - exponent) with one rounding (the power is exact);
// false when the power is not exact.
bool ScaleToSixDigits(double magnitude, int exponent, double& scaled)
{
    // shift puts the first significant digit at the 10^5 place, e.g. 1234.5678 with exponent 3 is
    // multiplied by 1e2, giving 123456.78.
    const int shift = 5 - exponent;
    // Beyond 1e22 the power itself would be rounded and add a second rounding.
    if (std::abs(shift) > LargestExactPower)
        return false;
    scaled = shift >= 0 ? magnitude * PowersOfTen[shift] : magnitude / PowersOfTen[-shift];
    return true;
}

// The six significant digits of a positive magnitude, rounded to nearest, and
// the decimal exponent of the first. The scaled value is within 2^-53 of its
// exact value, so a fraction that is not close to one half rounds as the exact
// value does; false near a tie or out of the exact powers' range.
bool RoundToSixDigits(double magnitude, int& exponent, long& digits)
{
    // floor(log10(2) * binary exponent): the decimal exponent or one less.
    exponent = FloorDivide(std::ilogb(magnitude) * 78913, 1 << 18);
    double scaled = 0.0;
    if (!ScaleToSixDigits(magnitude, exponent, scaled))
        return false;
    // A scaled value outside [1e5, 1e6) moves the exponent by one and scales again. For example,
    // 10 has ilogb 3 and an estimate of 0, scales to 1e6, and is redone with exponent 1 as 100000.
    if (scaled >= 1e6 || scaled < 1e5) {
        exponent += scaled >= 1e6 ? 1 : -1;
        if (!ScaleToSixDigits(magnitude, exponent, scaled) || scaled >= 1e6 || scaled < 1e5)
            return false;
    }
    const long whole = static_cast<long>(scaled);
    const double fraction = scaled - static_cast<double>(whole);
    // A fraction this close to one half may be a tie or just the scaling error, so the digits are
    // left to to_chars.
    if (std::fabs(fraction - 0.5) < 1e-6)
        return false;
    digits = whole + (fraction > 0.5 ? 1 : 0);
    // Rounding 999999.5 or more up gives seven digits. For example, 0.9999996 scales to 999999.6,
    // rounds to 1000000, and becomes 100000 with exponent 0, printing "1".
    if (digits == 1000000) {
        digits = 100000;
        ++exponent;
    }
    return true;
}

} // namespace

char* WriteGeneralNumber(char* out, double value)
{
    int exponent = 0;
    long digits = 0;
    // Infinities, NaN, zero and every value RoundToSixDigits refuses are written by to_chars
    // general with precision 6.
    if (!std::isfinite(value) || value == 0.0 || !RoundToSixDigits(std::fabs(value), exponent, digits))
        return std::to_chars(out, out + GeneralNumberChars, value, std::chars_format::general, 6).ptr;
    char six[6];
    for (int i = 5; i >= 0; --i, digits /= 10)
        six[i] = static_cast<char>('0' + digits % 10);
    // Fixed notation for exponents -4 to 5, then digits before the point.
    const bool fixed = exponent >= -4 && exponent < 6;
    // lead counts the digits before the point: exponent 2 gives 3, a negative exponent gives 0,
    // and scientific notation keeps 1.
    const int lead = fixed ? std::max(exponent + 1, 0) : 1;
    int end = 6;
    // Trailing zeros are dropped but never those before the point: digits 123000 with exponent 4
    // print "12300".
    while (end > lead && six[end - 1] == '0')
        --end;
    char* p = out;
    if (value < 0)
        *p++ = '-';
    // For 0.00123 the exponent is -3, so "0." is followed by two zeros and then "123".
    if (lead == 0) {
        *p++ = '0';
        *p++ = '.';
        p = std::fill_n(p, -exponent - 1, '0');
    } else {
        p = std::copy(six, six + lead, p);
        if (end > lead)
            *p++ = '.';
    }
    p = std::copy(six + lead, six + end, p);
    if (fixed)
        return p;
    *p++ = 'e';
    *p++ = exponent < 0 ? '-' : '+';
    // The exponent gets at least two digits and a third only from 100 up, e.g. 1.5e-7 prints
    // "1.5e-07".
    const int shown = std::abs(exponent);
    if (shown >= 100)
        *p++ = static_cast<char>('0' + shown / 100);
    *p++ = static_cast<char>('0' + shown / 10 % 10);
    *p++ = static_cast<char>('0' + shown % 10);
    return p;
}

bool ReadLeadingNumber(std::string_view text, double& value)
{
    return ReadNumber(text, value);
}

bool ReadLeadingNumber(std::string_view text, float& value)
{
    return ReadNumber(text, value);
}

double ReformatNumber(std::string& text, int precision, int formatFlags, bool pad)
{
    double value = 0;
    if (!ReadLeadingNumber(text, value)) {
        text = "**.**";
        return std::numeric_limits<float>::min();
    }
    // A fixed text longer than this buffer makes to_chars fail with value_too_large, and the
    // stream prints it instead.
    char fixed[400];
    if (const auto [end, ec] = WritePlainFixed(fixed, fixed + sizeof fixed, value, precision, formatFlags);
        ec == std::errc()) {
        text = Padded(std::string(fixed, end), pad);
    } else {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        // The stream takes the caller's flags as they are, so scientific, showpos and showpoint
        // shape its text.
        out.setf(static_cast<std::ios_base::fmtflags>(formatFlags));
        out << std::setprecision(precision) << value;
        text = Padded(out.str(), pad);
        const auto notation = std::ios_base::fixed | std::ios_base::scientific;
        // fixed and scientific together print hexadecimal floating point, which the decimal reader
        // would stop at the 'x' and read as 0.
        if ((formatFlags & notation) == notation)
            return ReadHexNumber(text);
    }
    double shown = 0;
    // The result is read back from the rewritten text, padding blanks skipped, so 3.14159 at
    // precision 2 returns the value of "3.14".
    ReadLeadingNumber(text, shown);
    return shown;
}

bool CheckNumberText(std::string& text)
{
    float value = 0;
    // The text is read as a float, so a number outside float's range, such as "1e40", is also
    // replaced by "NAN".
    if (ReadLeadingNumber(text, value))
        return true;
    text = "NAN";
    return false;
}

std::string FloatToText(float value, int precision, bool scientific, bool pad)
{
    // A negative precision falls back to six decimals, as printf's default does.
    if (precision < 0)
        precision = 6;
    // The buffer has 400 characters beyond the decimals; if to_chars still fails, the text is
    // empty.
    std::string buffer(400 + static_cast<size_t>(precision), '\0');
    auto format = scientific ? std::chars_format::scientific : std::chars_format::fixed;
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                   static_cast<double>(value), format, precision);
    std::string text = ec == std::errc() ? std::string(buffer.data(), end) : std::string();
    if (scientific) {
        // Uppercasing turns the exponent mark into 'E', e.g. 1500 becomes "1.500000E+03".
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return Padded(text, pad);
}

std::string FormatByteCount(float bytes, const std::string& suffix)
{
    struct Unit {
        double limit;
        double divisor;
        const char* name;
    };
    static const Unit units[] = {
        {1099511627776.0, 1099511627776.0, "TB"},
        {1073741824.0, 1073741824.0, "GB"},
        {1048576.0, 1048576.0, "MB"},
        {1024.0, 1024.0, "K"},
    };
    double divisor = 1;
    const char* name = "Bytes";
    // Units are tried from the largest down and the first limit reached is used, so exactly 1024
    // prints "1.0 K" and 1023 stays in Bytes.
    for (const Unit& unit : units) {
        if (bytes >= unit.limit) {
            divisor = unit.divisor;
            name = unit.name;
            break;
        }
    }
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, bytes / divisor,
                                   std::chars_format::fixed, 1);
    std::string text = ec == std::errc() ? std::string(buffer, end) : std::string();
    return text + " " + name + " " + suffix;
}
