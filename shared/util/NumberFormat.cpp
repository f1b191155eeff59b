#include "NumberFormat.h"

#include <cctype>
#include <charconv>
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
    size_t start = i;
    if (i < text.size() && text[i] == '+')
        start = ++i;
    else if (i < text.size() && text[i] == '-')
        ++i;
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
    auto [end, ec] = std::from_chars(text.data() + start, text.data() + text.size(), result);
    (void)end;
    if (ec != std::errc())
        return false;
    value = result;
    return true;
}

// Value of a text printed with fixed and scientific together (hexadecimal).
double ReadHexNumber(std::string_view text)
{
    size_t i = text.find_first_not_of(' ');
    bool negative = false;
    if (i != std::string_view::npos && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == std::string_view::npos || text.substr(i, 2) != "0x")
        return 0;
    double result = 0;
    std::from_chars(text.data() + i + 2, text.data() + text.size(), result, std::chars_format::hex);
    return negative ? -result : result;
}

std::string Padded(std::string text, bool pad)
{
    constexpr size_t width = 9;
    if (pad && text.size() < width)
        text.insert(0, width - text.size(), ' ');
    return text;
}

} // namespace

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
    std::ostringstream out;
    out.imbue(std::locale::classic());
    if (precision <= 0) {
        out << std::fixed << std::setprecision(0);
    } else {
        out.setf(static_cast<std::ios_base::fmtflags>(formatFlags));
        out << std::setprecision(precision);
    }
    out << value;
    text = Padded(out.str(), pad);
    const auto notation = std::ios_base::fixed | std::ios_base::scientific;
    if (precision > 0 && (formatFlags & notation) == notation)
        return ReadHexNumber(text);
    double shown = 0;
    ReadLeadingNumber(text, shown);
    return shown;
}

bool CheckNumberText(std::string& text)
{
    float value = 0;
    if (ReadLeadingNumber(text, value))
        return true;
    text = "NAN";
    return false;
}

std::string FloatToText(float value, int precision, bool scientific, bool pad)
{
    if (precision < 0)
        precision = 6;
    std::string buffer(400 + static_cast<size_t>(precision), '\0');
    auto format = scientific ? std::chars_format::scientific : std::chars_format::fixed;
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                   static_cast<double>(value), format, precision);
    std::string text = ec == std::errc() ? std::string(buffer.data(), end) : std::string();
    if (scientific) {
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
