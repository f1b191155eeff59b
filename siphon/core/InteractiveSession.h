#pragma once

#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace siphon {

// The interactive session on the instrument's data folder: the system's sftp
// client in a terminal emulator, both found on PATH. The password is never
// on its command line: the client asks for it. A terminal may end at once
// with an error (one that finds no font, no display): then the next one is
// tried. Each terminal is this program's child, watched without waiting and
// reaped at its end, and outlives this program.
class InteractiveSession {
public:
    // One terminal with the client's command.
    struct Terminal {
        std::string program;
        std::vector<std::string> arguments;
    };

    // Every terminal on PATH, each program once, with the client for that
    // host (an IPv6 address without brackets) and port, checked against
    // siphon's known-hosts file; none without a client.
    static std::vector<Terminal> Find(const std::string& host, int port, const std::string& knownHostsFile);

    // graceMs: how long a terminal that ends with an error counts as one that
    // did not start.
    explicit InteractiveSession(int graceMs);
    ~InteractiveSession();
    InteractiveSession(const InteractiveSession&) = delete;
    InteractiveSession& operator=(const InteractiveSession&) = delete;

    // Starts the first terminal with its local side in folder, the next each
    // time one ends with an error within the grace time; then done: with
    // nothing once one stays or ends well, else with how each ended or that
    // the folder is missing. A start while the last one is still watched
    // leaves that one unjudged: its done never runs.
    void Start(std::vector<Terminal> terminals, const std::string& folder,
               std::function<void(const std::string& failure)> done);

private:
    struct Child {
        long long pid = 0;
        // Its pidfd, when it could be had.
        int fd = -1;
        std::unique_ptr<QSocketNotifier> notifier;
        bool reaped = false;
        // Its wait status once reaped.
        int status = 0;
    };

    // Starts terminals from next on until one runs; done when none does.
    void StartNext();
    // At the current terminal's end, or once the grace time is over: the
    // next one when it ended with an error, else done.
    void Judge();
    void Finish(const std::string& failure);
    // Whether the child has ended, reaped.
    static bool Reap(Child& child);

    QTimer grace;
    std::vector<Terminal> terminals;
    std::size_t next = 0;
    std::string folder;
    std::function<void(const std::string&)> done;
    std::string failures;
    // The terminal being watched; children started and not yet reaped.
    Child* current = nullptr;
    std::vector<std::unique_ptr<Child>> children;
};

} // namespace siphon
