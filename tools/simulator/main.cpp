/*
 * Reads the command line into Arguments, turns them into SimulatorOptions, and runs one Simulator
 * until its limits pass. Finished builds the Analyzer only when --model is given and otherwise
 * rejects the options that need it. The simulator then listens, the optional DNS-SD announcement
 * is made with the port it got, the port is printed, and Run blocks while serving. Options such as
 * --script and --tube-progress are parsed as each flag is read, so a bad script or step list fails
 * before anything listens.
 */
#include <unistd.h>

#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Analyzer.h"
#include "Announcer.h"
#include "Simulator.h"
#include "ToolCommandLine.h"

namespace {

// Help text for the tool; it is handed to ToolCommandLine along with the option table.
const char* const About =
    "Prints the port it listens on, then serves connections on 127.0.0.1 and ::1, one at a time: plays the "
    "--script on each, or with --model acts as that analyzer.\n"
    "An analyzer's query replies end with \"(Ack(Received TRUE))\". A device-list refresh such as "
    "\"(MeteoDevices(DevList Refresh)\" keeps the list. Its network holds the flux computer GD-SIM (127.0.0.1, "
    "version 2.3.0), none chosen; choosing it brings its status (model GD2, serial number GD-SIM).\n"
    "It starts healthy: network type dhcp, clock zone UTC; records carry DiagVal 4080 (8176 for a KV-4410: "
    "0x1000 marks its head), DiagVal2 1 and DiagBits 0. Its inputs start as temperature Measured, pressure "
    "UserEntered 98.6, Aux U m/s and Aux2 to Aux4 Other Volts, each with slope 1 and offset 0.\n"
    "Each record carries the Date and Time (UTC, with milliseconds: 12:34:56:789) at which it fell due at the "
    "output's rate, also when a busy connection sends it later.\n"
    "While its Outputs/WaveData is TRUE, each record is followed by a WaveData line of 128 blank-separated "
    "counts.\n";

// DNS-SD service type under which --announce publishes the analyzer, with its model and version as
// the extra entries.
const char* const AnalyzerService = "_orvan-kv4410._tcp";

// Everything the command line sets: simulator options directly, plus the analyzer inputs that
// Finished turns into options.analyzer.
struct Arguments {
    SimulatorOptions options;
    std::string model;
    // Reported by the analyzer and announced as "ver"; it has an effect only with --model, since
    // both the Analyzer and the announcement need a model.
    std::string version = "8.9.5";
    // Empty: Finished falls back to 4410tree.dtd beside the executable.
    std::string schemaPath;
    std::string announceName;
    // Tree texts from each --set, in command-line order, handed to the Analyzer constructor.
    std::vector<std::string> settings;
    // File of JSON lines for flux report answers, loaded into the analyzer by Finished.
    std::string fluxReportPath;
};

// The non-empty lines of a file.
std::vector<std::string> ReadLines(const std::string& path)
{
    // The whole file is read at once and split on '\n' only.
    std::istringstream text(ReadFile(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        // Strips the '\r' of CRLF line ends; a line holding only "\r" then becomes empty and is
        // dropped too.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

// The folder of the running executable, with a trailing "/".
std::string ExeDir()
{
    // readlink adds no terminating NUL, so n is the only length; one byte is kept spare.
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    // When readlink fails, the current directory is used instead.
    if (n <= 0)
        return "./";
    const std::string text(path, static_cast<std::size_t>(n));
    // Keeps everything up to and including the last '/': "/opt/sim/instrument-sim" gives
    // "/opt/sim/"; with no '/', npos + 1 wraps to 0 and the result is empty.
    return text.substr(0, text.rfind('/') + 1);
}

// The simulator's options once the command line is read: the analyzer made
// where there is a model.
SimulatorOptions Finished(Arguments& arguments)
{
    // Works on arguments.options in place and returns a copy of it.
    SimulatorOptions& options = arguments.options;
    if (!arguments.model.empty()) {
        // Without --schema, the schema is looked for beside the executable, as ExeDir finds it,
        // not in the working directory.
        const std::string schema = ReadFile(arguments.schemaPath.empty() ? ExeDir() + "4410tree.dtd" : arguments.schemaPath);
        options.analyzer = std::make_shared<Analyzer>(arguments.model, arguments.version, schema, arguments.settings);
        // Flux reports are loaded only when a file was named; otherwise SetFluxReports is never
        // called.
        if (!arguments.fluxReportPath.empty())
            options.analyzer->SetFluxReports(ReadLines(arguments.fluxReportPath));
    } else if (!arguments.announceName.empty() || !options.serialPath.empty() || !arguments.settings.empty() ||
               !arguments.fluxReportPath.empty() || options.faultAfterRecords >= 0) {
        // Without --model none of these options has anything to act on, so any of them is an
        // error; faultAfterRecords counts as given once it is not negative, its default being -1.
        throw std::runtime_error("--announce, --serial, --set, --flux-report and --fault-after-records need --model");
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    SimulatorOptions& options = arguments.options;
    // Each handler runs as its flag is read and writes straight into arguments or options through
    // the reference capture; the assigning handlers let a repeated flag overwrite the earlier
    // value, while --set appends.
    const ToolCommandLine commandLine{
        "instrument-sim",
        About,
        {
            {"--port", "N", "the port it listens on (default 0: any free port)",
             [&](const std::string& value) { options.port = ToPort(value); }},
            {"--script", "FILE", "the script played on each connection",
             [&](const std::string& value) { options.script = Script::Parse(ReadFile(value)); }},
            {"--model", "NAME", "acts as that analyzer: KV-4410, KV-4410RS, KV-4420A, KV-4420RS or KV-4420DS",
             [&](const std::string& value) {
                 // An unknown model is rejected while parsing, before any schema is read.
                 if (!Analyzer::IsKnownModel(value))
                     throw std::runtime_error("unknown model: " + value);
                 arguments.model = value;
             }},
            {"--version", "TEXT", "with --model: the analyzer's software version (default 8.9.5)",
             [&](const std::string& value) { arguments.version = value; }},
            {"--schema", "FILE", "with --model: the configuration tree's schema (default 4410tree.dtd beside "
             "the program)",
             [&](const std::string& value) { arguments.schemaPath = value; }},
            {"--set", "TEXT",
             "with --model, each time it is given: a tree text, such as \"(Info(USB(State 2)))\", applied over the "
             "analyzer's initial configuration",
             [&](const std::string& value) { arguments.settings.push_back(value); }},
            {"--announce", "NAME", "with --model: announces the analyzer by DNS-SD under that name",
             [&](const std::string& value) { arguments.announceName = value; }},
            {"--serial", "DEVICE",
             "with --model: acts as the analyzer on that device (the far end of a socat pair) instead of "
             "listening, and prints 0: ENQ every 250 ms until it reads ACK, then its configuration line, an "
             "acknowledgement to the new configuration and records at the RS232 rate; a restore of its RS232 "
             "outputs puts it back to ENQ",
             [&](const std::string& value) { options.serialPath = value; }},
            {"--log", "FILE", "every byte received is appended to FILE",
             [&](const std::string& value) { options.logPath = value; }},
            {"--fault", "NAME", "misbehaves as the named fault below",
             [&](const std::string& value) { options.fault = Known(FindNamed(FaultNames(), value), "fault", value); }},
            {"--fault-after", "MS",
             "the fault (and a --flood) starts MS after a connection is accepted; a serial silence that long "
             "after the acknowledgement",
             NumberInto(options.faultAfterMs, "--fault-after")},
            {"--fault-after-records", "N",
             "with --model: the fault starts only once the link is up and N records have followed: on TCP after "
             "the peer's line setting the output's rate (\"(Outputs(ENet(Freq ...\", a handshake's last); a "
             "serial silence after the acknowledgement",
             NumberInto(options.faultAfterRecords, "--fault-after-records")},
            {"--fault-connections", "N", "the fault hits only the first N connections (default: all)",
             NumberInto(options.faultConnections, "--fault-connections")},
            {"--idle-limit", "MS", "ends after MS without traffic or a connection (default 30000)",
             NumberInto(options.idleLimitMs, "--idle-limit")},
            {"--time-limit", "MS", "ends after MS in any case (default 120000)",
             NumberInto(options.timeLimitMs, "--time-limit")},
            {"--flood", "N",
             "an analyzer streams N records per second on a TCP connection whatever its output's rate, as fast "
             "as the peer takes them for N = 0",
             NumberInto(options.floodRate, "--flood")},
            {"--tube-progress", "STEPS",
             "an analyzer, after acknowledging \"(TubeUpdate(Name ...))\", plays the comma list STEPS: each "
             "number is sent as \"(TubeUpdate(Progress p))\", each \"quiet=MS\" is a pause of MS ms in which it "
             "sends nothing, records and answers included (answers follow the pause)",
             [&](const std::string& value) { options.tubeProgress = ParseTubeProgress(value); }},
            {"--flux-report", "FILE",
             "with --model: the analyzer answers \"(Fluxes(Report ...&requestId=ID))\" with \"(Fluxes(Report \" "
             "+ the file's JSON line whose \"requestId\" is ID + \"))\"",
             [&](const std::string& value) { arguments.fluxReportPath = value; }},
            {"--report-hold", "FILE",
             "a report answer is written only once FILE exists (the connection waits meanwhile)",
             [&](const std::string& value) { options.reportHoldPath = value; }},
        },
        HelpEntries(FaultNames())};
    // Finished reads every field of arguments, so the simulator is built only inside this lambda.
    return RunTool(commandLine, argc, argv, [&] {
        Simulator simulator(Finished(arguments));
        // Listen comes first because both the announcement and the printed line need the port;
        // with --serial it is 0.
        const int port = simulator.Listen();
        // Held for the whole lambda, so the announcement stays up while Run serves.
        std::unique_ptr<Announcer> announcer;
        if (!arguments.announceName.empty())
            announcer = std::make_unique<Announcer>(arguments.announceName, AnalyzerService, port,
                                                    std::map<std::string, std::string>{
                                                        {"model", arguments.model}, {"ver", arguments.version}});
        // Printed before Run, which blocks until a limit passes.
        Tell(std::to_string(port));
        simulator.Run();
    });
}
