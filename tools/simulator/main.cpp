#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Analyzer.h"
#include "Announcer.h"
#include "Simulator.h"
#include "ToolOptions.h"

namespace {

const char* const Usage =
    "usage: instrument-sim [--port N] [--script FILE | --model NAME [--version TEXT] [--schema FILE]\n"
    "                      [--set TEXT]... [--announce NAME | --serial DEVICE]] [--log FILE]\n"
    "                      [--fault NAME] [--fault-after MS] [--fault-connections N] [--idle-limit MS]\n"
    "                      [--time-limit MS] [--flood N] [--tube-progress STEPS] [--flux-report FILE]\n"
    "                      [--report-delay MS]\n"
    "Prints the port it listens on, then serves connections on 127.0.0.1 and ::1.\n"
    "With --model it acts as that analyzer (KV-4410, KV-4410RS, KV-4420A, KV-4420RS,\n"
    "KV-4420DS) and, with --announce, announces itself by DNS-SD under that name.\n"
    "Each --set TEXT is a tree text, such as \"(Info(USB(State 2)))\", applied over the\n"
    "analyzer's initial configuration. Query replies end with \"(Ack(Received TRUE))\".\n"
    "A device-list refresh such as \"(MeteoDevices(DevList Refresh)\" keeps the list.\n"
    "Its network holds the flux computer GD-SIM (127.0.0.1, version 2.3.0), none\n"
    "chosen; choosing it brings its status (model GD2, serial number GD-SIM).\n"
    "It starts healthy: network type dhcp; records carry DiagVal 4080 (8176 for a\n"
    "KV-4410: 0x1000 marks its head), DiagVal2 1 and DiagBits 0.\n"
    "Its inputs start as temperature Measured, pressure UserEntered 98.6, Aux U m/s\n"
    "and Aux2 to Aux4 Other Volts, each with slope 1 and offset 0.\n"
    "With --serial it acts as the analyzer on that device (the far end of a socat\n"
    "pair) instead of listening, and prints 0: ENQ every 250 ms until it reads ACK,\n"
    "then its configuration line, an acknowledgement to the new configuration and\n"
    "records at the RS232 rate; a restore of its RS232 outputs puts it back to ENQ.\n"
    "With --flux-report FILE an analyzer answers \"(Fluxes(Report ...&requestId=ID))\"\n"
    "with \"(Fluxes(Report \" + the file's JSON line whose \"requestId\" is ID + \"))\";\n"
    "--report-delay MS writes that answer MS later (the connection waits meanwhile).\n"
    "Faults: none, split-lines, silence, close, error-replies, ack-false (commands\n"
    "acknowledged with \"(Ack(Received FALSE))\"), report-syntax (a report answer\n"
    "loses its first \":\"), report-other-id (a report answer's requestId reads\n"
    "\"other_req\"), foreign (answers the first line with \"HTTP/1.1 400 Bad\n"
    "Request\" and closes; on a serial line sends that in place of ENQ and ends),\n"
    "bad-diag (records report every diagnostic bit bad: DiagVal keeps only the\n"
    "KV-4410 head bit 0x1000, DiagVal2 0, DiagBits 65535); on a serial line also\n"
    "no-config (no line after the ACK), no-out (lines without \"(Out\"), error-once\n"
    "(the first configuration gets an error record), no-ack. With --fault-after, a\n"
    "serial silence starts that long after the acknowledgement.\n"
    "With --flood N an analyzer streams N records per second on a TCP connection\n"
    "whatever its output's rate, as fast as the peer takes them for N = 0; with\n"
    "--fault-after, from that long after the connection on.\n"
    "While its Outputs/WaveData is TRUE, each record is followed by a WaveData line of\n"
    "128 blank-separated counts.\n"
    "With --tube-progress STEPS an analyzer, after acknowledging \"(TubeUpdate(Name ...))\",\n"
    "plays the comma list STEPS: each number is sent as \"(TubeUpdate(Progress p))\",\n"
    "each \"quiet=MS\" is a pause of MS ms in which it sends nothing, records and\n"
    "answers included (answers follow the pause).\n";

const char* const AnalyzerService = "_orvan-kv4410._tcp";

struct Arguments {
    SimulatorOptions options;
    std::string model;
    std::string version = "8.9.5";
    std::string schemaPath;
    std::string announceName;
    std::vector<std::string> settings;
    std::string fluxReportPath;
};

// The non-empty lines of a file.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::istringstream text(ReadFile(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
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
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "./";
    const std::string text(path, static_cast<std::size_t>(n));
    return text.substr(0, text.rfind('/') + 1);
}

Arguments ParseArguments(int argc, char** argv)
{
    Arguments arguments;
    SimulatorOptions& options = arguments.options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            throw std::runtime_error("missing value for " + option);
        const std::string value = argv[++i];
        if (option == "--port") {
            options.port = ToPort(value);
        } else if (option == "--script") {
            options.script = Script::Parse(ReadFile(value));
        } else if (option == "--log") {
            options.logPath = value;
        } else if (option == "--fault") {
            options.fault = Known(ParseFault(value), "fault", value);
        } else if (option == "--fault-after") {
            options.faultAfterMs = ToInt(value, "--fault-after");
        } else if (option == "--fault-connections") {
            options.faultConnections = ToInt(value, "--fault-connections");
        } else if (option == "--model") {
            if (!Analyzer::IsKnownModel(value))
                throw std::runtime_error("unknown model: " + value);
            arguments.model = value;
        } else if (option == "--version") {
            arguments.version = value;
        } else if (option == "--schema") {
            arguments.schemaPath = value;
        } else if (option == "--set") {
            arguments.settings.push_back(value);
        } else if (option == "--serial") {
            options.serialPath = value;
        } else if (option == "--announce") {
            arguments.announceName = value;
        } else if (option == "--idle-limit") {
            options.idleLimitMs = ToInt(value, "--idle-limit");
        } else if (option == "--time-limit") {
            options.timeLimitMs = ToInt(value, "--time-limit");
        } else if (option == "--tube-progress") {
            options.tubeProgress = ParseTubeProgress(value);
        } else if (option == "--flood") {
            options.floodRate = ToInt(value, "--flood");
        } else if (option == "--flux-report") {
            arguments.fluxReportPath = value;
        } else if (option == "--report-delay") {
            options.reportDelayMs = ToInt(value, "--report-delay");
        } else {
            throw std::runtime_error("unknown option: " + option);
        }
    }
    if (!arguments.model.empty()) {
        const std::string schema = ReadFile(arguments.schemaPath.empty() ? ExeDir() + "4410tree.dtd" : arguments.schemaPath);
        options.analyzer = std::make_shared<Analyzer>(arguments.model, arguments.version, schema, arguments.settings);
        if (!arguments.fluxReportPath.empty())
            options.analyzer->SetFluxReports(ReadLines(arguments.fluxReportPath));
    } else if (!arguments.announceName.empty() || !options.serialPath.empty() || !arguments.settings.empty() ||
               !arguments.fluxReportPath.empty()) {
        throw std::runtime_error("--announce, --serial, --set and --flux-report need --model");
    }
    return arguments;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs(Usage, stdout);
        return 0;
    }
    try {
        const Arguments arguments = ParseArguments(argc, argv);
        Simulator simulator(arguments.options);
        const int port = simulator.Listen();
        std::unique_ptr<Announcer> announcer;
        if (!arguments.announceName.empty())
            announcer = std::make_unique<Announcer>(arguments.announceName, AnalyzerService, port,
                                                    std::map<std::string, std::string>{
                                                        {"model", arguments.model}, {"ver", arguments.version}});
        std::printf("%d\n", port);
        std::fflush(stdout);
        simulator.Run();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "instrument-sim: %s\n%s", e.what(), Usage);
        return 2;
    }
}
