#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Simulator.h"

namespace {

const char* const Usage =
    "usage: instrument-sim [--port N] [--script FILE] [--log FILE] [--fault NAME]\n"
    "                      [--idle-limit MS] [--time-limit MS]\n"
    "Prints the port it listens on, then serves connections on 127.0.0.1 and ::1.\n"
    "Faults: none, split-lines, silence.\n";

int ToInt(const std::string& text, const char* option)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end || value < 0)
        throw std::runtime_error(std::string("bad number for ") + option + ": " + text);
    return value;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read script " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

SimulatorOptions ParseArguments(int argc, char** argv)
{
    SimulatorOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            throw std::runtime_error("missing value for " + option);
        const std::string value = argv[++i];
        if (option == "--port") {
            options.port = ToInt(value, "--port");
            if (options.port > 65535)
                throw std::runtime_error("bad port: " + value);
        } else if (option == "--script") {
            options.script = Script::Parse(ReadFile(value));
        } else if (option == "--log") {
            options.logPath = value;
        } else if (option == "--fault") {
            const std::optional<Fault> fault = ParseFault(value);
            if (!fault)
                throw std::runtime_error("unknown fault: " + value);
            options.fault = *fault;
        } else if (option == "--idle-limit") {
            options.idleLimitMs = ToInt(value, "--idle-limit");
        } else if (option == "--time-limit") {
            options.timeLimitMs = ToInt(value, "--time-limit");
        } else {
            throw std::runtime_error("unknown option: " + option);
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    try {
        Simulator simulator(ParseArguments(argc, argv));
        std::printf("%d\n", simulator.Listen());
        std::fflush(stdout);
        simulator.Run();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "instrument-sim: %s\n%s", e.what(), Usage);
        return 2;
    }
}
