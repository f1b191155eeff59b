#pragma once

#include <optional>
#include <string>

// Ways the simulated instrument misbehaves on every connection.
enum class Fault {
    None,          // plays the script as written
    SplitLines,    // sends every scripted line in two chunks, 100 ms apart
    Silence,       // reads and logs, but never sends anything
    CloseOnAccept, // closes each connection (FIN) as soon as it is accepted
    ResetOnAccept, // resets each connection (RST) as soon as it is accepted
};

// "none", "split-lines", "silence", "close-on-accept", "reset-on-accept".
std::optional<Fault> ParseFault(const std::string& name);
