#pragma once

#include <optional>
#include <string>

// A time of day as the instrument's data records give it.
struct ClockTime {
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// A calendar date as the instrument's data records give it.
struct CalendarDate {
    int year = 0;
    int month = 0;
    int day = 0;
};

// "13:45:02:250" (the milliseconds may be left out); nothing when the text is
// empty, does not read as a time or is out of range.
std::optional<ClockTime> ParseDataTime(const std::string& text);

// "2024-05-07"; nothing when the text is empty, does not read as a date or is
// out of range.
std::optional<CalendarDate> ParseDataDate(const std::string& text);
