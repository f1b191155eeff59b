/*
 * Runs an instrument link over a connected socket: the worker thread polls the descriptor with the
 * link's time-out and feeds each received buffer to ReceiveChunk. socketLock keeps Open, Stop and
 * Write on caller threads from using the socket while another of them, or the thread's closing
 * step, is using it. Stop shuts the socket down so the thread's poll wakes, and the thread closes
 * the socket itself once delivery has drained.
 */
#include "SocketCom.h"

#include <poll.h>

#include <cerrno>

#include "WinSocket.h"
#include "socketException.h"

SocketCom::SocketCom(WinSocket* socket, int timeoutSeconds, QObject* notifyWindow, int messageId)
    : DataExchange(notifyWindow, timeoutSeconds, messageId), socket(socket)
{
}

SocketCom::~SocketCom()
{
    if (isRunning()) {
        Stop();
        Abandon();
    }
}

bool SocketCom::Open()
{
    std::lock_guard<std::mutex> guard(socketLock);
    try {
        socket->Connect(0);
        return true;
    } catch (const socketException&) {
        return false;
    }
}

void SocketCom::Stop()
{
    std::lock_guard<std::mutex> guard(socketLock);
    RequestStop();
    // Once the thread has started, Shutdown lets its poll see the end while the thread keeps the
    // close; otherwise nothing else would close the socket.
    if (isRunning() || isFinished())
        socket->Shutdown();
    else
        socket->Close();
}

bool SocketCom::Send(const std::string& line)
{
    // The LF is stored with the command, so Resend sends exactly the same bytes.
    lastCommand = line + "\n";
    return Write(lastCommand);
}

bool SocketCom::Resend()
{
    return Write(lastCommand);
}

bool SocketCom::Write(const std::string& text)
{
    std::lock_guard<std::mutex> guard(socketLock);
    if (socket->GetHandle() < 0)
        return false;
    // A partial send counts as a failure.
    return socket->Send(text) == static_cast<int>(text.size());
}

int SocketCom::Receive(std::string& out)
{
    try {
        return socket->Receive(out);
    } catch (const socketException&) {
        out.clear();
        return 0;
    }
}

void SocketCom::Execute()
{
    const int fd = socket->GetHandle();
    char buffer[WinSocket::ReceiveSize + 1];
    // With no descriptor the loop is skipped, but the thread still drains and closes the socket.
    if (fd < 0)
        RequestStop();
    while (!StopRequested()) {
        const long long timeoutMs = Timeout().count();
        pollfd p{fd, POLLIN, 0};
        // A time-out of 0 becomes -1, which poll takes as no limit.
        const int ready = poll(&p, 1, timeoutMs > 0 ? static_cast<int>(timeoutMs) : -1);
        if (ready < 0) {
            if (errno != EINTR)
                RequestStop();
            continue;
        }
        if (ready == 0) {
            // Keep-waiting lets the poll start again with a fresh time-out.
            if (!KeepWaiting()) {
                SetTimedOut();
                RequestStop();
            }
            continue;
        }
        try {
            const int count = socket->ReceiveBuffer(buffer, WinSocket::ReceiveSize);
            if (count > 0)
                ReceiveChunk(buffer, static_cast<std::size_t>(count));
        } catch (const socketException&) {
            // Any socket exception while receiving ends the link.
            RequestStop();
        }
    }
    WaitUntilDrained();
    std::lock_guard<std::mutex> guard(socketLock);
    socket->Close();
}
