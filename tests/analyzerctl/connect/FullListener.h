/*
 * Gives tests a loopback TCP port whose connects hang: the constructor listens with a backlog of
 * 0, never accepts, and opens non-blocking clients until one stays unanswered. The destructor
 * closes those clients and the listener, which keeps the queue full for the object's lifetime.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

// A listener on 127.0.0.1 whose accept queue is full, so a further connect
// waits without an answer.
class FullListener {
public:
    FullListener()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // Port 0 lets the kernel choose a free port; getsockname below writes the chosen one back
        // into address.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 0) != 0)
            throw std::runtime_error("cannot listen");
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        // A connect that is not writable after 300 ms is stuck in the full queue, so the
        // constructor stops there; if 16 attempts all complete, it throws.
        for (int i = 0; i < 16; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            clients.push_back(fd);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), length);
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 300) == 0)
                return;
        }
        throw std::runtime_error("the accept queue does not fill");
    }
    ~FullListener()
    {
        for (int fd : clients)
            ::close(fd);
        ::close(listener);
    }

    int port = 0;

private:
    int listener = -1;
    // Every client socket is kept, even the hanging one, so that the queue stays full until
    // destruction.
    std::vector<int> clients;
};
