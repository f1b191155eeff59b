#pragma once

#include "EventPump.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

// Measures how long the interface thread's event loop stops turning: a
// short timer notes the longest time between two of its turns while the
// probe lives.
class EventLoopGap {
public:
    EventLoopGap()
    {
        since.start();
        QObject::connect(&turn, &QTimer::timeout, [this] { longest = std::max(longest, since.restart()); });
        turn.start(5);
    }

    // Milliseconds of the longest stop so far.
    qint64 Longest() const { return std::max(longest, since.elapsed()); }

private:
    QTimer turn;
    QElapsedTimer since;
    qint64 longest = 0;
};

// Runs action from the event loop, as a timer would, and turns the loop until
// done holds (false when it did not within ms); gap measures meanwhile.
template <typename Action, typename Done>
bool RunFromEventLoop(Action action, Done done, int ms = 10000)
{
    bool ran = false;
    QTimer::singleShot(0, [&] {
        action();
        ran = true;
    });
    return PumpUntil([&] { return ran && done(); }, ms);
}
