/*
 * Keeps the latest show callback for each key and runs them all together. They run either from
 * LineApplied once a period has passed, or from a single-shot timer that ShowWaiting serves and
 * then stops.
 */
#include "LiveRefresh.h"

#include <algorithm>

LiveRefresh::LiveRefresh(const TimerMaker& makeTimer, Clock now)
    : timer(makeTimer([this] { ShowWaiting(); })), now(std::move(now))
{
}

void LiveRefresh::Show(const void* key, std::function<void()> show)
{
    const auto found = std::find_if(waiting.begin(), waiting.end(), [key](const auto& one) { return one.first == key; });
    if (found != waiting.end())
        found->second = std::move(show);
    else
        waiting.emplace_back(key, std::move(show));
    if (timer->IsActive())
        return;
    const auto time = now();
    // Example: after a showing at 0 ms, a Show at 50 ms is not due, so the timer waits 150 ms to
    // reach MaxWait at 200 ms. A Show at 120 ms is due, so the timer fires at once.
    timer->Start(Due(time) ? std::chrono::milliseconds(0)
                           : std::chrono::ceil<std::chrono::milliseconds>(*lastShown + MaxWait - time));
}

void LiveRefresh::Forget(const void* key)
{
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [key](const auto& one) { return one.first == key; }),
                  waiting.end());
}

void LiveRefresh::LineApplied()
{
    if (!waiting.empty() && Due(now()))
        ShowWaiting();
}

bool LiveRefresh::Due(std::chrono::steady_clock::time_point time) const
{
    return !lastShown || time - *lastShown >= Period;
}

void LiveRefresh::ShowWaiting()
{
    timer->Stop();
    if (waiting.empty())
        return;
    lastShown = now();
    // A show may ask for another one; it waits for the next showing.
    const auto due = std::move(waiting);
    // A moved-from vector need not be empty, so it is cleared before the shows add to it.
    waiting.clear();
    for (const auto& one : due)
        one.second();
}
