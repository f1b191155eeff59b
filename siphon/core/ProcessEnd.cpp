/*
 * Watches a detached process through a Linux pidfd: the constructor opens it and gives it to a
 * QSocketNotifier, whose read signal queues ended on the receiver. Ended polls the same descriptor
 * without waiting.
 */
#include "ProcessEnd.h"

#include <QTimer>

#include <cerrno>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace siphon {

ProcessEnd::ProcessEnd(long long pid, QObject& receiver, std::function<void()> ended)
{
    fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0) {
        // Already gone (and reaped): its end is known now.
        gone = errno == ESRCH;
        return;
    }
    notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                     [this, &receiver, ended = std::move(ended)] {
                         // The pidfd stays readable once the process is gone, so the notifier is
                         // disabled to fire only once; ended is queued so it never runs inside the
                         // signal.
                         notifier->setEnabled(false);
                         QTimer::singleShot(0, &receiver, ended);
                     });
}

ProcessEnd::~ProcessEnd()
{
    // The notifier goes first so it never watches a closed descriptor.
    notifier.reset();
    if (fd >= 0)
        ::close(fd);
}

bool ProcessEnd::Ended() const
{
    if (fd < 0)
        return gone;
    pollfd exited{fd, POLLIN, 0};
    return ::poll(&exited, 1, 0) > 0;
}

} // namespace siphon
