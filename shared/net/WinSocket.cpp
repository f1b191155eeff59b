/*
 * Manages one descriptor's life cycle. ConnectTo always creates the socket non-blocking, so a
 * blocking connect can be bounded by poll, then switches the descriptor to the mode the caller
 * asked for. Send and Receive run on that descriptor, and Close or the destructor release it. Send
 * never sleeps inside the kernel; it waits for writability between partial writes. Failures while
 * connecting or receiving throw socketException; the other calls return -1.
 */
#include "WinSocket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "socketException.h"

namespace {

int SetDescriptorNonBlocking(int fd, bool on)
{
    // Read-modify-write of the status flags, so other flags survive; returns -1 if either fcntl
    // fails.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return -1;
    return fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

// poll() for one event, retried after signals until timeoutMs have passed.
bool PollFor(int fd, short events, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // A fixed deadline keeps the total wait at timeoutMs even when EINTR restarts poll. The
    // remaining time is clamped at 0, because a negative poll timeout would wait forever.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (n > 0)
            return true;
        // n == 0 is a time-out. n > 0 also covers error or hang-up events, which callers detect
        // through ConnectError or the next send.
        if (n == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

WinSocket::WinSocket(int family) : family(family) {}

WinSocket::~WinSocket()
{
    if (handle >= 0)
        ::close(handle);
}

void WinSocket::SetAddress(const sockaddr* source, int length)
{
    address = sockaddr_storage{};
    // Longer lengths are cut to the storage size and negative ones become 0, so memcpy stays
    // inside address; a null source leaves an empty address of length 0.
    const socklen_t size = static_cast<socklen_t>(std::clamp<int>(length, 0, sizeof address));
    if (source)
        std::memcpy(&address, source, size);
    addressLength = source ? size : 0;
}

std::string WinSocket::AddressText()
{
    return std::string();
}

int WinSocket::SetNonBlocking(int on)
{
    nonBlocking = on ? 1 : 0;
    if (handle < 0)
        return 0;
    return SetDescriptorNonBlocking(handle, nonBlocking);
}

int WinSocket::GetHandle() const
{
    return handle;
}

int WinSocket::ConnectError() const
{
    int error = 0;
    socklen_t size = sizeof error;
    // Reading SO_ERROR also clears the pending error.
    if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return errno;
    return error;
}

int WinSocket::SetReceiveTimeout(int milliseconds)
{
    timeval tv{};
    // For example, 1500 ms becomes 1 s and 500000 µs.
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    return setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

int WinSocket::ConnectTo(bool nonBlockingConnect)
{
    // Closes any previous descriptor first, so reconnecting the same object does not leave the old
    // one open.
    Close();
    // Created non-blocking so that connect returns EINPROGRESS instead of waiting for the system's
    // own timeout.
    handle = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (handle < 0)
        throw socketException("Invalid socket.");

    bool connected = ::connect(handle, reinterpret_cast<const sockaddr*>(&address), addressLength) == 0;
    if (!connected && errno == EINPROGRESS) {
        if (nonBlockingConnect)
            return handle;
        // A refused connection also makes the descriptor writable, so success needs both
        // writability within ConnectTimeoutMs and SO_ERROR equal to 0.
        connected = WaitWritable(ConnectTimeoutMs) && ConnectError() == 0;
    }
    // On any failure the descriptor is closed and handle reset to -1 before throwing, so the
    // object never keeps a half-connected descriptor.
    if (!connected || SetDescriptorNonBlocking(handle, nonBlockingConnect) != 0) {
        ::close(handle);
        handle = -1;
        throw socketException("Could not connect to socket.");
    }
    return handle;
}

bool WinSocket::WaitWritable(int timeoutMs) const
{
    return PollFor(handle, POLLOUT, timeoutMs);
}

int WinSocket::Close()
{
    if (handle < 0)
        return -1;
    ::shutdown(handle, SHUT_WR);
    const int result = ::close(handle);
    handle = -1;
    return result;
}

int WinSocket::Shutdown()
{
    if (handle < 0)
        return -1;
    return ::shutdown(handle, SHUT_RDWR);
}

int WinSocket::Send(const std::string& data)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a broken connection into EPIPE instead of SIGPIPE; MSG_DONTWAIT lets
        // each wait be bounded by SendTimeoutMs.
        const ssize_t n = ::send(handle, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitWritable(SendTimeoutMs))
            continue;
        return -1;
    }
    return static_cast<int>(sent);
}

int WinSocket::ReceiveBuffer(char* buffer, int size)
{
    // Cleared first, so a caller that ignores a -1 result reads an empty string.
    buffer[0] = '\0';
    for (;;) {
        const ssize_t n = ::recv(handle, buffer, static_cast<std::size_t>(size), 0);
        if (n > 0) {
            buffer[n] = '\0';
            return static_cast<int>(n);
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Covers both a non-blocking socket with no data and the expiry of SO_RCVTIMEO.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return -1;
        // Reached both when recv returns 0 (the peer closed) and on any other error.
        throw socketException("Connection lost");
    }
}

int WinSocket::Receive(std::string& out)
{
    // One extra byte for the NUL that ReceiveBuffer stores after the data.
    char buffer[ReceiveSize + 1];
    const int n = ReceiveBuffer(buffer, ReceiveSize);
    out.assign(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    return n;
}
