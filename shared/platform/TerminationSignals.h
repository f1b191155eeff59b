#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// SIGTERM and SIGHUP (a logout, a shutdown, a closed terminal) end the
// program as closing its main window does. The handler only writes to a
// pipe; close runs on the interface thread, once: the program is ending by
// then, and later signals change nothing.
class TerminationSignals : public QObject {
public:
    explicit TerminationSignals(std::function<void()> close);
    // The signals' default handling comes back.
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    void Received();

    std::function<void()> close;
    QSocketNotifier* notifier;
};
