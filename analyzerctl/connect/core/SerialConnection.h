#pragma once

#include <functional>
#include <string>

#include "LinkHandshake.h"

// The Connect window's serial connection: the handshake on a COM port at
// the page's baud and output rates. A Cancel pressed after the Connect
// click, before the handshake began, ends it as soon as it begins.
class SerialConnection {
public:
    // ended reports each started connection's end once: the handshake's
    // result, its link null when it failed or was cancelled.
    SerialConnection(LinkHandshake& handshake, std::function<void(LinkHandshake::Result)> ended);

    // A Connect click: a Cancel counts from now on.
    void Arm() { cancelRequested = false; }
    // Starts the handshake on COM comNumber at the rates as the page's lists
    // show them.
    void Connect(int comNumber, const std::string& baud, const std::string& rateHz);
    void Cancel();
    // Gives the main window the handshake's link; false when there is no
    // main window or it refused.
    bool HandOver(LinkHandshake::Result result) { return handshake.HandOver(ConnectionSerial, std::move(result)); }

private:
    LinkHandshake& handshake;
    std::function<void(LinkHandshake::Result)> ended;
    bool cancelRequested = false;
};
