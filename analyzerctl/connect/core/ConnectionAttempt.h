#pragma once

#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "WinSocket.h"

// One TCP connection being made on a socket whose address is set: the
// connect runs without blocking, and the attempt reports once, through its
// callback from the event loop, that it connected, failed (refused, an error,
// or no answer within the bound) or was cancelled. The attempt works on the
// socket it was made with and on nothing else.
class ConnectionAttempt {
public:
    enum class Result { Connected, Failed, Cancelled };
    static constexpr std::chrono::milliseconds DefaultBound{WinSocket::ConnectTimeoutMs};

    ConnectionAttempt(WinSocket& socket, std::function<void(Result)> finished,
                      std::chrono::milliseconds bound = DefaultBound);
    // An attempt still running ends unreported and closes the socket.
    ~ConnectionAttempt();

    ConnectionAttempt(const ConnectionAttempt&) = delete;
    ConnectionAttempt& operator=(const ConnectionAttempt&) = delete;

    // Starts the connect; a socket that cannot connect at all fails too.
    void Start();
    // Ends a running attempt; the report follows from the event loop.
    void Cancel();
    WinSocket& Socket() const { return socket; }

    // The dotted IPv4 text of a numeric address or of a host name's first
    // address; nothing when the name is unknown.
    static std::optional<std::string> ResolveIPv4Host(const std::string& host, const std::string& port);
    // Gives the socket the numeric IPv6 address with the port; false when the
    // text is no numeric IPv6 address.
    static bool ResolveIPv6Address(const std::string& address, const std::string& port, WinSocket& socket);

private:
    // Reports the result from the event loop.
    void FinishLater(Result result);
    void Finish(Result result);

    WinSocket& socket;
    std::function<void(Result)> finished;
    std::chrono::milliseconds bound;
    std::unique_ptr<QSocketNotifier> writable;
    QTimer boundTimer;
    QTimer report;
    Result pending = Result::Failed;
    bool running = false;
};
