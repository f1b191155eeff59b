/*
 * Hand-driven time for a session: Now returns a stored time point, each timer made by MakeTimer
 * enters the source's list for its whole life, and Start only records a deadline. Advance fires
 * due timers one by one, earliest deadline first, moving the clock to each deadline before its
 * callback.
 */
#pragma once

#include "SessionTimers.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Time that the test moves by hand: the session's clock and its timers, which
// fire only inside Advance, in the order they fall due.
class ManualTimers : public TimerSource {
public:
    InstrumentCommand::TimePoint Now() const override { return now; }

    std::unique_ptr<SessionTimer> MakeTimer(std::function<void()> onTimeout) override
    {
        return std::make_unique<Timer>(*this, std::move(onTimeout));
    }

    // Loops until none falls due by the target, so a callback that restarts its timer fires again
    // within the same step: a 30 ms timer restarted each time fires at 30, 60 and 90 in a 100 ms
    // Advance, then the clock stays at 100.
    void Advance(std::chrono::milliseconds step)
    {
        const InstrumentCommand::TimePoint target = now + step;
        for (;;) {
            Timer* due = nullptr;
            for (Timer* timer : timers) {
                if (timer->deadline && *timer->deadline <= target && (!due || *timer->deadline < *due->deadline))
                    due = timer;
            }
            if (!due)
                break;
            now = *due->deadline;
            // Cleared before the callback, so a restart inside it is kept; equal deadlines fire in
            // the order the timers were made.
            due->deadline.reset();
            due->onTimeout();
        }
        now = target;
    }

    // Whether any timer is running.
    bool AnyActive() const
    {
        return std::any_of(timers.begin(), timers.end(), [](const Timer* timer) { return timer->IsActive(); });
    }

private:
    struct Timer : SessionTimer {
        Timer(ManualTimers& source, std::function<void()> onTimeout) : source(source), onTimeout(std::move(onTimeout))
        {
            source.timers.push_back(this);
        }
        ~Timer() override { source.timers.erase(std::find(source.timers.begin(), source.timers.end(), this)); }
        void Start(std::chrono::milliseconds interval) override { deadline = source.now + interval; }
        void Stop() override { deadline.reset(); }
        bool IsActive() const override { return deadline.has_value(); }

        ManualTimers& source;
        std::function<void()> onTimeout;
        std::optional<InstrumentCommand::TimePoint> deadline;
    };

    InstrumentCommand::TimePoint now{};
    std::vector<Timer*> timers;
};
