#include "GpsCoordinate.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace {

const char* const DegreeSign = "\xC2\xB0";

// Numbers in the C locale, whatever the user's: fixed decimals, or six
// significant digits when decimals is negative.
std::string Printed(double value, int width, int decimals)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    if (decimals >= 0)
        out << std::fixed << std::setprecision(decimals);
    else
        out << std::setprecision(6);
    out << std::setw(width) << value;
    return out.str();
}

} // namespace

std::string FormatCoordinate(double degrees, int mode)
{
    const double x = std::fabs(degrees);
    if (mode == 2)
        return Printed(x, 0, -1);
    if (mode == 1) {
        // Rounded to the shown thousandth of a minute before splitting, so
        // 59.9999 minutes shows as the next degree, not as 60.000'.
        const long long thousandths = std::llround(x * 60000.0);
        return Printed(double(thousandths / 60000), 3, 0) + DegreeSign + " "
            + Printed(double(thousandths % 60000) / 1000.0, 6, 3) + "'";
    }
    const long long thousandths = std::llround(x * 3600000.0);
    return Printed(double(thousandths / 3600000), 3, 0) + DegreeSign + " "
        + Printed(double(thousandths % 3600000 / 60000), 2, 0) + "' "
        + Printed(double(thousandths % 60000) / 1000.0, 6, 3) + "\"";
}

double ReadCoordinate(const std::string& text, int mode)
{
    std::string kept;
    for (char c : text) {
        if (c == ' ' || c == '.' || c == ',' || (c >= '0' && c <= '9'))
            kept += c;
    }
    std::istringstream in(kept);
    in.imbue(std::locale::classic());
    const int count = mode == 0 ? 3 : mode == 1 ? 2 : 1;
    double parts[3] = {0, 0, 0};
    for (int i = 0; i < count; ++i) {
        if (!(in >> parts[i])) {
            parts[i] = 0;
            break;
        }
    }
    return parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
}
