#pragma once

#include "ConnectWindow.h"

#include <string>

// The Connect window as the main window sees it: counts the calls.
class FakeConnectWindow : public ConnectWindow {
public:
    std::string GetAddressText() const override { return address; }
    std::string GetIpv4Text() const override { return address; }
    void ShowConnectionTabs() override { ++tabsShown; }
    void ShowInstrumentClosed() override { ++closedShown; }
    void StartReconnectCountdown() override { ++countdowns; }
    void CloseApplication() override { ++closes; }

    std::string address = "127.0.0.1";
    int tabsShown = 0;
    int closedShown = 0;
    int countdowns = 0;
    int closes = 0;
};
