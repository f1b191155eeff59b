/*
 * Throttles live repaints with one timer. When the timer is idle, Show runs at once and arms the
 * timer; otherwise it queues the show under its key. PeriodEnded runs the queued shows, rearming
 * the timer only when there were any.
 */
#include "LiveRefresh.h"

#include <algorithm>

LiveRefresh::LiveRefresh(const TimerMaker& makeTimer) : timer(makeTimer([this] { PeriodEnded(); })) {}

void LiveRefresh::Show(const void* key, std::function<void()> show)
{
    if (!timer->IsActive()) {
        timer->Start(Period);
        show();
        return;
    }
    const auto found = std::find_if(waiting.begin(), waiting.end(), [key](const auto& one) { return one.first == key; });
    if (found != waiting.end())
        found->second = std::move(show);
    else
        waiting.emplace_back(key, std::move(show));
}

void LiveRefresh::Forget(const void* key)
{
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [key](const auto& one) { return one.first == key; }),
                  waiting.end());
}

void LiveRefresh::PeriodEnded()
{
    // An empty queue lets the timer stop, so the next Show runs immediately.
    if (waiting.empty())
        return;
    timer->Start(Period);
    // A show may ask for another one; it waits for the next period.
    const auto due = std::move(waiting);
    waiting.clear();
    for (const auto& one : due)
        one.second();
}
