#pragma once

#include "IPV4Socket.h"

#include <functional>
#include <string>

// The one connection to the flux computer's status server, shared by the
// status panel and the diagnostics window; it owns the socket.
class StatusServerLink {
public:
    // Connects to address and port: up to 3 s for the socket to become
    // writable, in waits of 50 ms with processEvents before each. False when
    // it did not connect, or was closed meanwhile (the socket then stays
    // closed).
    bool Connect(const std::string& address, int port, const std::function<void()>& processEvents);

    // Sends "qgx:" + analyzerAddress and "status", then reads once what has
    // arrived. False when a write failed or the server closed the connection:
    // the socket is then closed and marked so.
    bool RequestStatus(const std::string& analyzerAddress, std::string& reply);
    // RequestStatus in its two steps, for a caller that waits between them.
    bool SendStatusRequest(const std::string& analyzerAddress);
    bool ReadStatusReply(std::string& reply);
    // Writes one line; false, the socket closed, when the write failed.
    bool SendLine(const std::string& line);

    // Closes the socket and forgets that it was connected.
    void Close();

    // Connected, ready for requests.
    bool IsOpen() const { return open; }
    // A connect is under way or the socket is open; cleared by Close.
    bool IsInUse() const { return inUse; }
    // The socket's descriptor, for a caller that waits for the reply.
    int Handle() const { return socket.GetHandle(); }

private:
    IPV4Socket socket;
    bool open = false;
    bool inUse = false;
};
