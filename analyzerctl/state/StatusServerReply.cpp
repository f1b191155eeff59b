/*
 * Turns a status-server reply into a verdict and a status line. SplitStatusReply cuts the text
 * into key-value items. JudgeStatusReply counts the known keys and combines their checks into one
 * ok flag. StatusLineText chooses the line, using a failure count that the caller keeps between
 * replies. ReadCloudEnableReply separately reads a single cloud_enabled reply.
 */
#include "StatusServerReply.h"

const char* const StatusLineOk = "OK";
const char* const StatusLineIssue = "Issue Detected\nReview System Diagnostics";
const char* const StatusLineProcessing = "Processing Brenmar Run";
const char* const StatusLineAssessing = "Assessing...";
const char* const StatusLineNoServer = "Cannot Contact Status Server";

namespace {

// The counted keys are the 18 table keys plus sonic_connection_state, stationd receiving sonic
// data, stationd num sats and delta, 22 in all. With the DS output set,
// co2_raw_storage_within_limit makes 23 possible, and a repeated key counts each time.
constexpr int CompleteKeyCount = 22;

struct Flags {
    bool sonicActive = false, sonicData = false, alignerGood = false, runGood = false, ptp = false, gps = false,
         satellites = false;
    bool cloudConfigured = false, cloudResolvable = false, cloudReachable = false, cloudKey = false;
    bool uploadEnabled = false, uploadConfigured = false, uploadResolvable = false, uploadAttempted = false,
         uploadSucceeded = false;
    bool sonicStorage = false, rawStorage = false, exportsStorage = false;
    bool usbMounted = false, usbWritable = false, database = false;
};

// One table row names the flag that key sets. The flag is true when the value equals good, or,
// with contains, when the value merely includes good.
struct FlagKey {
    const char* key;
    bool Flags::*flag;
    const char* good;
    bool contains;
};

const FlagKey FlagKeys[] = {
    {"bm_last_aligner_log", &Flags::alignerGood, "GOOD", true},
    {"bm_last_bm_run_log", &Flags::runGood, "GOOD", true},
    {"ptpd.service", &Flags::ptp, "active", false},
    {"stationd receiving gps data", &Flags::gps, "true", false},
    {"te_configured", &Flags::cloudConfigured, "configured", false},
    {"te_resolvable", &Flags::cloudResolvable, "resolvable", false},
    {"te_reachable", &Flags::cloudReachable, "reachable", false},
    {"te_valid_key", &Flags::cloudKey, "yes", false},
    {"ds_enabled", &Flags::uploadEnabled, "enabled", false},
    {"ds_configured", &Flags::uploadConfigured, "configured", false},
    {"ds_resolvable", &Flags::uploadResolvable, "resolvable", false},
    {"ds_upload_attempted", &Flags::uploadAttempted, "yes", false},
    {"ds_upload_succeeded", &Flags::uploadSucceeded, "yes", false},
    {"sonic_storage_within_limit", &Flags::sonicStorage, "true", false},
    {"exports_storage_within_limit", &Flags::exportsStorage, "true", false},
    {"usb_mounted", &Flags::usbMounted, "yes", false},
    {"usb_writable", &Flags::usbWritable, "yes", false},
    {"gd23_db_size_ok", &Flags::database, "ok", false},
};

} // namespace

std::vector<StatusItem> SplitStatusReply(const std::string& text)
{
    // Everything from the first NUL on is dropped, and the rest is split on backquotes. "a|1`b"
    // gives {a, 1} and {b, b}, and an empty reply gives one empty item.
    const std::string reply = text.substr(0, text.find('\0'));
    std::vector<StatusItem> items;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = reply.find('`', start);
        const std::string item = reply.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::size_t bar = item.find('|');
        if (bar == std::string::npos)
            items.push_back({item, item});
        else
            items.push_back({item.substr(0, bar), item.substr(bar + 1)});
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return items;
}

StatusReplyJudgement JudgeStatusReply(const std::vector<StatusItem>& items, bool dsOutputSet)
{
    StatusReplyJudgement judgement;
    Flags flags;
    for (const StatusItem& item : items) {
        const std::string& key = item.key;
        const std::string& value = item.value;
        if (key == "sonic_connection_state") {
            ++judgement.keyCount;
            judgement.hasSonicConnectionState = true;
            judgement.sonicConnectionState = value;
            flags.sonicActive = value == "active";
        } else if (key == "stationd receiving sonic data") {
            ++judgement.keyCount;
            judgement.hasReceivingSonicData = true;
            judgement.receivingSonicData = value;
            flags.sonicData = value == "true";
        } else if (key == "stationd num sats") {
            ++judgement.keyCount;
            // Any value other than exactly "0", "1" or "2" passes, including an empty or
            // non-numeric one.
            flags.satellites = value != "0" && value != "1" && value != "2";
        } else if (key == "processing_bm_run") {
            // This key is neither counted nor checked; its presence alone marks processing,
            // whatever its value.
            judgement.processing = true;
        } else if (key == "co2_raw_storage_within_limit") {
            if (dsOutputSet) {
                ++judgement.keyCount;
                flags.rawStorage = value == "true";
            }
        } else if (key == "delta") {
            // delta only counts toward completeness.
            ++judgement.keyCount;
        } else if (key == "mac_address") {
            judgement.hasMacAddress = true;
            judgement.macAddress = value;
        } else {
            for (const FlagKey& flagKey : FlagKeys) {
                if (key != flagKey.key)
                    continue;
                ++judgement.keyCount;
                flags.*flagKey.flag =
                    flagKey.contains ? value.find(flagKey.good) != std::string::npos : value == flagKey.good;
            }
        }
    }
    bool ok = flags.sonicActive && flags.sonicData && flags.alignerGood && flags.runGood && flags.ptp && flags.gps &&
              flags.satellites;
    // The cloud and upload checks apply only when those features report themselves configured or
    // enabled. A missing key leaves its flag false, so an absent te_configured skips the cloud
    // checks.
    if (flags.cloudConfigured)
        ok = ok && flags.cloudResolvable && flags.cloudReachable && flags.cloudKey;
    if (flags.uploadEnabled) {
        ok = ok && flags.uploadConfigured && flags.uploadResolvable;
        if (flags.uploadAttempted)
            ok = ok && flags.uploadSucceeded;
    }
    // Raw storage is checked only with the DS output set, matching how that key is counted above.
    ok = ok && flags.sonicStorage && flags.exportsStorage && (!dsOutputSet || flags.rawStorage);
    judgement.ok = ok && flags.usbMounted && flags.usbWritable && flags.database;
    return judgement;
}

std::string StatusLineText(const StatusReplyJudgement& judgement, int& failureCount)
{
    // A processing reply returns here and leaves the failure count unchanged.
    if (judgement.processing)
        return StatusLineProcessing;
    // A complete reply resets the failure count, and each incomplete one adds one. Counts 1 and 2
    // show the assessing line; the third incomplete reply in a row shows the no-server line.
    if (judgement.keyCount >= CompleteKeyCount) {
        failureCount = 0;
        return judgement.ok ? StatusLineOk : StatusLineIssue;
    }
    ++failureCount;
    return failureCount >= 3 ? StatusLineNoServer : StatusLineAssessing;
}

CloudEnableAnswer ReadCloudEnableReply(const std::string& reply)
{
    // The text before the first bar must be exactly cloud_enabled. The answer is true when "true"
    // occurs anywhere after the bar.
    const std::size_t bar = reply.find('|');
    if (bar == std::string::npos || reply.compare(0, bar, "cloud_enabled") != 0)
        return {};
    return {true, reply.find("true", bar + 1) != std::string::npos};
}
