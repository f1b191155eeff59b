#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ConnectionAttempt.h"
#include "EthernetTarget.h"
#include "LinkHandshake.h"

class WinSocket;

// The Ethernet page's fields as typed.
struct EthernetFields {
    std::string address;
    std::string port;
    std::string ipv6Address;
    std::string statusPort;
    bool modem = false;
};

// The Connect window's Ethernet connection: the connect to the target on
// its own attempt, then the handshake on the connected socket. The socket
// stays for a reconnection, after a countdown, until the connection is
// forgotten.
class EthernetConnection {
public:
    // status shows a progress text; rateHz gives the output rate, as the
    // page's list shows it, when the handshake starts; ended reports each
    // started connection's end once: the handshake's result, its link null
    // when it failed or was cancelled.
    EthernetConnection(LinkHandshake& handshake, std::function<void(const std::string&)> status,
                       std::function<std::string()> rateHz, std::function<void(LinkHandshake::Result)> ended);

    EthernetTarget& Target() { return target; }
    const EthernetTarget& Target() const { return target; }
    // Takes a listed analyzer's addresses, its IPv4 address also as the flux
    // computer's analyzer address.
    void Select(const BonjourResolver::HostInfo* host);
    // Keeps the status port, the modem flag and the analyzer's address in
    // the flux computer's state, then starts connecting to the typed
    // address; false with the box's text when the address or the port
    // cannot serve. Else ended follows from the event loop.
    bool Connect(const EthernetFields& fields, std::string& error);
    // Ends the connect or the handshake under way.
    void Cancel();
    // The connection's socket, being connected or connected; null when none.
    WinSocket* Socket() const { return socket; }
    void Forget() { socket = nullptr; }
    // Gives the main window the handshake's link; false when there is no
    // main window or it refused (it frees the link; the socket is closed,
    // unless it went meanwhile, and forgotten).
    bool HandOver(LinkHandshake::Result result);

    // ---- After a lost connection -------------------------------------------------
    static constexpr int ReconnectSeconds = 10;
    void RestartCountdown() { countdown = ReconnectSeconds; }
    std::string CountdownText() const;
    // One second of the countdown; true when the reconnection is due (the
    // count has reached 1).
    bool CountdownTick();
    // Resumes the lost connection on a new link over its socket; false when
    // it could not.
    bool Reconnect() { return socket && handshake.Reconnect(*socket); }

private:
    bool Start(std::optional<long long> port, std::string& error);
    void AttemptEnded(ConnectionAttempt::Result result);

    LinkHandshake& handshake;
    std::function<void(const std::string&)> status;
    std::function<std::string()> rateHz;
    std::function<void(LinkHandshake::Result)> ended;
    EthernetTarget target;
    std::unique_ptr<ConnectionAttempt> attempt;
    WinSocket* socket = nullptr;
    int countdown = 0;
};
