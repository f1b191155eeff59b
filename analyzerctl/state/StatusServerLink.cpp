/*
 * Manages the status-server socket. Connect starts a non-blocking connect and polls for
 * writability in short slices, running the caller's event handler between them. Any failed send or
 * receive closes the socket and clears both flags, so IsOpen is true only after a checked connect.
 */
#include "StatusServerLink.h"

#include "socketException.h"

#include <poll.h>

namespace {

// Six waits of 500 ms, each cut into slices so that events run between them.
constexpr int ConnectWaitMs = 6 * 500;
constexpr int ConnectSliceMs = 50;

bool WaitWritable(int handle)
{
    pollfd entry{handle, POLLOUT, 0};
    // An error or hang-up also counts as ready, so the caller checks ConnectError instead of
    // waiting out the full time.
    return poll(&entry, 1, ConnectSliceMs) > 0 && (entry.revents & (POLLOUT | POLLERR | POLLHUP));
}

} // namespace

bool StatusServerLink::Connect(const std::string& address, int port, const std::function<void()>& processEvents)
{
    inUse = true;
    try {
        socket.SetHost(address);
        socket.SetPort(port);
        socket.SetNonBlocking(1);
        socket.Connect(1);
    } catch (const socketException&) {
        inUse = false;
        socket.Close();
        return false;
    }
    // At most 60 slices of 50 ms; the poll itself provides the wait.
    for (int waited = 0; waited < ConnectWaitMs; waited += ConnectSliceMs) {
        processEvents();
        // A Close during processEvents clears inUse, which abandons this connect.
        if (!inUse)
            return false;
        if (WaitWritable(socket.GetHandle())) {
            if (socket.ConnectError() != 0)
                break;
            open = true;
            return true;
        }
    }
    socket.Close();
    inUse = false;
    return false;
}

bool StatusServerLink::RequestStatus(const std::string& analyzerAddress, std::string& reply)
{
    reply.clear();
    // No read is attempted when a send fails.
    return SendStatusRequest(analyzerAddress) && ReadStatusReply(reply);
}

bool StatusServerLink::SendStatusRequest(const std::string& analyzerAddress)
{
    return SendLine("qgx:" + analyzerAddress + "\n") && SendLine("status\n");
}

bool StatusServerLink::ReadStatusReply(std::string& reply)
{
    reply.clear();
    try {
        socket.Receive(reply);
    } catch (const socketException&) {
        Close();
        return false;
    }
    return true;
}

bool StatusServerLink::SendLine(const std::string& line)
{
    if (socket.Send(line) == -1) {
        Close();
        return false;
    }
    return true;
}

void StatusServerLink::Close()
{
    socket.Close();
    open = false;
    inUse = false;
}
