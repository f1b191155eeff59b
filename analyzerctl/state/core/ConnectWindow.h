#pragma once

#include <string>

// What the main window asks of the Connect window.
class ConnectWindow {
public:
    virtual ~ConnectWindow() = default;
    // The IPv6 address text when one is given, otherwise the IPv4 text.
    virtual std::string GetAddressText() const = 0;
    virtual std::string GetIpv4Text() const = 0;
    // Brings the Connect window back after a connection ended.
    virtual void ShowConnectionTabs() = 0;
    // ShowConnectionTabs after the instrument closed the link: the status
    // line says so.
    virtual void ShowInstrumentClosed() = 0;
    // A lost Ethernet link: count down and reconnect on the same socket.
    virtual void StartReconnectCountdown() = 0;
    // Ends the program (the Connect window is the application's main form).
    virtual void CloseApplication() = 0;
};
