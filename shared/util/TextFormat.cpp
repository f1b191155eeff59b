/*
 * Small text helpers. Fixed tables map numbers to state and month names, DateTimeText formats a
 * std::tm through MonthAbbreviation, and NowText feeds it the local time. SplitString and Trim cut
 * texts without changing them.
 */
#include "TextFormat.h"

#include <cstdio>

std::string UsbStateText(unsigned state)
{
    static const char* const texts[] = {"Drive not present", "Logging",           "Not logging",
                                        "Error",             "Out of space",      "Buffering data...",
                                        "Ready"};
    // A state past the table falls back to the first text instead of reading beyond it.
    return state < std::size(texts) ? texts[state] : texts[0];
}

std::string MonthAbbreviation(unsigned month)
{
    static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return month >= 1 && month <= 12 ? names[month - 1] : "";
}

std::string DateTimeText(const std::tm& time, bool quoted)
{
    char buffer[96];
    // tm_mon counts from 0 and tm_year from 1900, so both are shifted before printing.
    std::snprintf(buffer, sizeof buffer, "%s %d %04d at %d:%02d:%02d",
                  MonthAbbreviation(static_cast<unsigned>(time.tm_mon + 1)).c_str(), time.tm_mday,
                  time.tm_year + 1900, time.tm_hour, time.tm_min, time.tm_sec);
    return quoted ? "\"" + std::string(buffer) + "\"" : std::string(buffer);
}

std::string NowText(bool quoted)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the local tm rather than a static one shared across calls.
    localtime_r(&now, &local);
    return DateTimeText(local, quoted);
}

int SplitString(const std::string& text, char separator, std::vector<std::string>& out)
{
    int count = 0;
    std::string field;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != separator) {
            field.push_back(text[i]);
            continue;
        }
        out.push_back(field);
        field.clear();
        ++count;
        // A separator as the last character leaves field empty, which the check below would skip,
        // so the empty last field goes in here: "a,b," gives "a", "b" and "".
        if (i + 1 == text.size()) {
            out.push_back(field);
            ++count;
        }
    }
    // A last field with no separator after it is appended here; an empty text reaches this point
    // with field empty and appends nothing.
    if (!field.empty()) {
        out.push_back(field);
        ++count;
    }
    return count;
}

std::string_view Trim(std::string_view text, std::string_view blanks)
{
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    // first is not npos here, so find_last_not_of finds a character at or after it.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}
