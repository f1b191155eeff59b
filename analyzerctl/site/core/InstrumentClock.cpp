/*
 * Parses the instrument's time and date texts into the shared structs with range checks, giving
 * nothing on any failure.
 */
#include "InstrumentClock.h"

#include <cstdio>

std::optional<ClockTime> ParseDataTime(const std::string& text)
{
    ClockTime time;
    int milliseconds = 0;
    // Fewer than three fields read is a failure; milliseconds are read but discarded. A second of
    // 60 is accepted.
    if (std::sscanf(text.c_str(), "%2d:%2d:%2d:%3d", &time.hour, &time.minute, &time.second, &milliseconds) < 3)
        return std::nullopt;
    if (time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 || time.second < 0 ||
        time.second > 60)
        return std::nullopt;
    return time;
}

std::optional<CalendarDate> ParseDataDate(const std::string& text)
{
    CalendarDate date;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d", &date.year, &date.month, &date.day) != 3)
        return std::nullopt;
    // The day is checked only against 31, not against the month's length, so "2024-02-31" passes.
    if (date.year < 0 || date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31)
        return std::nullopt;
    return date;
}
