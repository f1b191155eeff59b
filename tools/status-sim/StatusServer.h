#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "LogFile.h"
#include "RunLimits.h"
#include "StatusFault.h"

struct StatusServerOptions {
    std::string address = "127.0.0.1"; // the IPv4 address it listens on
    int port = 0;                      // 0: an ephemeral port
    std::vector<std::string> statusReplies; // replies to "status" in turn, the last one repeats
    std::optional<std::string> provisionReply; // unset: "orvan_cloud_provision" gets no reply
    std::optional<std::string> enableReply;    // unset: "orvan_cloud_enable" gets no reply
    std::optional<std::string> disableReply;   // unset: "orvan_cloud_disable" gets no reply
    int delayMs = 0;                   // each reply waits this long after its request
    std::string logPath;               // each received line is appended here; empty: not logged
    StatusFault fault = StatusFault::None;
    int faultAfter = 0;                // the fault acts on every reply after this many
    int idleLimitMs = 60000;           // ends after this long without a connection, a line or a reply
    int timeLimitMs = 300000;          // ends after this long in any case
};

// A stand-in flux-computer status server: serves any number of connections
// at once, logs every request line with its connection's number, answers
// "status" and the cloud requests, and ends by itself once a limit passes.
// On stdout it tells "accepted N" for each connection and "replied N" for
// each reply sent on connection N.
class StatusServer {
public:
    explicit StatusServer(StatusServerOptions options);
    ~StatusServer();

    StatusServer(const StatusServer&) = delete;
    StatusServer& operator=(const StatusServer&) = delete;

    // Listens on the address; returns the port. Throws std::runtime_error.
    int Listen();
    // Serves connections until a limit passes.
    void Run();

private:
    using Clock = std::chrono::steady_clock;

    struct Reply {
        Clock::time_point due;
        std::string text;
        bool faulted = false;
    };
    struct Connection {
        int number = 0;
        int fd = -1;
        std::string partial;
        std::deque<Reply> replies;
    };

    void Accept();
    // Reads what the peer sent; false when the peer has gone.
    bool Receive(Connection& connection);
    void Answer(Connection& connection, const std::string& line);
    // Sends the replies that are due; false when the connection was ended.
    bool SendDue(Connection& connection);
    std::string Faulted(const std::string& text) const;
    // Milliseconds until the poll must wake: a limit or a reply due.
    int WaitMs() const;

    StatusServerOptions options;
    RunLimits limits;
    LogFile log;
    int listener = -1;
    std::vector<Connection> connections;
    int connectionCount = 0;
    int replyCount = 0;
    int statusCount = 0;
};
