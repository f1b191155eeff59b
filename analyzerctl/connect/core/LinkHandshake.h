#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ConnectionKind.h"
#include "DataExchange.h"
#include "HandshakeThread.h"
#include "ModelKind.h"
#include "SerialHandshake.h"

class ConnectHost;
class WinSocket;

// The Connect window's handshake on a made connection: the link made on the
// socket or the serial port for the main window, the handshake's exchange run
// on a thread of its own while the window keeps working, and what it leaves
// in the flux computer's state. One handshake at a time. Boxes are the
// window's: a failure gives its text.
class LinkHandshake {
public:
    // What the main window takes over: the link, not started, or null with
    // the failure's box text ("" for none).
    struct Result {
        std::unique_ptr<DataExchange> link;
        ModelKind model = ModelUnrecognised;
        bool rsVariant = false;
        float rateHz = 0; // the output rate the handshake set
        std::string configText;
        std::string error;
        // The status line is cleared after the box.
        bool clearStatus = false;
    };

    // status shows a progress text.
    explicit LinkHandshake(std::function<void(const std::string&)> status);

    // The main window, which gets the links' lines (may be null).
    void SetHost(ConnectHost* window) { host = window; }
    ConnectHost* Host() const { return host; }
    // Bound of each Ethernet handshake wait.
    void SetReplyTimeout(std::chrono::milliseconds timeout) { replyTimeout = timeout; }
    // Seconds of silence that end a running link.
    void SetLinkTimeoutSeconds(int seconds) { linkTimeoutSeconds = seconds; }
    void SetSerialTiming(const SerialHandshakeTiming& timing) { serialTiming = timing; }

    // On a connected socket; a failure closes it. done gets the result from
    // the event loop.
    void Ethernet(WinSocket& socket, float rateHz, std::function<void(Result)> done);
    // On COM n at the given rates, when the output rate suits the baud rate;
    // the device is entry n of connect.ini's port list, else of the ports
    // found on the machine. done gets the result: at once when the rate or
    // the port does not serve, else from the event loop.
    void Serial(int comNumber, int baud, float rateHz, std::function<void(Result)> done);
    // Ends the handshake under way when it is of that kind; its result
    // follows, without a box.
    void Cancel(ConnectionKind kind);
    // Ends the handshake under way without a result.
    void Abandon() { worker.Abandon(); }
    bool IsRunning() const { return worker.IsRunning(); }
    // Gives the main window a successful handshake's link and what the
    // handshake found; false when there is no main window or it refused.
    bool HandOver(ConnectionKind kind, Result result);
    // Hands the main window a new link over the socket of a lost Ethernet
    // connection; false when it could not resume.
    bool Reconnect(WinSocket& socket);

    // The device of COM comNumber: entry n of connect.ini's port list, else
    // of the ports found on the machine; empty when there is none.
    static std::string SerialDevicePath(int comNumber);

    static constexpr const char* IniName = "connect.ini";
    // The peer closed or reset the connection, in the handshake or later.
    static constexpr const char* InstrumentClosedText = "The instrument closed the connection.";

private:
    ConnectHost* host = nullptr;
    HandshakeThread worker;
    ConnectionKind runningKind = ConnectionNone;
    std::function<void(const std::string&)> status;
    std::chrono::milliseconds replyTimeout{15000};
    int linkTimeoutSeconds = 15;
    SerialHandshakeTiming serialTiming;
};
