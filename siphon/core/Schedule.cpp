/*
 * Counts down to a daily start from an injected clock pair: one function gives the local second of
 * the day, the other a steady millisecond count. Arm resets the tick history and starts counting.
 * Each Next recomputes the seconds left, formats the text, and marks the tick due either at zero
 * or when the time since the previous tick covers that tick's countdown. Stop and Disarm end
 * counting. secondsToStart holds the last computed value, which Stop reads.
 */
#include "Schedule.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace siphon {

Schedule::Clock Schedule::Clock::System()
{
    return {[] {
                const std::time_t now = std::time(nullptr);
                std::tm local{};
                localtime_r(&now, &local);
                // Seconds since local midnight, for example 14:05:30 gives 50730; localtime_r
                // keeps this reentrant.
                return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
            },
            [] {
                // A steady clock, so a wall-clock step cannot change the time measured between
                // ticks.
                return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now().time_since_epoch())
                                                  .count());
            }};
}

namespace {

// (start - now) modulo a day: 0 to 86399.
unsigned int SecondsUntil(int startSecondOfDay, int nowSecondOfDay)
{
    // Adding 86400 before the second modulo keeps the result non-negative: start 3600 and now 7200
    // give 82800, the start on the next day.
    return static_cast<unsigned int>(((startSecondOfDay - nowSecondOfDay) % 86400 + 86400) % 86400);
}

} // namespace

Schedule::Schedule(Clock clock) : clock(std::move(clock)) {}

std::string Schedule::Text(unsigned int seconds)
{
    char text[16];
    // The seconds stay below 86400, so hours never exceed 23 and the text fits in 16 bytes; 3725
    // gives "01:02:05".
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return std::string("Transfer will start in: ") + text;
}

unsigned int Schedule::SecondsUntilStart(int startSecondOfDay)
{
    secondsToStart = SecondsUntil(startSecondOfDay, clock.secondOfDay());
    return secondsToStart;
}

void Schedule::Arm(int startSecondOfDay)
{
    SecondsUntilStart(startSecondOfDay);
    // With no previous tick, the first Next cannot count as passed.
    previousSeconds = -1;
    counting = true;
}

Schedule::Tick Schedule::Next(int startSecondOfDay)
{
    const unsigned int seconds = SecondsUntilStart(startSecondOfDay);
    const long long nowMs = clock.monotonicMs();
    // This catches a start skipped between ticks: if the last tick had 5 s left and at least 5000
    // ms have gone by, the start went past even though the fresh count has wrapped to nearly a
    // day.
    const bool passed = previousSeconds > 0 && previousSeconds * 1000 <= nowMs - previousTickMs;
    previousSeconds = seconds;
    previousTickMs = nowMs;
    const bool due = seconds == 0 || passed;
    if (due)
        counting = false;
    return {Text(seconds), due};
}

bool Schedule::Stop(bool dailyMode)
{
    // The countdown is claimed only in daily mode, while counting and with time left; false lets
    // the caller stop the operation under way.
    if (!dailyMode || secondsToStart == 0 || !counting)
        return false;
    counting = false;
    return true;
}

} // namespace siphon
