#pragma once

#include <string>

// The host name to send for what the user typed: empty and "-" mean "None".
std::string HeadHostName(const std::string& typed);

// "(KV4420DS(HostName dsi-1234))".
std::string HostNameCommand(const std::string& hostName);
