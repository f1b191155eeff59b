#pragma once

#include <cstdint>
#include <string>

// A record time: whole seconds and nanoseconds. After Normalize the
// nanoseconds lie within -999999999..999999999 and carry the sign of the
// seconds when those are not 0; with 0 seconds the nanoseconds carry the sign.
struct TimeValue {
    int64_t seconds = 0;
    int32_t nanoseconds = 0;

    // The time in seconds, as the data files' figures take it.
    double InSeconds() const { return nanoseconds / 1e9 + seconds; }

    // One carry step; enough after adding or subtracting normalised values.
    void Normalize();

    TimeValue& operator+=(const TimeValue& other);
    TimeValue& operator-=(const TimeValue& other);

    // "12.000005000", "-3.250000000", "-0.500000000": nine fraction digits.
    std::string ToString() const;
};
