#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace siphon {

// The end of a process started detached (not this one's child), watched
// through a pidfd: once the process is gone, ended runs for the receiver
// from the event loop, never while the watch reports it.
class ProcessEnd {
public:
    ProcessEnd(long long pid, QObject& receiver, std::function<void()> ended);
    ~ProcessEnd();
    ProcessEnd(const ProcessEnd&) = delete;
    ProcessEnd& operator=(const ProcessEnd&) = delete;

    // Whether the process is known to have ended; false while it runs or
    // when it cannot be watched.
    bool Ended() const;

private:
    int fd = -1;
    bool gone = false;
    std::unique_ptr<QSocketNotifier> notifier;
};

} // namespace siphon
