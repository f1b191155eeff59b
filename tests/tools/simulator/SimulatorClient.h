#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

// A raw TCP client of the simulator, reading lines with a bound.
class SimulatorClient {
public:
    using Clock = std::chrono::steady_clock;

    explicit SimulatorClient(int port) : fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~SimulatorClient() { ::close(fd); }
    bool Connected() const { return connected; }
    void Send(const std::string& line)
    {
        ASSERT_EQ(::send(fd, line.data(), line.size(), MSG_NOSIGNAL), ssize_t(line.size()));
    }
    // The next line, or empty when none came within ms or the simulator
    // closed the connection.
    std::string Line(int ms)
    {
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const std::size_t lf = pending.find('\n');
            if (lf != std::string::npos) {
                const std::string line = pending.substr(0, lf);
                pending.erase(0, lf + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
                return {};
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            closed = n == 0;
            if (n <= 0)
                return {};
            pending.append(buffer, std::size_t(n));
        }
    }
    // The first line holding text, or empty when none came within ms.
    std::string LineHolding(const std::string& text, int ms)
    {
        for (std::string line = Line(ms); !line.empty(); line = Line(ms)) {
            if (line.find(text) != std::string::npos)
                return line;
        }
        return {};
    }
    bool NothingPending() const { return pending.empty(); }
    // The simulator closed the connection.
    bool Closed() const { return closed; }

private:
    int fd;
    bool connected = false;
    bool closed = false;
    std::string pending;
};

