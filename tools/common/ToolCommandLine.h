#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ToolOptions.h"

// One option of a tool's command line, "--name VALUE"; apply takes the value
// and throws std::runtime_error for a bad one.
struct ToolOption {
    const char* name;
    const char* value;
    const char* help;
    std::function<void(const std::string&)> apply;
};

// A tool's command line: its options in the order --help lists them, and its
// named faults.
struct ToolCommandLine {
    const char* tool;
    const char* about; // what the tool does, above the lists; wrapped for --help
    std::vector<ToolOption> options;
    std::vector<HelpEntry> faults;
};

// Applies each "--name VALUE" pair in turn; throws "missing value for" or
// "unknown option" where the command line has no such pair.
void ApplyOptions(const ToolCommandLine& commandLine, int argc, char** argv);

// The --help text: the usage line, the about text, then every option and
// every named fault with what it does.
std::string Usage(const ToolCommandLine& commandLine);

// A tool's main: "--help" prints the usage; otherwise the options are
// applied and run runs. A std::exception ends it with code 2, "<tool>:
// <message>" and the usage on stderr. SIGPIPE is ignored: a peer that goes
// shows as a failed write.
int RunTool(const ToolCommandLine& commandLine, int argc, char** argv, const std::function<void()>& run);

// Writes the line to stdout at once, for the test reading it.
void Tell(const std::string& line);
