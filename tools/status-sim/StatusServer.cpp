/*
 * Serves a line-based status protocol over TCP on one IPv4 address, many connections at once,
 * through a single poll loop. Each received line is logged with its connection number, and each
 * known command queues a reply that falls due after the configured delay. SendDue writes the
 * replies that have fallen due, altered or withheld when a fault is chosen. The status and reply
 * counters are shared by all connections, so both the status reply sequence and the fault
 * threshold run across them. The loop ends once RunLimits reports its idle or total time passed.
 */
#include "StatusServer.h"

#include "ToolCommandLine.h"
#include "ToolSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

// Items are separated by '`'; the partial fault keeps the text before the third separator.
constexpr int PartialItems = 3;
constexpr std::size_t OversizedBytes = 10000;
const char* const ProcessingItem = "processing_bm_run|true";

} // namespace

// limits and log read the member through this->, not the parameter, which is moved into the
// member.
StatusServer::StatusServer(StatusServerOptions options)
    : options(std::move(options)), limits(this->options.idleLimitMs, this->options.timeLimitMs),
      log(this->options.logPath)
{
    // Answer indexes the last status reply, so at least one must be given.
    if (this->options.statusReplies.empty())
        throw std::runtime_error("no status reply");
}

StatusServer::~StatusServer()
{
    // Connections still open when Run ends are closed here; those dropped earlier were closed
    // where they failed.
    for (const Connection& connection : connections)
        ::close(connection.fd);
    if (listener >= 0)
        ::close(listener);
}

int StatusServer::Listen()
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(options.port));
    // options.address must be a numeric IPv4 address; a host name is rejected.
    if (inet_pton(AF_INET, options.address.c_str(), &address.sin_addr) != 1)
        throw std::runtime_error("bad address: " + options.address);
    listener = ListenOn(reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (listener < 0)
        throw std::runtime_error("cannot listen on " + options.address + " port " + std::to_string(options.port) +
                                 ": " + std::strerror(errno));
    return BoundPort(listener);
}

void StatusServer::Run()
{
    while (!limits.Passed()) {
        // The listener is always waits[0] and connection i is waits[i + 1], which the readable
        // test below relies on.
        std::vector<pollfd> waits{{listener, POLLIN, 0}};
        for (const Connection& connection : connections)
            waits.push_back({connection.fd, POLLIN, 0});
        // EINTR is not an error: the turn goes on with every revents still zero.
        if (poll(waits.data(), waits.size(), WaitMs()) < 0 && errno != EINTR)
            throw std::runtime_error(std::string("poll failed: ") + std::strerror(errno));
        // Connections accepted below have no entry in waits: they are read on the next turn.
        const std::size_t polled = connections.size();
        if (waits[0].revents & POLLIN)
            Accept();
        // Connections are rebuilt into open on each turn; one whose Receive or SendDue returns
        // false is not carried over.
        std::vector<Connection> open;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& connection = connections[i];
            // POLLHUP and POLLERR count as readable, so recv meets the end or the error and the
            // connection is closed.
            const bool readable = i < polled && (waits[i + 1].revents & (POLLIN | POLLHUP | POLLERR));
            // SendDue runs for every kept connection, read or not, so a reply due at the poll
            // timeout goes out without new input.
            if ((readable && !Receive(connection)) || !SendDue(connection))
                continue;
            open.push_back(std::move(connection));
        }
        connections = std::move(open);
    }
}

void StatusServer::Accept()
{
    // A failed accept is ignored; the listener stays in the poll set.
    const int fd = AcceptConnection(listener);
    if (fd < 0)
        return;
    // An accepted connection counts as activity for the idle limit.
    limits.Touch();
    Connection connection;
    // Numbers start at 1 and are never reused; they prefix log lines and the accepted and replied
    // messages.
    connection.number = ++connectionCount;
    connection.fd = fd;
    connections.push_back(std::move(connection));
    Tell("accepted " + std::to_string(connectionCount));
}

bool StatusServer::Receive(Connection& connection)
{
    char buffer[4096];
    const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, 0);
    // An interrupted recv keeps the connection; 0 (the peer closed) or any other error closes it.
    if (n < 0 && errno == EINTR)
        return true;
    if (n <= 0) {
        ::close(connection.fd);
        return false;
    }
    limits.Touch();
    connection.partial.append(buffer, std::size_t(n));
    // One read may carry several lines; each complete one is answered in order and any tail waits
    // in partial. Only '\n' ends a line, so a CRLF peer's lines keep their '\r'.
    for (std::size_t end; (end = connection.partial.find('\n')) != std::string::npos;) {
        const std::string line = connection.partial.substr(0, end);
        connection.partial.erase(0, end + 1);
        log.Write(std::to_string(connection.number) + " " + line + "\n");
        Answer(connection, line);
    }
    return true;
}

void StatusServer::Answer(Connection& connection, const std::string& line)
{
    std::optional<std::string> text;
    // Lines must match exactly; any other line is logged but gets no reply.
    if (line == "status") {
        const std::size_t last = options.statusReplies.size() - 1;
        // Status replies play in order and the last repeats: with three replies, the fourth and
        // every later status request get the third.
        text = options.statusReplies[std::min(std::size_t(statusCount++), last)];
    } else if (line == "orvan_cloud_provision") {
        text = options.provisionReply;
    } else if (line == "orvan_cloud_enable") {
        text = options.enableReply;
    } else if (line == "orvan_cloud_disable") {
        text = options.disableReply;
    }
    if (!text)
        return;
    Reply reply;
    reply.due = Clock::now() + std::chrono::milliseconds(options.delayMs);
    // A reply is never due before the one queued ahead of it, so a connection's replies keep their
    // order.
    if (!connection.replies.empty())
        reply.due = std::max(reply.due, connection.replies.back().due);
    reply.text = *text;
    // Because of the short-circuit, replyCount advances only when a fault is set; with faultAfter
    // 2 the first two replies go out normally and every later one is faulted.
    reply.faulted = options.fault != StatusFault::None && ++replyCount > options.faultAfter;
    connection.replies.push_back(std::move(reply));
}

bool StatusServer::SendDue(Connection& connection)
{
    // Sends every reply due by now, oldest first; each one counts as activity even when the fault
    // withholds it.
    while (!connection.replies.empty() && connection.replies.front().due <= Clock::now()) {
        const Reply reply = std::move(connection.replies.front());
        connection.replies.pop_front();
        limits.Touch();
        if (reply.faulted && options.fault == StatusFault::NoReply)
            continue;
        if (reply.faulted && options.fault == StatusFault::Close) {
            ::close(connection.fd);
            // Returning false makes Run drop the connection, and the replies still queued on it go
            // with it.
            return false;
        }
        if (reply.faulted && options.fault == StatusFault::Reset) {
            Reset(connection.fd);
            return false;
        }
        // A failed write closes the connection as if the peer had gone.
        if (!WriteAll(connection.fd, reply.faulted ? Faulted(reply.text) : reply.text)) {
            ::close(connection.fd);
            return false;
        }
        Tell("replied " + std::to_string(connection.number));
    }
    return true;
}

std::string StatusServer::Faulted(const std::string& text) const
{
    switch (options.fault) {
    case StatusFault::Partial: {
        std::size_t end = 0;
        for (int item = 0; item < PartialItems && end != std::string::npos; ++item)
            end = text.find('`', item == 0 ? 0 : end + 1);
        return text.substr(0, end);
    }
    case StatusFault::Processing:
        // An empty reply gets the item alone, with no leading '`'.
        return text.empty() ? ProcessingItem : text + "`" + ProcessingItem;
    case StatusFault::Oversized: {
        const std::string padded = text + "`padding|";
        // Pads with 'x' to exactly OversizedBytes: a 100-byte padded text gets 9900; a padded text
        // of OversizedBytes - 1 bytes or more still gets one.
        return padded + std::string(OversizedBytes - std::min(OversizedBytes - 1, padded.size()), 'x');
    }
    case StatusFault::NoBar: {
        std::string bare = text;
        // Erase-remove drops every '|' and keeps the other characters in order.
        bare.erase(std::remove(bare.begin(), bare.end(), '|'), bare.end());
        return bare;
    }
    // None and the faults SendDue handles itself leave the text unchanged.
    default:
        return text;
    }
}

int StatusServer::WaitMs() const
{
    // poll waits no longer than the time left before a limit, nor past the earliest due reply.
    int wait = limits.MsLeft();
    for (const Connection& connection : connections) {
        if (connection.replies.empty())
            continue;
        // Rounds up so poll does not wake a fraction of a millisecond early and spin; a reply
        // already past due gives 0.
        const auto due = std::chrono::ceil<std::chrono::milliseconds>(connection.replies.front().due - Clock::now());
        wait = std::min(wait, int(std::max<long long>(0, due.count())));
    }
    return wait;
}
