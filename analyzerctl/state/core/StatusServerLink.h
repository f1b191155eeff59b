#pragma once

#include "IPV4Socket.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// One request to the flux computer's status server.
struct StatusRequest {
    std::string host;
    int port = 0;
    // The shared connection: these one-shot lines, then "qgx:" + analyzerAddress
    // and "status". Otherwise "status" alone over a connection of its own.
    bool shared = true;
    std::vector<std::string> oneShots;
    std::string analyzerAddress;
    // How long to wait for the reply's first bytes before the one read.
    int replyWaitMs = 0;
};

// What came of a request.
struct StatusAnswer {
    // The connection stood or was made.
    bool connected = false;
    // A write or the read failed: the shared connection is closed.
    bool lost = false;
    // The one-shot lines written, in order.
    std::vector<std::string> sent;
    std::string reply;
};

// The status server as the status client's worker thread reaches it: the one
// shared connection, kept open between requests, and single exchanges over
// connections of their own. Connect and reply waits are bounded (3 s);
// Interrupt, from any thread, ends the waits under way and fails every
// request until ClearInterrupt.
class StatusServerLink {
public:
    static constexpr int ConnectWaitMs = 3000;
    static constexpr int OwnReplyWaitMs = 3000;

    StatusAnswer Exchange(const StatusRequest& request);
    // Closes the shared connection.
    void Close();

    void Interrupt();
    void ClearInterrupt() { interrupted = false; }

private:
    StatusAnswer ExchangeShared(const StatusRequest& request);
    StatusAnswer ExchangeOwn(const StatusRequest& request);
    bool Connect(IPV4Socket& socket, const StatusRequest& request);
    // Waits up to ms for the socket to show events; false when interrupted.
    bool WaitFor(const IPV4Socket& socket, short events, int ms) const;
    bool Send(StatusAnswer& answer, const std::string& line);

    IPV4Socket shared;
    bool open = false;
    // The descriptors change only under it, so that Interrupt can shut them.
    std::mutex socketLock;
    IPV4Socket own;
    std::atomic<bool> interrupted{false};
};
