/*
 * Opens a status-server connection without blocking and waits for it with poll. It then sends one
 * request and reads one reply, turning any failure into an empty reply.
 */
#include "StatusExchange.h"

#include "IPV4Socket.h"
#include "socketException.h"

#include <poll.h>

#include <cerrno>

namespace StatusExchange {

void StartConnect(IPV4Socket& socket, const std::string& host, int port)
{
    socket.SetHost(host);
    socket.SetPort(port);
    socket.Connect(1);
}

bool FinishConnect(IPV4Socket& socket, int connectTimeoutMs, int receiveTimeoutMs)
{
    // POLLOUT signals that the connect has finished, whether it succeeded or not, so ConnectError
    // decides which.
    pollfd entry{socket.GetHandle(), POLLOUT, 0};
    int ready;
    do {
        // Retried after a signal interrupt; a return of zero means the time-out passed.
        ready = ::poll(&entry, 1, connectTimeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0 || socket.ConnectError() != 0 || socket.SetNonBlocking(0) != 0
        || socket.SetReceiveTimeout(receiveTimeoutMs) != 0)
        return false;
    return true;
}

std::string SendAndReceive(IPV4Socket& socket, const std::string& request)
{
    std::string reply;
    try {
        if (socket.Send(request) < 0 || socket.Receive(reply) < 0)
            reply.clear();
    } catch (const socketException&) {
        reply.clear();
    }
    return reply;
}

} // namespace StatusExchange
