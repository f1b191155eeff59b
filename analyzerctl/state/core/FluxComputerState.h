#pragma once

#include <string>
#include <vector>

struct StatusReplyJudgement;

// The one-shot requests the flux computer takes over the status socket.
enum class FluxRequest { FactoryReset, Reboot, Erase, Format };

// What the main window keeps of the flux computer for the Connect window,
// the status panel, the DS-head window and the flux-computer and diagnostics
// windows: how the analyzer and the status server are reached, who polls the
// status server, the pending one-shot requests and the last status texts.
class FluxComputerState {
public:
    // ---- Set by the Connect window -------------------------------------------
    void SetAnalyzerAddress(const std::string& address) { analyzerAddress = address; }
    const std::string& AnalyzerAddress() const { return analyzerAddress; }
    // The status server's port: its number and its text as typed.
    void SetStatusPort(int port, const std::string& text);
    int StatusPort() const { return statusPort; }
    const std::string& StatusPortText() const { return statusPortText; }
    // The analyzer is reached through a port-forwarding modem: the flux
    // computer answers at the analyzer's address.
    void SetModemConnection(bool modem) { modemConnection = modem; }
    // The analyzer is a KV-4420DS with its head interface.
    void SetDsOutputSet(bool set) { dsOutputSet = set; }
    bool DsOutputSet() const { return dsOutputSet; }

    // ---- The flux computer -------------------------------------------------------
    // Takes its address and version from the flux device list (entries
    // "name:address:-:version" separated by ","): the entry named device, or
    // for a DS head the entry at the analyzer's address, or else the analyzer
    // itself with fluxVersion. Through a modem the address is the analyzer's.
    void FindFluxComputer(const std::string& devList, const std::string& device, const std::string& fluxVersion);
    // The flux computer picked in the flux window; through a modem the
    // address stays the analyzer's.
    void SelectFluxComputer(const std::string& address, const std::string& version);
    const std::string& FluxAddress() const { return fluxAddress; }
    // The version gate: the flux computer's version runs a status server.
    bool HasStatusServer() const;

    // ---- Polling the status server ---------------------------------------------------
    // An Ethernet connection stands: the status server may be polled.
    void SetPollingAllowed(bool allowed) { pollingAllowed = allowed; }
    bool PollingAllowed() const { return pollingAllowed; }
    // The diagnostics window is open: it polls the status server, the status
    // panel does not.
    void SetDiagnosticsOpen(bool open) { diagnosticsOpen = open; }
    bool DiagnosticsOpen() const { return diagnosticsOpen; }
    // Keeps what the status panel reads of a reply and gives its status line;
    // incomplete replies in a row are counted.
    std::string TakeStatusReply(const StatusReplyJudgement& judgement);
    void ResetStatusFailures() { statusFailureCount = 0; }

    // ---- One-shot requests -------------------------------------------------------
    void Request(FluxRequest request) { pending[Index(request)] = true; }
    // The lines of the pending requests, in the order they are sent; they are
    // no longer pending.
    std::vector<std::string> TakePendingLines();
    // Of the lines taken, those written: a line not written is pending again,
    // and a line written asks for the connection to end.
    void RequestsWritten(const std::vector<std::string>& taken, const std::vector<std::string>& written);
    static const char* RequestLine(FluxRequest request);
    // Takes the disconnect request: true once for each.
    bool TakeDisconnectRequest();

    // ---- Texts of the last status replies ----------------------------------------------
    const std::string& SonicConnectionState() const { return sonicConnectionState; }
    const std::string& ReceivingSonicData() const { return receivingSonicData; }
    const std::string& GpsVersionText() const { return gpsVersionText; }
    void SetMacAddress(const std::string& mac) { macAddress = mac; }
    const std::string& MacAddress() const { return macAddress; }
    void SetQgxEpochText(const std::string& text) { qgxEpochText = text; }
    const std::string& QgxEpochText() const { return qgxEpochText; }

    // ---- End of a connection -------------------------------------------------------
    // Disconnect: polling stops; when the status server's connection was open,
    // what it told is forgotten.
    void ResetAtDisconnect(bool statusWasOpen);
    // The connection has ended: as at a disconnect, and requests not sent by
    // now are not for the next connection's flux computer.
    void EndConnection(bool statusWasOpen);

private:
    static constexpr int RequestCount = 4;
    static int Index(FluxRequest request) { return static_cast<int>(request); }

    std::string analyzerAddress;
    int statusPort = 0;
    std::string statusPortText;
    bool modemConnection = false;
    bool dsOutputSet = false;
    std::string fluxAddress;
    std::string fluxVersionText;
    bool pollingAllowed = false;
    bool diagnosticsOpen = false;
    int statusFailureCount = 0;
    bool pending[RequestCount] = {};
    bool disconnectRequested = false;
    std::string sonicConnectionState = "unknown";
    std::string receivingSonicData = "unknown";
    std::string gpsVersionText = "unknown";
    std::string macAddress;
    std::string qgxEpochText;
};
