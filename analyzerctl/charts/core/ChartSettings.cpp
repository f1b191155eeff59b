/*
 * Reads and writes the chart setup's text fields with std::from_chars and std::to_chars, which
 * ignore the locale. Spaces and tabs around the text are trimmed, and one leading '+' is skipped,
 * because from_chars does not accept it.
 */
#include "ChartSettings.h"

#include "Item.h"

#include <charconv>
#include <string_view>

namespace {

std::string_view Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    // Empty or all-blank text gives an empty view, which the callers below reject.
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return std::string_view(text).substr(first, last - first + 1);
}

} // namespace

bool IsNoneItem(const Item* item)
{
    return !item || item->GetLabel() == "None";
}

int SpanFromText(const std::string& text)
{
    const std::string_view digits = Trimmed(text);
    const char* begin = digits.data();
    const char* end = begin + digits.size();
    if (begin != end && *begin == '+')
        ++begin;
    int span = 0;
    const auto [stop, error] = std::from_chars(begin, end, span);
    // The stop != end test rejects trailing text: "12.5" stops at '.', so the span becomes 1000,
    // and so does "99999999999", which overflows an int.
    if (digits.empty() || error != std::errc() || stop != end)
        return 1000;
    return span;
}

bool ReadRangeText(const std::string& text, float& value)
{
    const std::string_view number = Trimmed(text);
    const char* begin = number.data();
    const char* end = begin + number.size();
    if (begin != end && *begin == '+')
        ++begin;
    float read = 0.0f;
    const auto [stop, error] = std::from_chars(begin, end, read);
    if (number.empty() || error != std::errc() || stop != end)
        return false;
    value = read;
    return true;
}

std::string RangeText(float value)
{
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

std::string BitmapFileName(const std::string& name)
{
    const std::string extension = ".bmp";
    // The comparison is exact and case-sensitive on the last four characters, and a name shorter
    // than four characters always gets the extension.
    const bool ends = name.size() >= extension.size()
        && name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
    return ends ? name : name + extension;
}
