#pragma once

#include "ModelKind.h"

#include <string>

// What the USB logging panels show of the instrument's USB and processing
// reports.

// Which of Start, Stop and Eject the drive state allows.
struct UsbButtons {
    bool start = false;
    bool stop = false;
    bool eject = false;
};
UsbButtons UsbButtonStates(int state);

// The compact panel's low-space warning: a drive present with less than
// 200 MiB free, on an analyzer that is not a KV-4420DS.
bool UsbSpaceLow(ModelKind kind, double freeBytes, int state);

// "The last Brenmar run (417) failed"; without a run id "The last Brenmar
// run failed".
std::string BrenmarFailureHint(const std::string& runId);

// The last output file's name up to its first "_".
std::string LastRunText(const std::string& lastFile);

// True when the device list gives the chosen flux computer a routable IPv4
// address: four parts, not 169.254.x.x. The last entry for the device wins.
bool FluxComputerRoutable(const std::string& device, const std::string& devList);
