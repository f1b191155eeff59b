#pragma once

#include <string>

namespace siphon {

// The countdown to the daily start: seconds of the day in, seconds to the
// start out, and whether a tick starts the synchronisation.
class Countdown {
public:
    // (start - now) modulo a day: 0 to 86399.
    static unsigned int SecondsUntil(int startSecondOfDay, int nowSecondOfDay);
    // "Transfer will start in: HH:MM:SS".
    static std::string Text(unsigned int seconds);

    // Forgets the previous tick (a new countdown).
    void Restart() { previousSeconds = -1; }
    // One tick at a monotonic time: due at 0, or when the start fell between
    // this tick and the previous one (that one was due within the time since).
    bool Tick(unsigned int seconds, long long monotonicMs);

private:
    long long previousSeconds = -1;
    long long previousTickMs = 0;
};

} // namespace siphon
