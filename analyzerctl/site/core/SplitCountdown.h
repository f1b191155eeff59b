#pragma once

#include "InstrumentClock.h"

#include <optional>

// When the next log file is due: counts the changes of the minute seen in
// received records down to the next clock boundary of the file duration.
// A record without a readable time counts nothing.
class SplitCountdown {
public:
    // minutes: the file duration; 0 never splits.
    explicit SplitCountdown(int minutes = 0);

    // Counts from now to the next boundary. Without a time the countdown
    // waits for the first record that has one and is armed from it.
    void Arm(std::optional<ClockTime> now);
    // One record's time; true when the next file is due with this record.
    bool Advance(std::optional<ClockTime> now);
    // Makes the next file due again at the next change of the minute, also
    // with a duration that never splits, until the next Arm.
    void RetryNextMinute();

private:
    // Minute changes from now to the next multiple of minutes in the hour
    // (60 or less), or to the next hour that is a multiple of minutes / 60
    // (longer durations); a start on a boundary counts a whole duration.
    static int MinutesToBoundary(int minutes, ClockTime now);

    int minutes;
    int remaining = 0;
    bool retrying = false;
    std::optional<int> lastMinute;
};
