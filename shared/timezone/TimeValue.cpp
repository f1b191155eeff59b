/*
 * Holds signed times as whole seconds plus nanoseconds; the compound operators combine each part
 * in 64-bit arithmetic, then a single Normalize carry restores the sign rule, and ToString prints
 * the sign once.
 */
#include "TimeValue.h"

#include <cstdio>

namespace {
constexpr int64_t kNano = 1000000000;
}

void TimeValue::Normalize()
{
    int64_t s = seconds;
    int64_t ns = nanoseconds;
    // Example: 2 s and -300000000 ns become 1 s and 700000000 ns; 0 s and 1500000000 ns become 1 s
    // and 500000000 ns.
    if (s > 0 && ns < 0) {
        s -= 1;
        ns += kNano;
    } else if (s >= 0 && ns >= kNano) {
        s += 1;
        ns -= kNano;
    } else if (s <= 0 && ns <= -kNano) {
        s -= 1;
        ns += kNano;
    } else if (s < 0 && ns > 0) {
        s += 1;
        ns -= kNano;
    }
    seconds = s;
    nanoseconds = static_cast<int32_t>(ns);
}

TimeValue& TimeValue::operator+=(const TimeValue& other)
{
    seconds += other.seconds;
    nanoseconds = static_cast<int32_t>(int64_t(nanoseconds) + other.nanoseconds);
    Normalize();
    return *this;
}

TimeValue& TimeValue::operator-=(const TimeValue& other)
{
    seconds -= other.seconds;
    nanoseconds = static_cast<int32_t>(int64_t(nanoseconds) - other.nanoseconds);
    Normalize();
    return *this;
}

std::string TimeValue::ToString() const
{
    char text[48];
    const long long ns = nanoseconds;
    if (seconds > 0)
        std::snprintf(text, sizeof text, "%lld.%09lld", static_cast<long long>(seconds), ns);
    else if (seconds == 0)
        std::snprintf(text, sizeof text, "%s0.%09lld", ns < 0 ? "-" : "", ns < 0 ? -ns : ns);
    else
        std::snprintf(text, sizeof text, "%lld.%09lld", static_cast<long long>(seconds), -ns);
    return text;
}
