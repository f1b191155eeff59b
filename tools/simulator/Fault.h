#pragma once

#include <optional>
#include <string>

// Ways the simulated instrument misbehaves on every connection.
enum class Fault {
    None,       // plays the script as written
    SplitLines, // sends every scripted line in two chunks, 100 ms apart
    Silence,    // reads and logs, but never sends, closes or resets
};

// "none", "split-lines", "silence".
std::optional<Fault> ParseFault(const std::string& name);
