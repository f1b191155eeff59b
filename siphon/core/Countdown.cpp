/*
 * Works out the seconds to a daily start, formats them, and decides on each tick whether the start
 * is due.
 */
#include "Countdown.h"

#include <cstdio>

namespace siphon {

unsigned int Countdown::SecondsUntil(int startSecondOfDay, int nowSecondOfDay)
{
    // The inner % can be negative, so a day is added and taken off again: start 3600, now 7200
    // gives 82800.
    return static_cast<unsigned int>(((startSecondOfDay - nowSecondOfDay) % 86400 + 86400) % 86400);
}

std::string Countdown::Text(unsigned int seconds)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return std::string("Transfer will start in: ") + text;
}

bool Countdown::Tick(unsigned int seconds, long long monotonicMs)
{
    // The previous tick's seconds have elapsed, so the start was crossed even if seconds wrapped
    // to 86399; after Restart (-1) this never holds.
    const bool passed = previousSeconds > 0 && previousSeconds * 1000 <= monotonicMs - previousTickMs;
    previousSeconds = seconds;
    previousTickMs = monotonicMs;
    return seconds == 0 || passed;
}

} // namespace siphon
