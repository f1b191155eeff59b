#pragma once

#include <string>
#include <vector>

// One flux computer of the analyzer's device list.
struct FluxDevice {
    std::string name;
    std::string address;  // IPv4
    std::string version;
    std::string address6; // IPv6, empty when the entry has no fifth field
    bool hasAddress6 = false;
};

// The device list: entries separated by ",", fields by ":" (name, IPv4
// address, unused, version, optional IPv6 address written with "." for ":").
// Entries with fewer than four fields are skipped.
std::vector<FluxDevice> ParseFluxDeviceList(const std::string& devList);

// A flux computer's software version. With one point, minor and patch are
// both read after it; without a point, all three are read from the whole
// text. Each part reads as a decimal integer, 0 without digits.
struct FluxVersion {
    long major = 0;
    long minor = 0;
    long patch = 0;
};
FluxVersion ReadFluxVersion(const std::string& text);

// True for 2.2.53 or later: the flux computer has a status server.
bool HasStatusServer(const FluxVersion& version);
