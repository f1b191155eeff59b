/*
 * Runs a TCP server on a loopback port the system picks, for tests of a status client. The
 * constructor binds port 0, reads back the assigned port and starts a worker thread. The
 * destructor sets stop, joins the worker and closes the listener. The worker serves one client at
 * a time: it splits the client's bytes into newline-ended lines, stores each under the mutex, and
 * sends the reply text for every line equal to status.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A flux computer's status server on 127.0.0.1: logs the request lines and
// answers each "status" with the reply text; one client at a time.
class FakeStatusServer {
public:
    explicit FakeStatusServer(std::string reply) : reply(std::move(reply))
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        worker = std::thread([this] { Serve(); });
    }
    ~FakeStatusServer()
    {
        stop = true;
        worker.join();
        ::close(listener);
    }

    int Port() const { return port; }
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return lines;
    }
    int Replies() const { return replies; }
    int Clients() const { return clients; }

private:
    void Serve()
    {
        int client = -1;
        std::string pending;
        while (!stop) {
            // While no client is connected only the listener is polled, so a second client waits
            // in the backlog until the first one closes.
            pollfd entry{client < 0 ? listener : client, POLLIN, 0};
            // The 20 ms timeout lets the loop notice stop soon after the destructor sets it.
            if (::poll(&entry, 1, 20) <= 0)
                continue;
            if (client < 0) {
                client = ::accept(listener, nullptr, nullptr);
                ++clients;
                continue;
            }
            char buffer[512];
            const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
            if (count <= 0) {
                ::close(client);
                client = -1;
                continue;
            }
            pending.append(buffer, size_t(count));
            // Each complete line is cut off the front; a tail without a newline waits in pending
            // for the next recv.
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                const std::string line = pending.substr(0, end);
                {
                    std::lock_guard<std::mutex> hold(lock);
                    lines.push_back(line);
                }
                if (line == "status") {
                    ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
                    ++replies;
                }
            }
        }
        if (client >= 0)
            ::close(client);
    }

    const std::string reply;
    int listener = -1;
    int port = 0;
    std::thread worker;
    std::atomic<bool> stop{false};
    std::atomic<int> replies{0};
    std::atomic<int> clients{0};
    mutable std::mutex lock;
    std::vector<std::string> lines;
};
