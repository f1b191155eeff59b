/*
 * Makes one TCP connect without blocking the event loop. Start switches the socket to non-blocking
 * and begins the connect. A write notifier on the handle, a single-shot bound timer and a
 * zero-delay report timer then race to call Finish. The running flag lets only the first of them
 * report, so the callback runs at most once. The class also has two static helpers: one turns a
 * host name into dotted IPv4 text, the other gives a socket a numeric IPv6 address.
 */
#include "ConnectionAttempt.h"

#include <netdb.h>
#include <netinet/in.h>

#include "SocketAddress.h"
#include "socketException.h"

ConnectionAttempt::ConnectionAttempt(WinSocket& socket, std::function<void(Result)> finished,
                                     std::chrono::milliseconds bound)
    : socket(socket), finished(std::move(finished)), bound(bound)
{
    // If the connect has not completed when the bound runs out, the attempt counts as Failed.
    boundTimer.setSingleShot(true);
    QObject::connect(&boundTimer, &QTimer::timeout, [this] { Finish(Result::Failed); });
    // With a zero interval, the report fires on the next pass of the event loop and reports
    // whatever FinishLater stored in pending.
    report.setSingleShot(true);
    report.setInterval(0);
    QObject::connect(&report, &QTimer::timeout, [this] { Finish(pending); });
}

ConnectionAttempt::~ConnectionAttempt()
{
    // The notifier watching the handle is removed before the socket is closed. An attempt still
    // running is closed without calling the callback.
    writable.reset();
    if (running)
        socket.Close();
}

void ConnectionAttempt::Start()
{
    // running is set before the connect, so a connect that throws still reaches Finish through
    // FinishLater.
    running = true;
    try {
        socket.SetNonBlocking(1);
        socket.Connect(1);
    } catch (const socketException&) {
        FinishLater(Result::Failed);
        return;
    }
    // A non-blocking connect ends when the socket becomes writable. ConnectError then separates a
    // completed connect (0) from a refused or failed one.
    writable = std::make_unique<QSocketNotifier>(socket.GetHandle(), QSocketNotifier::Write);
    QObject::connect(writable.get(), &QSocketNotifier::activated, [this] {
        Finish(socket.ConnectError() == 0 ? Result::Connected : Result::Failed);
    });
    boundTimer.start(bound);
}

void ConnectionAttempt::Cancel()
{
    // Cancel does nothing once the attempt has reported, or before Start.
    if (running)
        FinishLater(Result::Cancelled);
}

void ConnectionAttempt::FinishLater(Result result)
{
    pending = result;
    // The notifier and the bound timer are quieted so that the stored result is the one reported.
    if (writable)
        writable->setEnabled(false);
    boundTimer.stop();
    report.start();
}

void ConnectionAttempt::Finish(Result result)
{
    if (!running)
        return;
    running = false;
    if (writable)
        writable->setEnabled(false);
    boundTimer.stop();
    report.stop();
    // Only a connected socket stays open, for the caller to use; any other result closes it.
    if (result != Result::Connected)
        socket.Close();
    finished(result);
}

std::optional<std::string> ConnectionAttempt::ResolveIPv4Host(const std::string& host, const std::string& port)
{
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) == 0) {
        freeaddrinfo(found);
        return host;
    }
    // The second lookup is a real name lookup, without the port; the first IPv4 result is
    // returned.
    hints.ai_flags = 0;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    std::string text = IPv4ToString(reinterpret_cast<const unsigned char*>(&v4->sin_addr));
    freeaddrinfo(found);
    return text;
}

bool ConnectionAttempt::ResolveIPv6Address(const std::string& address, const std::string& port, WinSocket& socket)
{
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    // Empty text fails before any lookup.
    if (address.empty() || getaddrinfo(address.c_str(), port.c_str(), &hints, &found) != 0 || !found)
        return false;
    // The socket receives the full socket address, port included.
    socket.SetAddress(found->ai_addr, static_cast<int>(found->ai_addrlen));
    freeaddrinfo(found);
    return true;
}
