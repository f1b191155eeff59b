#pragma once

#include "SessionTimer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Shows live values at most once a period: the first change after a quiet
// period shows at once, changes within the period wait for its end, when the
// latest one of each shows. Its one timer runs only while changes come, and
// every window that shares it repaints in the same pass.
class LiveRefresh {
public:
    static constexpr std::chrono::milliseconds Period{100};
    using TimerMaker = std::function<std::unique_ptr<SessionTimer>(std::function<void()>)>;

    explicit LiveRefresh(const TimerMaker& makeTimer);

    // Runs show now, or at the period's end in place of any show still
    // waiting for the same key.
    void Show(const void* key, std::function<void()> show);
    // Drops the show waiting for key, if any.
    void Forget(const void* key);

private:
    void PeriodEnded();

    std::unique_ptr<SessionTimer> timer;
    std::vector<std::pair<const void*, std::function<void()>>> waiting;
};
