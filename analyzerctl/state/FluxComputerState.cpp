/*
 * Keeps the flux computer's address, version text and status-link state for one connection.
 * FindFluxComputer or SelectFluxComputer sets the address and version, and HasStatusServer then
 * decides from that version whether a status connection is possible. TakeStatusReply folds a
 * judged reply into the stored fields and returns the status line. One-shot requests flagged in
 * pending are sent in order by SendPendingRequests. Each sent request sets disconnectRequested,
 * which TakeDisconnectRequest returns once and then clears.
 */
#include "FluxComputerState.h"

#include "DeviceList.h"
#include "FluxDeviceList.h"
#include "StatusServerReply.h"

namespace {

// Each line is sent for the pending flag at the same index.
const char* const RequestLines[] = {"factory_reset\n", "reboot\n", "erase\n", "format\n"};

} // namespace

void FluxComputerState::SetStatusPort(int port, const std::string& text)
{
    statusPort = port;
    statusPortText = text;
}

void FluxComputerState::FindFluxComputer(const std::string& devList, const std::string& device,
                                         const std::string& fluxVersion)
{
    for (const DeviceListEntry& entry : ParseDeviceList(devList)) {
        // With the DS output set, the match is the entry whose address is the analyzer's own,
        // whatever its name. Otherwise the name must equal device, and a modem connection reaches
        // the flux computer through the analyzer's address.
        if (dsOutputSet) {
            if (entry.address == analyzerAddress) {
                fluxVersionText = entry.version;
                fluxAddress = entry.address;
            }
        } else if (entry.name == device) {
            fluxVersionText = entry.version;
            fluxAddress = modemConnection ? analyzerAddress : entry.address;
        }
    }
    // If nothing matched on a DS setup, the given fluxVersion and the analyzer's address are used
    // instead.
    if (fluxVersionText.empty() && dsOutputSet) {
        fluxVersionText = fluxVersion;
        fluxAddress = analyzerAddress;
    }
}

void FluxComputerState::SelectFluxComputer(const std::string& address, const std::string& version)
{
    if (!modemConnection)
        fluxAddress = address;
    fluxVersionText = version;
}

bool FluxComputerState::HasStatusServer() const
{
    return !fluxVersionText.empty() && ::HasStatusServer(ReadFluxVersion(fluxVersionText));
}

bool FluxComputerState::ConnectStatusServer(const std::function<void()>& processEvents)
{
    return statusLink.Connect(fluxAddress, statusPort, processEvents);
}

std::string FluxComputerState::TakeStatusReply(const StatusReplyJudgement& judgement)
{
    if (judgement.hasSonicConnectionState)
        sonicConnectionState = judgement.sonicConnectionState;
    if (judgement.hasReceivingSonicData)
        receivingSonicData = judgement.receivingSonicData;
    if (judgement.hasMacAddress)
        macAddress = judgement.macAddress;
    return StatusLineText(judgement, statusFailureCount);
}

bool FluxComputerState::AnyPending() const
{
    for (const bool request : pending)
        if (request)
            return true;
    return false;
}

bool FluxComputerState::SendPendingRequests()
{
    for (int i = 0; i < RequestCount; ++i) {
        // A closed link skips every request and leaves it pending. A failed send stops at that
        // request, which also stays pending.
        if (!statusLink.IsOpen() || !pending[i])
            continue;
        if (!statusLink.SendLine(RequestLines[i]))
            return false;
        pending[i] = false;
        disconnectRequested = true;
    }
    return true;
}

bool FluxComputerState::TakeDisconnectRequest()
{
    const bool requested = disconnectRequested;
    disconnectRequested = false;
    return requested;
}

void FluxComputerState::ResetAtDisconnect()
{
    pollingAllowed = false;
    panelPolls = false;
    if (statusLink.IsOpen() || statusLink.IsInUse()) {
        statusLink.Close();
        fluxVersionText.clear();
        statusFailureCount = 0;
    }
}

void FluxComputerState::EndConnection()
{
    ResetAtDisconnect();
    for (bool& request : pending)
        request = false;
    disconnectRequested = false;
}
