#pragma once

#include <optional>
#include <string>
#include <vector>

namespace siphon {

// The interactive session on the instrument's data folder: the system's sftp
// client in a terminal emulator, both found on PATH. The password is never
// on its command line: the client asks for it.
struct InteractiveSession {
    std::string program;
    std::vector<std::string> arguments;

    // For that host (an IPv6 address without brackets) and port, checked
    // against siphon's known-hosts file; none without a terminal or client.
    static std::optional<InteractiveSession> Find(const std::string& host, int port, const std::string& knownHostsFile);

    // Starts it detached with its local side in folder; false when it did not start.
    bool Start(const std::string& folder) const;
};

} // namespace siphon
