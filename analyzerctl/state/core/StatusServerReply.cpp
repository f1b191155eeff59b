/*
 * Turns a status server's raw reply into the status panel's line. SplitStatusReply cuts the text
 * into key/value items. JudgeStatusReply looks each key up in the key table, counts the keys that
 * make a reply complete and folds their good or bad values into one ok verdict. StatusLineText
 * then picks the panel text from that verdict and from a count, kept by the caller, of incomplete
 * replies in a row. ReadCloudEnableReply handles the separate single-key reply of the cloud
 * switch.
 */
#include "StatusServerReply.h"

#include "StatusKeys.h"

const char* const StatusLineOk = "OK";
const char* const StatusLineIssue = "Issue Detected\nReview System Diagnostics";
const char* const StatusLineProcessing = "Processing Brenmar Run";
const char* const StatusLineAssessing = "Assessing...";
const char* const StatusLineNoServer = "Cannot Contact Status Server";

namespace {

// A reply with fewer counted keys than this is treated as incomplete, whatever its values.
constexpr int CompleteKeyCount = 22;

// One good or bad flag per checked key; a key missing from the reply leaves its flag false, which
// fails the verdict wherever that flag is required.
struct Flags {
    bool sonicActive = false, sonicData = false, alignerGood = false, runGood = false, ptp = false, gps = false,
         satellites = false;
    bool cloudConfigured = false, cloudResolvable = false, cloudReachable = false, cloudKey = false;
    bool uploadEnabled = false, uploadConfigured = false, uploadResolvable = false, uploadAttempted = false,
         uploadSucceeded = false;
    bool sonicStorage = false, rawStorage = false, exportsStorage = false;
    bool usbMounted = false, usbWritable = false, database = false;
};

struct FlagKey {
    StatusKey key;
    bool Flags::*flag;
};

// Keys whose only effect is to be counted and to set one flag; the default case searches this
// table in order.
const FlagKey FlagKeys[] = {
    {StatusKey::AlignerLog, &Flags::alignerGood},
    {StatusKey::RunLog, &Flags::runGood},
    {StatusKey::PtpService, &Flags::ptp},
    {StatusKey::ReceivingGpsData, &Flags::gps},
    {StatusKey::TessaroConfigured, &Flags::cloudConfigured},
    {StatusKey::TessaroResolvable, &Flags::cloudResolvable},
    {StatusKey::TessaroReachable, &Flags::cloudReachable},
    {StatusKey::TessaroValidKey, &Flags::cloudKey},
    {StatusKey::RepositoryEnabled, &Flags::uploadEnabled},
    {StatusKey::RepositoryConfigured, &Flags::uploadConfigured},
    {StatusKey::RepositoryResolvable, &Flags::uploadResolvable},
    {StatusKey::UploadAttempted, &Flags::uploadAttempted},
    {StatusKey::UploadSucceeded, &Flags::uploadSucceeded},
    {StatusKey::SonicStorage, &Flags::sonicStorage},
    {StatusKey::ExportsStorage, &Flags::exportsStorage},
    {StatusKey::UsbMounted, &Flags::usbMounted},
    {StatusKey::UsbWritable, &Flags::usbWritable},
    {StatusKey::DatabaseSize, &Flags::database},
};

} // namespace

std::vector<StatusItem> SplitStatusReply(const std::string& text)
{
    // Anything from the first NUL on is dropped. Example: "a|1`b|2`c" gives {a,1}, {b,2}, {c,c}.
    const std::string reply = text.substr(0, text.find('\0'));
    std::vector<StatusItem> items;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = reply.find('`', start);
        // For the last item end is npos, so the substring runs to the end of the reply.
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
        const StatusKeyRow* row = FindStatusKey(item.key);
        // Unknown keys and keys the status panel does not read are neither counted nor judged.
        if (!row || !(row->readers & StatusPanelReads))
            continue;
        const std::string& value = item.value;
        // A key that appears twice in the reply is counted twice, and its later value wins.
        switch (row->id) {
        case StatusKey::SonicConnectionState:
            ++judgement.keyCount;
            judgement.hasSonicConnectionState = true;
            judgement.sonicConnectionState = value;
            flags.sonicActive = StatusValueGood(row->id, value);
            break;
        case StatusKey::ReceivingSonicData:
            ++judgement.keyCount;
            judgement.hasReceivingSonicData = true;
            judgement.receivingSonicData = value;
            flags.sonicData = StatusValueGood(row->id, value);
            break;
        case StatusKey::SatelliteCount:
            ++judgement.keyCount;
            flags.satellites = StatusValueGood(row->id, value);
            break;
        // The processing key is not counted; its presence alone makes StatusLineText show the
        // processing line.
        case StatusKey::ProcessingRun:
            judgement.processing = true;
            break;
        case StatusKey::RawStorage:
            // Raw storage is counted and judged only when dsOutputSet is true; otherwise its value
            // is ignored.
            if (dsOutputSet) {
                ++judgement.keyCount;
                flags.rawStorage = StatusValueGood(row->id, value);
            }
            break;
        // Clock delta counts toward completeness, but no flag depends on its value.
        case StatusKey::ClockDelta:
            ++judgement.keyCount;
            break;
        case StatusKey::MacAddress:
            judgement.hasMacAddress = true;
            judgement.macAddress = value;
            break;
        default:
            for (const FlagKey& flagKey : FlagKeys) {
                if (row->id != flagKey.key)
                    continue;
                ++judgement.keyCount;
                flags.*flagKey.flag = StatusValueGood(row->id, value);
            }
        }
    }
    bool ok = flags.sonicActive && flags.sonicData && flags.alignerGood && flags.runGood && flags.ptp && flags.gps &&
              flags.satellites;
    // The cloud checks apply only when cloud is configured, and upload success only when an upload
    // is enabled and was attempted.
    if (flags.cloudConfigured)
        ok = ok && flags.cloudResolvable && flags.cloudReachable && flags.cloudKey;
    if (flags.uploadEnabled) {
        ok = ok && flags.uploadConfigured && flags.uploadResolvable;
        if (flags.uploadAttempted)
            ok = ok && flags.uploadSucceeded;
    }
    ok = ok && flags.sonicStorage && flags.exportsStorage && (!dsOutputSet || flags.rawStorage);
    judgement.ok = ok && flags.usbMounted && flags.usbWritable && flags.database;
    return judgement;
}

std::string StatusLineText(const StatusReplyJudgement& judgement, int& failureCount)
{
    if (judgement.processing)
        return StatusLineProcessing;
    // Example: with failureCount 2, an incomplete reply raises it to 3 and gives the no-server
    // line, and the next complete reply resets it to 0. A processing reply leaves the count
    // unchanged.
    if (judgement.keyCount >= CompleteKeyCount) {
        failureCount = 0;
        return judgement.ok ? StatusLineOk : StatusLineIssue;
    }
    ++failureCount;
    return failureCount >= 3 ? StatusLineNoServer : StatusLineAssessing;
}

CloudEnableAnswer ReadCloudEnableReply(const std::string& reply)
{
    const std::size_t bar = reply.find('|');
    // A reply without "|", or whose text before it is another key, gives {false, false}.
    if (bar == std::string::npos || reply.compare(0, bar, StatusKeyText(StatusKey::CloudEnabled)) != 0)
        return {};
    return {true, StatusValueGood(StatusKey::CloudEnabled, reply.substr(bar + 1))};
}
