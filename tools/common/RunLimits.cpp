/*
 * Tracks the start time and the last Touch so that MsLeft can count down to whichever limit comes
 * first.
 */
#include "RunLimits.h"

#include <algorithm>

RunLimits::RunLimits(int idleLimitMs, int timeLimitMs)
    : idleLimit(idleLimitMs), timeLimit(timeLimitMs), started(Clock::now()), lastActivity(started)
{
}

void RunLimits::Touch()
{
    lastActivity = Clock::now();
}

int RunLimits::MsLeft() const
{
    // For example, with a 60 s time limit and a 5 s idle limit, a touch at 58 s gives an end of
    // min(60, 63) = 60 s.
    const Clock::time_point end = std::min(started + timeLimit, lastActivity + idleLimit);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, left));
}
