#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

class SocketCom;
class WinSocket;

// The Ethernet handshake on a link whose thread has not started: interactive
// mode on, the model from the "(EmbeddedSW ?)" reply, the DS head and the
// output configuration read, then the new output configuration sent. Every
// wait for a reply is bounded; replies that arrive in pieces are gathered
// until their lines are complete.
class EthernetHandshake {
public:
    enum class Outcome {
        Done,     // the new configuration was sent
        Lost,     // the connection ended during the model or output step
        TimedOut, // nothing arrived within the reply time-out
    };

    // status shows a progress text; idle runs while a reply is awaited, so
    // the window keeps working.
    EthernetHandshake(SocketCom& link, WinSocket& socket, std::chrono::milliseconds replyTimeout,
                      std::function<void(const std::string&)> status, std::function<void()> idle);

    Outcome Run(float rateHz);

    int ModelKind() const { return modelKind; }
    bool RsVariant() const { return rsVariant; }
    // DS block + model block + output block, as the main window takes it.
    const std::string& ConfigText() const { return configText; }
    // The main window's DS output flag as the sent command leaves it.
    std::optional<bool> DsOutputSet() const { return dsOutputSet; }

private:
    enum class Read { Complete, Incomplete, Lost, TimedOut };

    // Receives until the phase's text holds a complete line that satisfies
    // done, at most MaxReceives times; lost receives end the phase unless
    // lostCounts lets them use up one try each.
    Read ReadPhase(std::string& block, const std::function<bool(const std::string&)>& done, bool lostCounts);
    // One receive, bounded by the reply time-out; 0 on a lost connection,
    // -1 on a time-out.
    int ReceiveBounded(std::string& out);

    SocketCom& link;
    WinSocket& socket;
    std::chrono::milliseconds replyTimeout;
    std::function<void(const std::string&)> status;
    std::function<void()> idle;
    std::string pending;
    int modelKind = 0;
    bool rsVariant = false;
    std::string configText;
    std::optional<bool> dsOutputSet;
};
