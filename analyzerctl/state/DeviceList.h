#pragma once

#include <string>
#include <vector>

// One unit of a device list the analyzer reports: a CH4 head or a DS head
// interface.
struct DeviceListEntry {
    std::string name;
    std::string address; // IPv4
    std::string version;
};

// The list: entries separated by ",", fields by ":"; name, IPv4 address,
// unused, version, further fields ignored. Entries with fewer than four
// fields are skipped.
std::vector<DeviceListEntry> ParseDeviceList(const std::string& text);
