/*
 * Keeps the flux-computer state that the windows share: how the analyzer and the status port are
 * reached, which flux computer a device list names, and one-shot requests. StatusServerClient
 * takes the requests as lines and reports back through RequestsWritten. A request that was not
 * written becomes pending again, and any written one raises a disconnect request that
 * TakeDisconnectRequest reads once.
 */
#include "FluxComputerState.h"

#include "DeviceList.h"
#include "FluxDeviceList.h"
#include "StatusServerReply.h"

#include <algorithm>

namespace {

// Indexed by FluxRequest's value, so this order must match the enum's.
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
    // Each matching entry overwrites the previous one, so the last match in the list wins.
    for (const DeviceListEntry& entry : ParseDeviceList(devList)) {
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
    // The version is not cleared first, so a version kept from an earlier call also skips this
    // fallback.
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
    // An empty version means no status server, without parsing.
    return !fluxVersionText.empty() && ::HasStatusServer(ReadFluxVersion(fluxVersionText));
}

std::string FluxComputerState::TakeStatusReply(const StatusReplyJudgement& judgement)
{
    // Only the fields the judgement marks as present replace the kept texts, so a reply without a
    // key leaves its last value.
    if (judgement.hasSonicConnectionState)
        sonicConnectionState = judgement.sonicConnectionState;
    if (judgement.hasReceivingSonicData)
        receivingSonicData = judgement.receivingSonicData;
    if (judgement.hasMacAddress)
        macAddress = judgement.macAddress;
    return StatusLineText(judgement, statusFailureCount);
}

std::vector<std::string> FluxComputerState::TakePendingLines()
{
    std::vector<std::string> lines;
    for (int i = 0; i < RequestCount; ++i) {
        if (pending[i])
            lines.push_back(RequestLines[i]);
        // Cleared whether pending or not, so each request line is handed out once.
        pending[i] = false;
    }
    return lines;
}

void FluxComputerState::RequestsWritten(const std::vector<std::string>& taken, const std::vector<std::string>& written)
{
    for (int i = 0; i < RequestCount; ++i) {
        const auto is = [i](const std::string& line) { return line == RequestLines[i]; };
        // A request is pending again only if it was taken in this exchange and is missing from the
        // written lines. For example, if reboot and erase were taken and only reboot was written,
        // erase is pending again.
        if (std::any_of(taken.begin(), taken.end(), is) && std::none_of(written.begin(), written.end(), is))
            pending[i] = true;
    }
    if (!written.empty())
        disconnectRequested = true;
}

const char* FluxComputerState::RequestLine(FluxRequest request)
{
    return RequestLines[Index(request)];
}

bool FluxComputerState::TakeDisconnectRequest()
{
    // Read and clear, so a second call returns false until RequestsWritten sets the flag again.
    const bool requested = disconnectRequested;
    disconnectRequested = false;
    return requested;
}

void FluxComputerState::ResetAtDisconnect(bool statusWasOpen)
{
    pollingAllowed = false;
    // Without an open status connection, the version and the failure count are kept.
    if (statusWasOpen) {
        fluxVersionText.clear();
        statusFailureCount = 0;
    }
}

void FluxComputerState::EndConnection(bool statusWasOpen)
{
    ResetAtDisconnect(statusWasOpen);
    diagnosticsOpen = false;
    for (bool& request : pending)
        request = false;
    disconnectRequested = false;
}
