/*
 * Gives sessions the steady clock and single-shot Qt timers behind the SessionTimer interface;
 * each timer calls its callback at most once per Start, and a new Start restarts it.
 */
#include "SessionTimers.h"

#include <QTimer>

namespace {

class QtSessionTimer : public SessionTimer {
public:
    explicit QtSessionTimer(std::function<void()> onTimeout)
    {
        timer.setSingleShot(true);
        // PreciseTimer keeps millisecond accuracy, where Qt's default coarse type may let the
        // interval drift by a few percent.
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, std::move(onTimeout));
    }
    void Start(std::chrono::milliseconds interval) override { timer.start(int(interval.count())); }
    void Stop() override { timer.stop(); }
    bool IsActive() const override { return timer.isActive(); }

private:
    QTimer timer;
};

} // namespace

InstrumentCommand::TimePoint QtTimerSource::Now() const
{
    return std::chrono::steady_clock::now();
}

std::unique_ptr<SessionTimer> QtTimerSource::MakeTimer(std::function<void()> onTimeout)
{
    return std::make_unique<QtSessionTimer>(std::move(onTimeout));
}
