/*
 * Sockets are made close-on-exec so that a started child process does not inherit them. A listener
 * is opened and its port read back, which gives the chosen port after binding port 0. Connections
 * are then accepted with a send timeout, written in full, and closed either plainly or with a
 * reset.
 */
#include "ToolSocket.h"

#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int Backlog = 16;
constexpr int SendLimitSeconds = 5;

} // namespace

int ListenOn(const sockaddr* address, socklen_t length)
{
    const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    // SO_REUSEADDR lets a restarted tool bind a port whose old connections are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (address->sa_family == AF_INET6)
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (::bind(fd, address, length) != 0 || ::listen(fd, Backlog) != 0) {
        // close can change errno, so the bind or listen error is saved and restored for the
        // caller.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int BoundPort(int fd)
{
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    if (bound.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
}

int AcceptConnection(int listener)
{
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
        const timeval sendLimit{SendLimitSeconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    }
    return fd;
}

bool WriteAll(int fd, const std::string& text)
{
    for (std::size_t sent = 0; sent < text.size();) {
        ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        // A serial device is not a socket: send fails with ENOTSOCK, and the same bytes then go
        // through write.
        if (n < 0 && errno == ENOTSOCK)
            n = ::write(fd, text.data() + sent, text.size() - sent);
        // An interrupted call retries; a return of 0 or any other error, the send timeout
        // included, ends with false.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void Reset(int fd)
{
    // Linger on with a zero time makes close discard unsent data and send RST instead of the usual
    // FIN.
    const linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
}
