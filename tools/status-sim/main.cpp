/*
 * Turns command-line options into a StatusServerOptions and runs a simulated status server with
 * them. Each ToolCommandLine handler writes one field of options. RunTool then calls the lambda,
 * which builds the server, prints the port from Listen and serves until a limit passes. By default
 * "status" is answered with GoodReply. --status replaces that with the lines of a file read by
 * ReadLines.
 */
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "StatusServer.h"
#include "ToolCommandLine.h"

namespace {

// The help text for the tool; the fault names are added after it by HelpEntries.
const char* const About =
    "Acts as a flux computer's status server. Prints the port on its first line, then \"accepted C\" for each "
    "connection and \"replied C\" for each reply sent on connection C (numbered from 1). Serves several "
    "connections at once; requests are lines ending in LF. \"status\" is answered with the --status replies, "
    "\"orvan_cloud_provision\", \"orvan_cloud_enable\" and \"orvan_cloud_disable\" with the --provision, "
    "--enable and --disable texts; other lines get no reply. Ends once a limit passes, or on SIGTERM.\n";

// Every key of a status reply with a healthy unit's value (none of the keys
// whose presence alone tells a run or a reset in progress).
const char* const GoodReply =
    "sonic_connection_state|active`stationd receiving sonic data|true`gps version|GPS 2.1`"
    "bm_last_run_created|2026-06-01 10:30`bm_last_aligner_log|GOOD`bm_last_aligner_log_content|aligned: GOOD`"
    "bm_last_bm_run_log|GOOD`bm_last_bm_run_log_content|run: GOOD`bm_last_bm_good_run|2026-06-01 10:00`"
    "bm_last_bm_run_copied_to_usb|2026-06-01 10:00`bm_last_bm_run_name|run_20260601_1000`"
    "ptpd_slave.service|inactive`systemd_timesync.service|inactive`ptpd.service|active`"
    "stationd receiving gps data|true`stationd num sats|9`cloud_provisioned|true`cloud_enabled|true`"
    "cloud_device_key|GD-SIM-KEY`te_configured|configured`te_resolvable|resolvable`te_reachable|reachable`"
    "te_valid_key|yes`ds_enabled|enabled`ds_configured|configured`ds_resolvable|resolvable`ds_upload_attempted|yes`"
    "ds_upload_succeeded|yes`sonic_storage_within_limit|true`co2_raw_storage_within_limit|true`"
    "exports_storage_within_limit|true`qgx_epoch_time|1780309800`delta|0`mac_address|00:11:22:33:44:55`"
    "usb_mounted|yes`usb_writable|yes`gd23_db_size_ok|ok";

// The file's lines without their LF.
std::vector<std::string> ReadLines(const std::string& path)
{
    // Opened in binary mode so no newline translation happens, so a line ending in CRLF keeps its
    // CR, and that CR becomes part of the reply sent.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::vector<std::string> lines;
    // getline drops each LF. A last line with no LF is still kept, and a final LF adds no empty
    // line after it. Empty lines in the middle stay as empty replies, so for "a\n\nb\n" the
    // replies are "a", "" and "b".
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // An empty file would leave no reply for "status" to repeat, so it is refused.
    if (lines.empty())
        throw std::runtime_error("no lines in " + path);
    return lines;
}

} // namespace

int main(int argc, char** argv)
{
    StatusServerOptions options;
    // A single entry is also the last one, so every "status" request gets this same reply unless
    // --status replaces the list.
    options.statusReplies = {GoodReply};
    const ToolCommandLine commandLine{
        "status-server-sim",
        About,
        {
            {"--address", "A", "the IPv4 address it listens on (default 127.0.0.1)",
             [&](const std::string& value) { options.address = value; }},
            {"--port", "N", "the port it listens on (default 0: any free port)",
             [&](const std::string& value) { options.port = ToPort(value); }},
            {"--status", "FILE",
             "\"status\" is answered with the file's lines in turn, the last one repeating, each sent as it "
             "stands without its LF; by default with a reply holding every key a healthy unit reports",
             [&](const std::string& value) { options.statusReplies = ReadLines(value); }},
            {"--provision", "TEXT", "the answer to \"orvan_cloud_provision\"; without it, none",
             [&](const std::string& value) { options.provisionReply = value; }},
            {"--enable", "TEXT", "the answer to \"orvan_cloud_enable\"; without it, none",
             [&](const std::string& value) { options.enableReply = value; }},
            {"--disable", "TEXT", "the answer to \"orvan_cloud_disable\"; without it, none",
             [&](const std::string& value) { options.disableReply = value; }},
            {"--delay", "MS", "each reply waits MS after its request",
             NumberInto(options.delayMs, "--delay")},
            {"--log", "FILE", "each line received is appended to FILE as \"C line\"",
             [&](const std::string& value) { options.logPath = value; }},
            {"--fault", "NAME", "misbehaves as the named fault below",
             [&](const std::string& value) {
                 // The name is looked up in StatusFaultNames, the same list HelpEntries shows in
                 // the help, and Known handles a name that is not found.
                 options.fault = Known(FindNamed(StatusFaultNames(), value), "fault", value);
             }},
            {"--fault-after", "N", "the fault acts on every reply after the first N (default 0)",
             NumberInto(options.faultAfter, "--fault-after")},
            {"--idle-limit", "MS", "ends after MS without a connection, a line or a reply (default 60000)",
             NumberInto(options.idleLimitMs, "--idle-limit")},
            {"--time-limit", "MS", "ends after MS in any case (default 300000)",
             NumberInto(options.timeLimitMs, "--time-limit")},
        },
        HelpEntries(StatusFaultNames())};
    return RunTool(commandLine, argc, argv, [&] {
        // options is moved into the server here and is not read again after this line.
        StatusServer server(std::move(options));
        // The port is the first line printed, before any "accepted" line. With the default port 0
        // it is the only way a caller learns which port Listen got.
        Tell(std::to_string(server.Listen()));
        // Returns only once the idle or time limit has passed.
        server.Run();
    });
}
