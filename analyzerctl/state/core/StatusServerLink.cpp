/*
 * Carries the status client's requests to the status server over two sockets: the shared one,
 * which stays open between exchanges until a failure or Close, and a separate one that is opened
 * and closed for each own-connection request. Exchange chooses the path, and Connect, WaitFor and
 * Send are the steps the paths have in common. Every wait is cut into slices so that the
 * interrupted flag, which Interrupt can set from another thread, ends it within one slice.
 * Descriptors change only under socketLock, so Interrupt can shut the own socket while an exchange
 * is blocked on it.
 */
#include "StatusServerLink.h"

#include "socketException.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace {

// Waits are cut into slices so that an interrupt ends them soon.
constexpr int WaitSliceMs = 50;

} // namespace

// An interrupted link returns a default answer: not connected, nothing sent, empty reply.
StatusAnswer StatusServerLink::Exchange(const StatusRequest& request)
{
    if (interrupted)
        return {};
    return request.shared ? ExchangeShared(request) : ExchangeOwn(request);
}

StatusAnswer StatusServerLink::ExchangeShared(const StatusRequest& request)
{
    StatusAnswer answer;
    // An open shared socket is reused without reconnecting; a failed connect returns with
    // connected still false.
    if (!open && !Connect(shared, request))
        return answer;
    open = true;
    answer.connected = true;
    // A line goes into sent only after its write succeeds, so after a failure midway sent holds
    // just the lines written before it, and Send has already closed the connection.
    for (const std::string& line : request.oneShots) {
        if (!Send(answer, line))
            return answer;
        answer.sent.push_back(line);
    }
    if (!Send(answer, "qgx:" + request.analyzerAddress + "\n") || !Send(answer, "status\n"))
        return answer;
    // The wait's result is not checked, so the read happens whether or not data arrived within
    // replyWaitMs.
    WaitFor(shared, POLLIN, request.replyWaitMs);
    try {
        shared.Receive(answer.reply);
    } catch (const socketException&) {
        answer.reply.clear();
        answer.lost = true;
        Close();
    }
    return answer;
}

StatusAnswer StatusServerLink::ExchangeOwn(const StatusRequest& request)
{
    StatusAnswer answer;
    answer.connected = Connect(own, request);
    // The reply is read only when the send succeeds and data shows within OwnReplyWaitMs;
    // otherwise reply stays empty while connected may still be true.
    if (answer.connected && own.Send("status\n") != -1 && WaitFor(own, POLLIN, OwnReplyWaitMs)) {
        try {
            own.Receive(answer.reply);
        } catch (const socketException&) {
            answer.reply.clear();
        }
    }
    // The own socket is closed on every path, under the lock that Interrupt also takes.
    std::lock_guard<std::mutex> hold(socketLock);
    own.Close();
    return answer;
}

bool StatusServerLink::Connect(IPV4Socket& socket, const StatusRequest& request)
{
    try {
        std::lock_guard<std::mutex> hold(socketLock);
        socket.SetHost(request.host);
        socket.SetPort(request.port);
        socket.SetNonBlocking(1);
        socket.Connect(1);
    } catch (const socketException&) {
        std::lock_guard<std::mutex> hold(socketLock);
        socket.Close();
        return false;
    }
    // The connect is started non-blocking; it counts as done when the socket becomes writable
    // within ConnectWaitMs and reports no pending error.
    if (WaitFor(socket, POLLOUT, ConnectWaitMs) && socket.ConnectError() == 0)
        return true;
    std::lock_guard<std::mutex> hold(socketLock);
    socket.Close();
    return false;
}

bool StatusServerLink::WaitFor(const IPV4Socket& socket, short events, int ms) const
{
    // Example: with ms 120 the polls last 50, 50 and 20 ms, and after the third one waited + 50 =
    // 150 >= 120 returns false. EINTR just moves on to the next slice, while any other poll error
    // returns false.
    for (int waited = 0; !interrupted; waited += WaitSliceMs) {
        pollfd entry{socket.GetHandle(), events, 0};
        const int ready = ::poll(&entry, 1, std::min(WaitSliceMs, ms - waited));
        if (ready > 0)
            return true;
        if ((ready < 0 && errno != EINTR) || waited + WaitSliceMs >= ms)
            return false;
    }
    return false;
}

bool StatusServerLink::Send(StatusAnswer& answer, const std::string& line)
{
    // Once Interrupt has run, nothing more is written; a failed or refused write marks the answer
    // lost and closes the shared socket.
    if (!interrupted && shared.Send(line) != -1)
        return true;
    answer.lost = true;
    Close();
    return false;
}

void StatusServerLink::Close()
{
    std::lock_guard<std::mutex> hold(socketLock);
    shared.Close();
    open = false;
}

void StatusServerLink::Interrupt()
{
    // The flag is set before the lock is taken, so the wait loops see it even while another thread
    // holds the lock. Shutting down the own socket wakes an own exchange blocked on it, while
    // waits on the shared socket end through the flag alone.
    interrupted = true;
    std::lock_guard<std::mutex> hold(socketLock);
    own.Shutdown();
}
