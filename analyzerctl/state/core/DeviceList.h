#pragma once

#include <string>
#include <vector>

// One unit of a device list the analyzer reports: a CH4 head, a DS head
// interface or a flux computer.
struct DeviceListEntry {
    std::string name;
    std::string address;  // IPv4
    std::string version;
    std::string address6; // IPv6, empty when the entry has no fifth field
    bool hasAddress6 = false;
};

// The list: entries separated by ",", fields by ":"; name, IPv4 address,
// unused, version, optional IPv6 address written with "." for ":", further
// fields ignored. Entries with fewer than four fields are skipped.
std::vector<DeviceListEntry> ParseDeviceList(const std::string& text);
