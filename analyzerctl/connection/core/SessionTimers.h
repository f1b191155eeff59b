#pragma once

#include "InstrumentCommand.h"
#include "SessionTimer.h"

#include <chrono>
#include <functional>
#include <memory>

// Where a session takes its time from: the clock that the command queue
// counts time-outs on, and the timers of its waits.
class TimerSource {
public:
    virtual ~TimerSource() = default;
    virtual InstrumentCommand::TimePoint Now() const = 0;
    // A stopped timer that calls onTimeout on the thread that started it.
    virtual std::unique_ptr<SessionTimer> MakeTimer(std::function<void()> onTimeout) = 0;
};

// The steady clock and precise Qt timers of the event loop.
class QtTimerSource : public TimerSource {
public:
    InstrumentCommand::TimePoint Now() const override;
    std::unique_ptr<SessionTimer> MakeTimer(std::function<void()> onTimeout) override;
};
