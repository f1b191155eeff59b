#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

// A TCP relay on 127.0.0.1 in front of a local server, for one connection at
// a time, that can hold back or cut what the server sends once a number of
// its bytes went through: a link that stalls or breaks at a chosen point.
class LinkProxy {
public:
    explicit LinkProxy(int serverPort) : serverPort(serverPort)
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

    void Connection(int client, int server)
    {
        std::uint64_t sent = 0;
        char buffer[16384];
        while (!ending) {
            std::uint64_t allowed;
            bool cutThere;
            {
                std::lock_guard<std::mutex> lock(mutex);
                allowed = limit > sent ? limit - sent : 0;
                cutThere = cut;
                if (allowed == 0 && !held) {
                    held = true;
                    changed.notify_all();
                }
            }
            if (allowed == 0 && cutThere)
                return;
            pollfd waits[3] = {{client, POLLIN, 0}, {server, static_cast<short>(allowed ? POLLIN : 0), 0},
                               {wake[0], POLLIN, 0}};
            if (::poll(waits, 3, -1) <= 0)
                continue;
            if (waits[2].revents) {
                char drained[64];
                [[maybe_unused]] const ssize_t read = ::read(wake[0], drained, sizeof drained);
            }
            if (waits[0].revents && !Forward(client, server, sizeof buffer, buffer))
                return;
            if (allowed && waits[1].revents) {
                const std::size_t most = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, allowed));
                const ssize_t moved = Forward(server, client, most, buffer);
                if (moved <= 0)
                    return;
                sent += static_cast<std::uint64_t>(moved);
            }
        }
    }

    // Moves up to most bytes from one side to the other; the count, 0 at the end.
    static ssize_t Forward(int from, int to, std::size_t most, char* buffer)
    {
        const ssize_t read = ::read(from, buffer, most);
        if (read <= 0)
            return 0;
        for (ssize_t done = 0; done < read;) {
            const ssize_t written = ::send(to, buffer + done, static_cast<std::size_t>(read - done), MSG_NOSIGNAL);
            if (written <= 0)
                return 0;
            done += written;
        }
        return read;
    }

    const int serverPort;
    int listener = -1;
    int port = 0;
    int wake[2] = {-1, -1};
    std::atomic<bool> ending{false};
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
    bool cut = false;
    bool held = false;
    std::thread relay;
};
