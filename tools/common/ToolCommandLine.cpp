/*
 * One ToolCommandLine drives both parsing and help. ApplyOptions looks each name up among its
 * options and calls that option's apply. Usage lists the same options and the faults, wrapped to
 * 78 columns by Wrapped and Listing.
 */
#include "ToolCommandLine.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace {

constexpr std::size_t HelpWidth = 78;
const char* const HelpIndent = "      ";

// The text as lines of at most HelpWidth, each indented; a line break in
// the text starts a new line.
std::string Wrapped(const std::string& text, const std::string& indent)
{
    std::istringstream paragraphs(text);
    std::string out;
    for (std::string paragraph; std::getline(paragraphs, paragraph);) {
        std::istringstream words(paragraph);
        std::string line;
        for (std::string word; words >> word;) {
            // The 1 counts the joining space, and the indent counts toward the width because it is
            // already part of line.
            if (!line.empty() && line.size() + 1 + word.size() > HelpWidth) {
                out += line + "\n";
                line.clear();
            }
            line += line.empty() ? indent + word : " " + word;
        }
        out += line + "\n";
    }
    return out;
}

std::string Listing(const char* title, const std::vector<HelpEntry>& entries)
{
    std::string out = std::string(title) + "\n";
    for (const HelpEntry& entry : entries)
        out += "  " + entry.name + "\n" + Wrapped(entry.help, HelpIndent);
    return out;
}

} // namespace

void ApplyOptions(const ToolCommandLine& commandLine, int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Every argument after the program name is read as a name followed by a value, so a lone
        // flag or an odd count of arguments fails here.
        if (i + 1 >= argc)
            throw std::runtime_error("missing value for " + option);
        const std::string value = argv[++i];
        const auto match = std::find_if(commandLine.options.begin(), commandLine.options.end(),
                                        [&option](const ToolOption& known) { return option == known.name; });
        if (match == commandLine.options.end())
            throw std::runtime_error("unknown option: " + option);
        // An option given twice is applied twice, so the later value is the one left.
        match->apply(value);
    }
}

std::string Usage(const ToolCommandLine& commandLine)
{
    std::vector<HelpEntry> options;
    for (const ToolOption& option : commandLine.options)
        options.push_back({std::string(option.name) + " " + option.value, option.help});
    std::string usage = std::string("usage: ") + commandLine.tool + " [OPTION VALUE]...\n" + Wrapped(commandLine.about, "");
    usage += Listing("Options:", options);
    if (!commandLine.faults.empty())
        usage += Listing("Faults (--fault NAME):", commandLine.faults);
    return usage;
}

int RunTool(const ToolCommandLine& commandLine, int argc, char** argv, const std::function<void()>& run)
{
    std::signal(SIGPIPE, SIG_IGN);
    // --help is recognised only as the sole argument; anywhere else it reaches ApplyOptions as an
    // unknown option or as a value.
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs(Usage(commandLine).c_str(), stdout);
        return 0;
    }
    try {
        ApplyOptions(commandLine, argc, argv);
        run();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n%s", commandLine.tool, e.what(), Usage(commandLine).c_str());
        return 2;
    }
}

void Tell(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}
