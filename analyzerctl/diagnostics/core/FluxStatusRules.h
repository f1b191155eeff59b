#pragma once

#include <string>

// What the clock-consistency row shows for the status key "delta".
enum class ClockCheck {
    Consistent,     // 0 to 9 seconds apart
    Inconsistent,   // 10 seconds or more
    NoQgxAddress,   // -1
    NoSecondsField, // -2
    Timeout,        // -3
    Unchanged,      // any other negative value
};
ClockCheck ReadClockDelta(const std::string& value);

// How many of the three banners (processing, factory reset, rebooting) a
// status key hides before its own effect: 3, 2 (the first two) or 0.
int BannersHiddenBy(const std::string& key);

// Shown in place of the consistency value when a tick saw no "delta".
extern const char* const UpgradeRequiredText;
