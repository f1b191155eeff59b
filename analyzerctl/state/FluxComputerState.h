#pragma once

#include "IPV4Socket.h"

#include <string>

class WinSocket;

// What the main window keeps for the status panel, the DS-head window and the
// flux-computer and diagnostics windows, which read and write it directly.
struct FluxComputerState {
    bool statusPollingAllowed = false; // Ethernet link up: the status server may be polled
    bool statusPanelPolls = true;      // the status panel, not diagnostics, drives the socket
    bool statusServerReady = false;
    bool dsOutputSet = false;          // the analyzer is a KV-4420DS with its head interface
    std::string dsiAddress;
    std::string dsiEpochText;
    std::string analyzerAddress;
    int analyzerPort = 0;
    bool modemConnection = false;
    std::string glendorAddress;
    std::string glendorVersionText;
    int statusPort = 0;
    std::string statusPortText;
    IPV4Socket statusSocket;
    WinSocket* statusSocketInUse = nullptr;
    bool statusSocketOpen = false;
    int statusFailureCount = 0;
    std::string glendorEpochText;
    std::string qgxEpochText;
    std::string deltaTimeText;
    std::string qgxContactText;
    std::string qgxClockSyncedText;
    std::string glendorMacAddress;
    std::string sonicConnectionState = "unknown";
    std::string receivingSonicData = "unknown";
    std::string gpsVersionText = "unknown";
    bool factoryResetPending = false;
    bool rebootPending = false;
    bool erasePending = false;
    bool formatPending = false;
    bool disconnectRequested = false; // a one-shot request was sent: end the connection

    // Disconnect: polling stops, the socket is closed and its state forgotten.
    void ResetAtDisconnect();
};
