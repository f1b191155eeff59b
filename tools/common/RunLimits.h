#pragma once

#include <chrono>

// A tool's two limits: it ends once idleLimitMs pass without activity, or
// timeLimitMs after it started in any case.
class RunLimits {
public:
    RunLimits(int idleLimitMs, int timeLimitMs);

    // Something happened: the idle limit starts again.
    void Touch();
    // Milliseconds until the nearer limit, at least 0.
    int MsLeft() const;
    bool Passed() const { return MsLeft() == 0; }

private:
    using Clock = std::chrono::steady_clock;

    std::chrono::milliseconds idleLimit;
    std::chrono::milliseconds timeLimit;
    Clock::time_point started;
    Clock::time_point lastActivity;
};
