#pragma once

#include <string>
#include <vector>

// One DS head interface unit the analyzer sees.
struct DsiEntry {
    std::string hostName;
    std::string address;
    std::string version;
};

// The analyzer's interface list: entries separated by ",", fields by ":";
// host name, IPv4 address, unused, version. Entries with fewer than four
// fields are skipped.
std::vector<DsiEntry> ParseDevList(const std::string& text);

// The host name to send for what the user typed: empty and "-" mean "None".
std::string HeadHostName(const std::string& typed);

// "(KV4420DS(HostName dsi-1234))".
std::string HostNameCommand(const std::string& hostName);
