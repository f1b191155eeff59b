#pragma once

#include "SessionTimer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Shows live values at most once a period. Changes wait; the latest one of
// each shows at the end of the first line applied a period or more after the
// last showing, so that, while lines come, showing needs no wake-up of its
// own. A change outside a line shows on the event loop's next pass when a
// period has passed, and no change waits longer than MaxWait after the last
// showing. Every window that shares it repaints in the same pass.
class LiveRefresh {
public:
    static constexpr std::chrono::milliseconds Period{100};
    static constexpr std::chrono::milliseconds MaxWait{2 * Period};
    using TimerMaker = std::function<std::unique_ptr<SessionTimer>(std::function<void()>)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    LiveRefresh(const TimerMaker& makeTimer, Clock now);

    // Runs show later, in place of any show still waiting for the same key.
    void Show(const void* key, std::function<void()> show);
    // Drops the show waiting for key, if any.
    void Forget(const void* key);
    // A received line was applied.
    void LineApplied();

private:
    bool Due(std::chrono::steady_clock::time_point time) const;
    void ShowWaiting();

    std::unique_ptr<SessionTimer> timer;
    Clock now;
    std::optional<std::chrono::steady_clock::time_point> lastShown;
    std::vector<std::pair<const void*, std::function<void()>>> waiting;
};
