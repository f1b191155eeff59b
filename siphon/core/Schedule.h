#pragma once

#include <functional>
#include <string>

namespace siphon {

// The daily schedule's decisions on an injected clock: the seconds to the
// start, the countdown text, whether a tick starts the synchronisation, and
// whether Stop ends a countdown.
class Schedule {
public:
    struct Clock {
        // The local time of day in seconds.
        std::function<int()> secondOfDay;
        std::function<long long()> monotonicMs;
        static Clock System();
    };

    struct Tick {
        // "Transfer will start in: HH:MM:SS".
        std::string text;
        // The start is due: the countdown ended.
        bool due = false;
    };

    explicit Schedule(Clock clock = Clock::System());

    static std::string Text(unsigned int seconds);

    // A new countdown to the start (seconds of the day; the picker's hour
    // and minute).
    void Arm(int startSecondOfDay);
    // One tick: due at 0, or when the start fell between this tick and the
    // previous one (that one was due within the time since).
    Tick Next(int startSecondOfDay);
    // Stop in daily mode ends a countdown with time left; false otherwise
    // (then it asks the operation under way to stop).
    bool Stop(bool dailyMode);
    // Ends the countdown without a start.
    void Disarm() { counting = false; }

private:
    unsigned int SecondsUntilStart(int startSecondOfDay);

    Clock clock;
    bool counting = false;
    unsigned int secondsToStart = 0;
    long long previousSeconds = -1;
    long long previousTickMs = 0;
};

} // namespace siphon
