#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ConnectionAttempt.h"
#include "EthernetTarget.h"
#include "LinkHandshake.h"

class WinSocket;

// The Connect window's Ethernet connection: the connect to the target on
// its own attempt, then the handshake on the connected socket. The socket
// stays for a reconnection until the connection is forgotten.
class EthernetConnection {
public:
    // status shows a progress text; rateHz gives the output rate when the
    // handshake starts; ended reports each started connection's end once:
    // the handshake's result, its link null when it failed or was cancelled.
    EthernetConnection(LinkHandshake& handshake, std::function<void(const std::string&)> status,
                       std::function<float()> rateHz, std::function<void(LinkHandshake::Result)> ended);

    EthernetTarget& Target() { return target; }
    const EthernetTarget& Target() const { return target; }
    // Starts connecting to the prepared target on port; false with the box's
    // text when the address or the port cannot serve.
    bool Start(std::optional<long long> port, std::string& error);
    // Ends the connect or the handshake under way.
    void Cancel();
    bool IsConnecting() const { return attempt && attempt->IsRunning(); }
    // The connection's socket, being connected or connected; null when none.
    WinSocket* Socket() const { return socket; }
    void Forget() { socket = nullptr; }

private:
    void AttemptEnded(ConnectionAttempt::Result result);

    LinkHandshake& handshake;
    std::function<void(const std::string&)> status;
    std::function<float()> rateHz;
    std::function<void(LinkHandshake::Result)> ended;
    EthernetTarget target;
    std::unique_ptr<ConnectionAttempt> attempt;
    WinSocket* socket = nullptr;
    bool cancelRequested = false;
};
