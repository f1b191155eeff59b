#pragma once

#include <QObject>

#include <signal.h>

#include <functional>
#include <utility>
#include <vector>

class QSocketNotifier;

// SIGTERM, SIGHUP (a logout, a shutdown, a closed terminal) and SIGINT
// (Ctrl+C) end the program as closing its main window does. A signal the
// program was started with ignored stays ignored: nohup keeps the program
// through a hang-up. The handler only writes to a pipe; close runs on the
// interface thread, once: the program is ending by then, and later signals
// change nothing.
class TerminationSignals : public QObject {
public:
    explicit TerminationSignals(std::function<void()> close);
    // The signals' handling from before comes back.
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    void Received();

    std::function<void()> close;
    QSocketNotifier* notifier;
    // Each signal handled here, with its handling from before.
    std::vector<std::pair<int, struct sigaction>> handled;
};
