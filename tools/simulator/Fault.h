#pragma once

#include <optional>
#include <string>

// Ways the simulated instrument misbehaves on its connections.
enum class Fault {
    None,         // plays the script as written
    SplitLines,   // sends every scripted line in two chunks, 100 ms apart
    Silence,      // reads and logs, but never sends, closes or resets
    Close,        // closes the connection
    ErrorReplies, // an analyzer answers commands with an error record, not "(Ack"
};

// "none", "split-lines", "silence", "close", "error-replies".
std::optional<Fault> ParseFault(const std::string& name);
