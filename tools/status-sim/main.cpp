#include <csignal>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "StatusServer.h"
#include "ToolOptions.h"

namespace {

const char* const Usage =
    "usage: status-server-sim [--address A] [--port N] [--status FILE] [--provision TEXT]\n"
    "                         [--enable TEXT] [--disable TEXT] [--delay MS] [--log FILE]\n"
    "                         [--fault NAME] [--fault-after N] [--idle-limit MS] [--time-limit MS]\n"
    "Acts as a flux computer's status server on the IPv4 address A (default 127.0.0.1)\n"
    "and port N (default 0: any free port). Prints the port on its first line, then\n"
    "\"accepted C\" for each connection and \"replied C\" for each reply sent on\n"
    "connection C (numbered from 1). Serves several connections at once; requests\n"
    "are lines ending in LF. Each line received goes to the --log file as \"C line\".\n"
    "\"status\" is answered with the lines of the --status file in turn, the last one\n"
    "repeating (each line sent as it stands, without its LF); by default with a\n"
    "reply holding every key a healthy unit reports.\n"
    "\"orvan_cloud_provision\", \"orvan_cloud_enable\" and\n"
    "\"orvan_cloud_disable\" are answered with the --provision, --enable and --disable\n"
    "texts, and not at all without them. Other lines get no reply. Each reply waits\n"
    "--delay MS after its request.\n"
    "Faults, acting on every reply after the first --fault-after N (default 0):\n"
    "none, no-reply, partial (only the reply's first three items), processing (the\n"
    "item \"processing_bm_run|true\" added), oversized (an item added that pads the\n"
    "reply to 10000 bytes), close (the connection closed instead of the reply), reset\n"
    "(the connection reset instead), no-bar (every \"|\" taken out of the reply).\n"
    "Ends after --idle-limit MS (default 60000) without a connection, a line or a\n"
    "reply, after --time-limit MS (default 300000) in any case, or on SIGTERM.\n";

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
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    if (lines.empty())
        throw std::runtime_error("no lines in " + path);
    return lines;
}

StatusServerOptions ParseArguments(int argc, char** argv)
{
    StatusServerOptions options;
    options.statusReplies = {GoodReply};
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            throw std::runtime_error("missing value for " + option);
        const std::string value = argv[++i];
        if (option == "--address") {
            options.address = value;
        } else if (option == "--port") {
            options.port = ToPort(value);
        } else if (option == "--status") {
            options.statusReplies = ReadLines(value);
        } else if (option == "--provision") {
            options.provisionReply = value;
        } else if (option == "--enable") {
            options.enableReply = value;
        } else if (option == "--disable") {
            options.disableReply = value;
        } else if (option == "--delay") {
            options.delayMs = ToInt(value, "--delay");
        } else if (option == "--log") {
            options.logPath = value;
        } else if (option == "--fault") {
            options.fault = Known(ParseStatusFault(value), "fault", value);
        } else if (option == "--fault-after") {
            options.faultAfter = ToInt(value, "--fault-after");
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
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs(Usage, stdout);
        return 0;
    }
    try {
        StatusServer server(ParseArguments(argc, argv));
        std::printf("%d\n", server.Listen());
        std::fflush(stdout);
        server.Run();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "status-server-sim: %s\n%s", e.what(), Usage);
        return 2;
    }
}
