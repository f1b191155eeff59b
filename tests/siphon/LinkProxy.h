#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

// A TCP relay on 127.0.0.1 in front of a local server, for one connection at
// a time, that can hold back or cut what the server sends once a number of
// its bytes went through: a link that stalls or breaks at a chosen point.
// With a delay, every chunk read from one side reaches the other side that
// much later, in both directions: a far link of twice that round trip.
class LinkProxy {
public:
    explicit LinkProxy(int serverPort, std::chrono::milliseconds delay = std::chrono::milliseconds(0))
        : serverPort(serverPort), delay(delay)
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe2(wake, O_CLOEXEC) != 0)
            throw std::runtime_error("the proxy cannot listen");
        port = ntohs(address.sin_port);
        relay = std::thread([this] { Relay(); });
    }

    ~LinkProxy()
    {
        ending = true;
        Wake();
        relay.join();
        for (int fd : {listener, wake[0], wake[1]})
            ::close(fd);
    }

    LinkProxy(const LinkProxy&) = delete;
    LinkProxy& operator=(const LinkProxy&) = delete;

    int Port() const { return port; }

    // Once this many of the server's bytes went through, the rest waits until
    // Release (held) or the connection is closed (cut).
    void HoldAfter(std::uint64_t bytes) { SetLimit(bytes, false); }
    void CutAfter(std::uint64_t bytes) { SetLimit(bytes, true); }
    void Release() { SetLimit(std::numeric_limits<std::uint64_t>::max(), false); }

    // The most of the server's bytes that were on their way at once.
    std::size_t MostOnTheWayDown() const { return mostDown; }

    // Waits, at most timeout, until the server's bytes are held back.
    bool WaitHeld(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [this] { return held; });
    }

private:
    void SetLimit(std::uint64_t bytes, bool cutThere)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            limit = bytes;
            cut = cutThere;
            held = false;
        }
        Wake();
    }

    void Wake()
    {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake[1], &byte, 1);
    }

    void Relay()
    {
        while (!ending) {
            pollfd waits[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (::poll(waits, 2, -1) <= 0)
                continue;
            if (waits[1].revents) {
                char drained[64];
                [[maybe_unused]] const ssize_t read = ::read(wake[0], drained, sizeof drained);
                continue;
            }
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(serverPort));
            if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                Connection(client, server);
            ::close(server);
            ::close(client);
        }
    }

    using Clock = std::chrono::steady_clock;

    // Bytes read from one side, due at the other side at a time.
    struct Chunk {
        Clock::time_point due;
        std::vector<char> bytes;
    };

    // One direction of the link: the chunks on their way, oldest first.
    struct Lane {
        std::deque<Chunk> chunks;
        std::size_t bytes = 0;

        bool Open() const { return bytes < MostOnTheWay; }

        // Reads up to most bytes from fd onto the lane; the count, 0 at the end.
        ssize_t Take(int fd, std::size_t most, Clock::duration delay)
        {
            char buffer[ChunkSize];
            const ssize_t count = ::read(fd, buffer, std::min(most, sizeof buffer));
            if (count <= 0)
                return 0;
            bytes += static_cast<std::size_t>(count);
            chunks.push_back({Clock::now() + delay, std::vector<char>(buffer, buffer + count)});
            return count;
        }

        // Sends every chunk due by now to fd; false when fd is gone.
        bool Deliver(int fd, Clock::time_point now)
        {
            while (!chunks.empty() && chunks.front().due <= now) {
                const std::vector<char>& chunk = chunks.front().bytes;
                for (std::size_t done = 0; done < chunk.size();) {
                    const ssize_t written = ::send(fd, chunk.data() + done, chunk.size() - done, MSG_NOSIGNAL);
                    if (written <= 0)
                        return false;
                    done += static_cast<std::size_t>(written);
                }
                bytes -= chunk.size();
                chunks.pop_front();
            }
            return true;
        }
    };

    // Ends the client's side as a cut link does: what reached it stays to be
    // read (closing with its requests unread would reset the connection and
    // drop that), then its end, waited for at most a few seconds.
    void HangUp(int client)
    {
        ::shutdown(client, SHUT_WR);
        const Clock::time_point until = Clock::now() + std::chrono::seconds(5);
        char drained[16384];
        while (!ending) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
            pollfd waits[2] = {{client, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (left <= 0 || ::poll(waits, 2, static_cast<int>(left)) <= 0 || waits[1].revents
                || ::read(client, drained, sizeof drained) <= 0)
                return;
        }
    }

    void Connection(int client, int server)
    {
        Lane up;    // client to server
        Lane down;  // server to client
        std::uint64_t sent = 0;
        bool ended = false;
        while (!ending) {
            const Clock::time_point now = Clock::now();
            if (!up.Deliver(server, now) || !down.Deliver(client, now))
                return;
            if (ended && up.chunks.empty() && down.chunks.empty())
                return;
            std::uint64_t allowed;
            bool cutThere;
            {
                std::lock_guard<std::mutex> lock(mutex);
                allowed = limit > sent ? limit - sent : 0;
                cutThere = cut;
                if (allowed == 0 && down.chunks.empty() && !held) {
                    held = true;
                    changed.notify_all();
                }
            }
            if (allowed == 0 && cutThere && down.chunks.empty()) {
                HangUp(client);
                return;
            }
            int timeout = -1;
            for (const Lane* lane : {&up, &down}) {
                if (lane->chunks.empty())
                    continue;
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(lane->chunks.front().due - now).count();
                timeout = timeout < 0 ? static_cast<int>(wait) : std::min(timeout, static_cast<int>(wait));
            }
            const bool readClient = !ended && up.Open();
            const bool readServer = !ended && allowed && down.Open();
            // A side not read is left out, so its hang-up wakes nothing.
            pollfd waits[3] = {{readClient ? client : -1, POLLIN, 0}, {readServer ? server : -1, POLLIN, 0},
                               {wake[0], POLLIN, 0}};
            if (::poll(waits, 3, timeout) <= 0)
                continue;
            if (waits[2].revents) {
                char drained[64];
                [[maybe_unused]] const ssize_t read = ::read(wake[0], drained, sizeof drained);
            }
            if (waits[0].revents && up.Take(client, ChunkSize, delay) == 0)
                ended = true;
            if (waits[1].revents) {
                const std::size_t most = static_cast<std::size_t>(std::min<std::uint64_t>(ChunkSize, allowed));
                const ssize_t moved = down.Take(server, most, delay);
                if (moved == 0)
                    ended = true;
                mostDown = std::max<std::size_t>(mostDown, down.bytes);
                sent += static_cast<std::uint64_t>(moved);
            }
        }
    }

    static constexpr std::size_t ChunkSize = 16384;
    // A side is read no further while this many of its bytes are on their way.
    static constexpr std::size_t MostOnTheWay = 64 << 20;

    const int serverPort;
    const std::chrono::milliseconds delay;
    int listener = -1;
    int port = 0;
    int wake[2] = {-1, -1};
    std::atomic<bool> ending{false};
    std::atomic<std::size_t> mostDown{0};
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
    bool cut = false;
    bool held = false;
    std::thread relay;
};
