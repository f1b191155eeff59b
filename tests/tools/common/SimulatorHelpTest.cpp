/*
 * Runs each built simulator tool through the shell and checks what it prints. For --help, every
 * option and fault name must stand on a line of its own; for an unknown fault, the tool must exit
 * with 2, printing the error first and the usage right after it. RunTool collects the output and
 * exit status that both tests compare.
 */
#include "Fault.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// exitCode stays -1 when the pipe cannot be opened or the tool did not exit normally, for example
// when a signal ended it.
struct ToolRun {
    std::string output;
    int exitCode = -1;
};

// The tool's stdout (with stderr after it) and exit code.
ToolRun RunTool(const std::string& tool, const std::string& arguments)
{
    const std::string command = std::string(KV_BINARY_DIR) + "/bin/" + tool + " " + arguments + " 2>&1";
    ToolRun run;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    // Reads until fread returns 0, so output longer than one 4096-byte buffer is kept whole.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

TEST(SimulatorHelp, ListsEveryOptionAndNamedFault)
{
    const struct {
        const char* tool;
        std::vector<std::string> entries;
    } tools[] = {
        {"instrument-sim",
         {"--port N", "--script FILE", "--model NAME", "--version TEXT", "--schema FILE", "--set TEXT",
          "--announce NAME", "--serial DEVICE", "--log FILE", "--fault NAME", "--fault-after MS",
          "--fault-after-records N", "--fault-connections N", "--idle-limit MS", "--time-limit MS", "--flood N",
          "--tube-progress STEPS", "--flux-report FILE", "--report-hold FILE"}},
        {"status-server-sim",
         {"--address A", "--port N", "--status FILE", "--provision TEXT", "--enable TEXT", "--disable TEXT",
          "--delay MS", "--log FILE", "--fault NAME", "--fault-after N", "--idle-limit MS", "--time-limit MS",
          "none", "no-reply", "partial", "processing", "oversized", "close", "reset", "no-bar"}},
    };
    for (const auto& one : tools) {
        SCOPED_TRACE(one.tool);
        std::vector<std::string> entries = one.entries;
        // Only instrument-sim takes its faults from FaultNames(), so a fault added there is
        // checked with no change here; status-server-sim's faults are listed by hand above.
        if (std::string(one.tool) == "instrument-sim") {
            for (const NamedValue<Fault>& fault : FaultNames())
                entries.push_back(fault.name);
        }
        const ToolRun run = RunTool(one.tool, "--help");
        EXPECT_EQ(run.exitCode, 0);
        // The entry must fill a whole line indented by two spaces, so "--fault-after" is not
        // matched inside "--fault-after-records".
        for (const std::string& entry : entries)
            EXPECT_NE(run.output.find("\n  " + entry + "\n"), std::string::npos) << entry << " in\n" << run.output;
    }
}

TEST(SimulatorHelp, BadCommandLineEndsWithTheMessageAndTheUsage)
{
    for (const char* tool : {"instrument-sim", "status-server-sim"}) {
        SCOPED_TRACE(tool);
        const ToolRun run = RunTool(tool, "--fault grumpy");
        EXPECT_EQ(run.exitCode, 2);
        // rfind at position 0 tests for a prefix: it returns 0 only when the output begins with
        // the message and then the usage line.
        EXPECT_EQ(run.output.rfind(std::string(tool) + ": unknown fault: grumpy\nusage: " + tool, 0), 0u) << run.output;
    }
}
