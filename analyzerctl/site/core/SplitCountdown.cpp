/*
 * Counts minute changes in record times down to the next file boundary. Arm sets the count,
 * Advance lowers it once for each new minute and reports the split when it reaches zero, and
 * RetryNextMinute makes a split due after one more change of the minute.
 */
#include "SplitCountdown.h"

SplitCountdown::SplitCountdown(int minutes) : minutes(minutes) {}

void SplitCountdown::Arm(std::optional<ClockTime> now)
{
    lastMinute.reset();
    remaining = 0;
    retrying = false;
    if (minutes <= 0 || !now)
        return;
    remaining = MinutesToBoundary(minutes, *now);
    lastMinute = now->minute;
}

bool SplitCountdown::Advance(std::optional<ClockTime> now)
{
    if ((minutes <= 0 && !retrying) || !now)
        return false;
    if (!lastMinute) {
        if (retrying)
            lastMinute = now->minute;
        else
            Arm(now);
        return false;
    }
    if (now->minute == *lastMinute)
        return false;
    --remaining;
    lastMinute = now->minute;
    return remaining <= 0;
}

void SplitCountdown::RetryNextMinute()
{
    remaining = 1;
    retrying = true;
}

int SplitCountdown::MinutesToBoundary(int minutes, ClockTime now)
{
    // Example: a 15-minute duration at minute 7 gives 0 + 15 - 7 = 8; at minute 15 it gives 15.
    // For 120 minutes at 23:30, hours is 2 and (24 - 23) % 2 is 1, so the count is 60 - 30 = 30.
    if (minutes <= 60)
        return (now.minute / minutes) * minutes + minutes - now.minute;
    const int hours = minutes / 60;
    int toBoundary = (24 - now.hour) % hours;
    if (toBoundary == 0)
        toBoundary = hours;
    return toBoundary * 60 - now.minute;
}
