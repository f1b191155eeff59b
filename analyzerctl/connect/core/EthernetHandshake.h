#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "ConnectionKind.h"
#include "ModelKind.h"

class SocketCom;
class WinSocket;

// The model named in a reply text (Model4420DS, Model4410, Model4420A or
// ModelUnrecognised); rs is set for the RS variants and left alone otherwise.
ModelKind DetectModel(const std::string& text, bool& rs);
// Writes the output configuration for the link (Ethernet, else RS-232) and
// model; returns the main window's DS output flag as the command leaves it
// (nothing for an unrecognised model).
std::optional<bool> BuildOutputsCommand(ConnectionKind link, ModelKind model, float rateHz, int baud,
                                        std::ostream& out);

// The Ethernet handshake on a link whose thread has not started: interactive
// mode on, the model from the "(EmbeddedSW ?)" reply, the DS head and the
// output configuration read, then the new output configuration sent. Every
// wait for a reply is bounded; replies that arrive in pieces are gathered
// until their lines are complete.
class EthernetHandshake {
public:
    enum class Outcome {
        Done,     // the new configuration was sent
        Lost,     // the instrument closed or reset the connection
        TimedOut, // nothing arrived within the reply time-out
        Cancelled, // goOn asked to stop
    };

    // status shows a progress text; goOn is asked between slices of every
    // wait for a reply and returns false to end the handshake.
    EthernetHandshake(SocketCom& link, WinSocket& socket, std::chrono::milliseconds replyTimeout,
                      std::function<void(const std::string&)> status, std::function<bool()> goOn);

    Outcome Run(float rateHz);

    ModelKind Model() const { return model; }
    bool RsVariant() const { return rsVariant; }
    // DS block + model block + output block, as the main window takes it.
    const std::string& ConfigText() const { return configText; }
    // The main window's DS output flag as the sent command leaves it.
    std::optional<bool> DsOutputSet() const { return dsOutputSet; }

private:
    enum class Read { Complete, Incomplete, Lost, TimedOut, Cancelled };

    // Receives until the phase's text holds a complete line that satisfies
    // done, at most MaxReceives times; a closed or reset connection ends the
    // phase at once.
    Read ReadPhase(std::string& block, const std::function<bool(const std::string&)>& done);
    // One receive, bounded by the reply time-out, NUL bytes dropped as the
    // link drops them.
    Read ReceiveBounded(std::string& out);

    SocketCom& link;
    WinSocket& socket;
    std::chrono::milliseconds replyTimeout;
    std::function<void(const std::string&)> status;
    std::function<bool()> goOn;
    std::string pending;
    ModelKind model = ModelUnrecognised;
    bool rsVariant = false;
    std::string configText;
    std::optional<bool> dsOutputSet;
};
