/*
 * Turns termination signals into a call on the Qt event loop through a pipe. The handler writes
 * one byte to the pipe's write end, and a socket notifier on the read end wakes the interface
 * thread. Received then drains the pipe, disables the notifier and calls close. The constructor
 * installs the handler only for signals not already ignored and records their earlier actions,
 * which the destructor puts back.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace {

const int Ended[] = {SIGTERM, SIGHUP, SIGINT};

// Made once and kept open: a handler may still run on another thread while
// the handling is undone.
int* SignalPipe()
{
    static int fds[2] = {-1, -1};
    // The pipe is made only on the first call; it is nonblocking, so neither the handler's write
    // to a full pipe nor the drain loop can block.
    if (fds[0] < 0 && ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "Could not make the signal pipe");
    return fds;
}

int writeEnd = -1;

extern "C" void OnEndSignal(int)
{
    // errno is saved and restored because the write may change it under the interrupted code.
    const int saved = errno;
    const char byte = 1;
    const ssize_t written = ::write(writeEnd, &byte, 1);
    (void)written;
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void()> close) : close(std::move(close))
{
    const int* fds = SignalPipe();
    writeEnd = fds[1];
    notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::Received);
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : Ended) {
        struct sigaction before {};
        if (::sigaction(number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
            continue;
        if (::sigaction(number, &action, nullptr) == 0)
            handled.emplace_back(number, before);
    }
}

TerminationSignals::~TerminationSignals()
{
    for (const auto& [number, before] : handled)
        ::sigaction(number, &before, nullptr);
}

void TerminationSignals::Received()
{
    char bytes[16];
    while (::read(notifier->socket(), bytes, sizeof bytes) > 0) {
    }
    // Disabling the notifier makes close run only once, whatever signals arrive later.
    notifier->setEnabled(false);
    close();
}
