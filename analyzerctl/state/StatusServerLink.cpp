#include "StatusServerLink.h"

#include "FluxComputerState.h"
#include "DeviceList.h"
#include "socketException.h"

#include <poll.h>

namespace StatusServerLink {

namespace {

// Six waits of 500 ms, each cut into slices so that events run between them.
constexpr int ConnectWaitMs = 6 * 500;
constexpr int ConnectSliceMs = 50;

bool WaitWritable(int handle)
{
    pollfd entry{handle, POLLOUT, 0};
    return poll(&entry, 1, ConnectSliceMs) > 0 && (entry.revents & (POLLOUT | POLLERR | POLLHUP));
}

} // namespace

void FindFluxComputer(FluxComputerState& state, const std::string& devList, const std::string& device,
                      const std::string& fluxVersion)
{
    for (const DeviceListEntry& entry : ParseDeviceList(devList)) {
        if (state.dsOutputSet) {
            if (entry.address == state.analyzerAddress) {
                state.glendorVersionText = entry.version;
                state.glendorAddress = entry.address;
            }
        } else if (entry.name == device) {
            state.glendorVersionText = entry.version;
            state.glendorAddress = state.modemConnection ? state.analyzerAddress : entry.address;
        }
    }
    if (state.glendorVersionText.empty() && state.dsOutputSet) {
        state.glendorVersionText = fluxVersion;
        state.glendorAddress = state.analyzerAddress;
    }
}

bool SendPendingRequests(FluxComputerState& state)
{
    const std::pair<bool FluxComputerState::*, const char*> requests[] = {
        {&FluxComputerState::factoryResetPending, "factory_reset\n"},
        {&FluxComputerState::rebootPending, "reboot\n"},
        {&FluxComputerState::erasePending, "erase\n"},
        {&FluxComputerState::formatPending, "format\n"},
    };
    for (const auto& [pending, line] : requests) {
        if (!state.statusSocketOpen || !(state.*pending))
            continue;
        if (state.statusSocket.Send(line) == -1) {
            Close(state);
            return false;
        }
        state.*pending = false;
        state.disconnectRequested = true;
    }
    return true;
}

bool Connect(FluxComputerState& state, const std::function<void()>& processEvents)
{
    state.statusSocketInUse = &state.statusSocket;
    try {
        state.statusSocket.SetHost(state.glendorAddress);
        state.statusSocket.SetPort(state.statusPort);
        state.statusSocket.SetNonBlocking(1);
        state.statusSocket.Connect(1);
    } catch (const socketException&) {
        state.statusSocketInUse = nullptr;
        state.statusSocket.Close();
        return false;
    }
    for (int waited = 0; waited < ConnectWaitMs; waited += ConnectSliceMs) {
        processEvents();
        if (state.statusSocketInUse != &state.statusSocket)
            return false;
        if (WaitWritable(state.statusSocket.GetHandle())) {
            if (state.statusSocket.ConnectError() != 0)
                break;
            state.statusSocketOpen = true;
            return true;
        }
    }
    state.statusSocket.Close();
    state.statusSocketInUse = nullptr;
    return false;
}

bool RequestStatus(FluxComputerState& state, std::string& reply)
{
    reply.clear();
    return SendStatusRequest(state) && ReadStatusReply(state, reply);
}

bool SendStatusRequest(FluxComputerState& state)
{
    if (state.statusSocket.Send("qgx:" + state.analyzerAddress + "\n") == -1 ||
        state.statusSocket.Send("status\n") == -1) {
        Close(state);
        return false;
    }
    return true;
}

bool ReadStatusReply(FluxComputerState& state, std::string& reply)
{
    reply.clear();
    try {
        state.statusSocket.Receive(reply);
    } catch (const socketException&) {
        Close(state);
        return false;
    }
    return true;
}

void Close(FluxComputerState& state)
{
    state.statusSocket.Close();
    state.statusSocketOpen = false;
    state.statusSocketInUse = nullptr;
}

} // namespace StatusServerLink
