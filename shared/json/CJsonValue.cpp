/*
 * Implements the scalar JSON value classes and Clone, the deep copy containers use for every
 * stored value. Clone picks a class by the type tag and calls its copy constructor; the array and
 * object copy constructors call Clone for each child, so a whole tree is copied recursively.
 * Numbers come from text through a reader that ignores the process locale.
 */
#include "CJsonValue.h"

#include "CJsonArray.h"
#include "CJsonError.h"
#include "CJsonObject.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace {

// Length of the longest leading "[sign] digits [. digits] [e [sign] digits]"
// with at least one mantissa digit; 0 when there is none.
size_t DecimalPrefixLength(const std::string& text)
{
    size_t i = 0;
    const size_t n = text.size();
    auto isDigit = [&](size_t at) { return at < n && text[at] >= '0' && text[at] <= '9'; };
    // Examples: "12abc" gives 2, "-.5e3x" gives 5, and "1e+" gives 1, because an exponent without
    // digits is left out.
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    while (isDigit(i)) {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (isDigit(i)) {
            ++i;
            ++digits;
        }
    }
    // A sign or point with no digit, such as "-" or ".", gives 0.
    if (digits == 0)
        return 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        size_t e = i + 1;
        if (e < n && (text[e] == '+' || text[e] == '-'))
            ++e;
        if (isDigit(e)) {
            while (isDigit(e))
                ++e;
            i = e;
        }
    }
    return i;
}

double ReadDecimal(const std::string& text)
{
    const size_t length = DecimalPrefixLength(text);
    // Text with no number becomes 0.0 rather than an error.
    if (length == 0)
        return 0.0;
    // strtod in the C locale gives infinity on overflow and 0 on underflow.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // strtod_l sees only the checked prefix, so trailing letters gathered by the parser cannot
    // change the result.
    const std::string prefix = text.substr(0, length);
    return strtod_l(prefix.c_str(), nullptr, cLocale);
}

} // namespace

std::unique_ptr<CJsonValue> CJsonValue::Clone(const CJsonValue* value)
{
    if (!value)
        throw CJsonError(CJsonError::MissingValue);
    switch (value->GetType()) {
    case String:
        return std::make_unique<CJsonValueString>(static_cast<const CJsonValueString&>(*value));
    case Number:
        return std::make_unique<CJsonValueNumber>(static_cast<const CJsonValueNumber&>(*value));
    case Object:
        return std::make_unique<CJsonObject>(static_cast<const CJsonObject&>(*value));
    case Array:
        return std::make_unique<CJsonArray>(static_cast<const CJsonArray&>(*value));
    case Null:
        return std::make_unique<CJsonValueNull>(static_cast<const CJsonValueNull&>(*value));
    case Bool:
        return std::make_unique<CJsonValueBool>(static_cast<const CJsonValueBool&>(*value));
    // A type tag outside the six known ones throws the same error as a null value.
    default:
        throw CJsonError(CJsonError::MissingValue);
    }
}

CJsonValueString::CJsonValueString(std::string text) : CJsonValue(String), text(std::move(text)) {}

std::string CJsonValueString::ToString() const
{
    return '"' + text + '"';
}

CJsonValueNumber::CJsonValueNumber(const std::string& text) : CJsonValue(Number), value(ReadDecimal(text)) {}

std::string CJsonValueNumber::ToString() const
{
    char buffer[32];
    // Six significant digits means 1234567 prints as 1.23457e+06 and 0.5 as 0.5; 32 bytes is more
    // than this format can use.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

CJsonValueBool::CJsonValueBool(bool value) : CJsonValue(Bool), value(value) {}

std::string CJsonValueBool::ToString() const
{
    return value ? "true" : "false";
}

CJsonValueNull::CJsonValueNull() : CJsonValue(Null) {}

std::string CJsonValueNull::ToString() const
{
    return "null";
}
