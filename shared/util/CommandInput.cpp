/*
 * One check scans for characters that break a command; the other parses the trimmed text as a
 * number.
 */
#include "CommandInput.h"

#include "TextFormat.h"

#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

bool ReadsAsWholeNumber(std::string_view text)
{
    if (text.empty())
        return false;
    // Made once; the C locale keeps a decimal comma locale from changing the parse. The copy gives
    // strtod_l a terminator.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    const std::string copy(text);
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, cLocale);
    // The whole text must be consumed and finite: "12abc", "inf" and "1e999" fail.
    return end == copy.c_str() + copy.size() && std::isfinite(value);
}

} // namespace

std::string CommandTextProblem(std::string_view fieldName, std::string_view text)
{
    // The explicit length 6 keeps the NUL in the set.
    if (text.find_first_of(std::string_view("()\r\n\t\0", 6)) == std::string_view::npos)
        return {};
    return std::string(fieldName)
        + ": the characters ( and ), tabs and line breaks cannot be sent to the instrument.";
}

std::string CommandNumberProblem(std::string_view fieldName, std::string_view text)
{
    if (ReadsAsWholeNumber(Trim(text, " \t")))
        return {};
    return std::string(fieldName) + ": enter a number.";
}
