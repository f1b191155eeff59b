/*
 * Derives what the USB logging panels show from reported values: which buttons are enabled for a
 * drive state, the low-space warning, hint texts, and whether the chosen flux computer has a
 * routable address in the device list.
 */
#include "UsbLoggingState.h"

#include "DeviceList.h"
#include "TextFormat.h"

#include <vector>

UsbButtons UsbButtonStates(int state)
{
    // Any state other than 1, 2, 4 or 6 disables all three buttons.
    switch (state) {
    case 1:
        return {false, true, true};
    case 2:
    case 4:
        return {true, false, true};
    case 6:
        return {true, true, false};
    default:
        return {};
    }
}

bool UsbSpaceLow(ModelKind kind, double freeBytes, int state)
{
    const bool ds = kind == Model4420DS || kind == Model4420DSDisconnected;
    return !ds && freeBytes < 209715200.0 && state != 0;
}

std::string BrenmarFailureHint(const std::string& runId)
{
    return "The last Brenmar run " + (runId.empty() ? std::string() : "(" + runId + ") ") + "failed";
}

std::string LastRunText(const std::string& lastFile)
{
    // Without a "_", find returns npos and the whole name is returned.
    return lastFile.substr(0, lastFile.find('_'));
}

bool FluxComputerRoutable(const std::string& device, const std::string& devList)
{
    std::string address;
    for (const DeviceListEntry& entry : ParseDeviceList(devList)) {
        if (entry.name == device)
            address = entry.address;
    }
    std::vector<std::string> parts;
    SplitString(address, '.', parts);
    return parts.size() == 4 && address.rfind("169.254", 0) != 0;
}
