/*
 * Tests the path a status-server reply takes: the reply text is split into key/value items,
 * judged, and turned into the status line. Text builds a reply string from a map. Line runs that
 * string through SplitStatusReply, JudgeStatusReply and StatusLineText, with a fresh failure count
 * each time. The tests cover splitting, the verdict for single bad values and for excused
 * combinations, the raw-storage key that counts only when the DS output is set, and the failure
 * count that StatusLineText carries across incomplete replies.
 */
#include "StatusServerReply.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Reply = std::map<std::string, std::string>;

// Every counted key of a KV-4410's complete reply, all good.
Reply GoodReply()
{
    // The reply has 23 entries; the keyCount checks below expect 22 counted keys with the DS
    // output unset.
    return {{"sonic_connection_state", "active"},
            {"stationd receiving sonic data", "true"},
            {"bm_last_aligner_log", "aligner GOOD 12"},
            {"bm_last_bm_run_log", "GOOD"},
            {"ptpd.service", "active"},
            {"stationd receiving gps data", "true"},
            {"stationd num sats", "7"},
            {"te_configured", "configured"},
            {"te_resolvable", "resolvable"},
            {"te_reachable", "reachable"},
            {"te_valid_key", "yes"},
            {"ds_enabled", "enabled"},
            {"ds_configured", "configured"},
            {"ds_resolvable", "resolvable"},
            {"ds_upload_attempted", "yes"},
            {"ds_upload_succeeded", "yes"},
            {"sonic_storage_within_limit", "true"},
            {"exports_storage_within_limit", "true"},
            {"delta", "1"},
            {"usb_mounted", "yes"},
            {"usb_writable", "yes"},
            {"gd23_db_size_ok", "ok"},
            {"mac_address", "00:11:22:33:44:55"}};
}

// Joins entries as key|value with backquotes between them, the form SplitStatusReply parses.
// std::map iterates in key order, so the reply comes out alphabetical, not in GoodReply's listed
// order.
std::string Text(const Reply& reply)
{
    std::string text;
    // The text.empty() test keeps a backquote off the front; a leading one would add an empty
    // first item.
    for (const auto& [key, value] : reply)
        text += (text.empty() ? "" : "`") + key + "|" + value;
    return text;
}

// failures starts at zero on every call, so each reply is judged without earlier incomplete
// replies counting.
std::string Line(const Reply& reply, bool dsOutputSet = false)
{
    int failures = 0;
    return StatusLineText(JudgeStatusReply(SplitStatusReply(Text(reply)), dsOutputSet), failures);
}

} // namespace

// Only the first bar splits, so "b|x|y" gives value "x|y". "plain" has no bar and serves as both
// key and value. The trailing backquote yields an empty fourth item.
TEST(StatusServerReply, SplitsAtBackquotesAndFirstBar)
{
    const auto items = SplitStatusReply("a|1`b|x|y`plain`");
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].key, "a");
    EXPECT_EQ(items[0].value, "1");
    EXPECT_EQ(items[1].value, "x|y");
    EXPECT_EQ(items[2].key, "plain");
    EXPECT_EQ(items[2].value, "plain");
    EXPECT_EQ(items[3].key, "");
    EXPECT_EQ(SplitStatusReply("").size(), 1u);
    // The string is built with an explicit length of 8 so it keeps its embedded NUL; one item
    // means the text after the NUL is not split further.
    EXPECT_EQ(SplitStatusReply(std::string("k|v\0`x|y", 8)).size(), 1u);
}

TEST(StatusServerReply, Verdicts)
{
    EXPECT_EQ(Line(GoodReply()), "OK");
    struct Case {
        const char* key;
        const char* value;
        const char* line;
    };
    // Each case overwrites one key of the good reply. "xxGOODxx" passes, so the aligner check is
    // not an exact match. Satellites fail at 2 and pass at 3 and 12, so the count compares as a
    // number: as text, "12" would sort below "3".
    const Case cases[] = {
        {"te_reachable", "unreachable", "Issue Detected\nReview System Diagnostics"},
        {"bm_last_aligner_log", "BAD", "Issue Detected\nReview System Diagnostics"},
        {"bm_last_aligner_log", "xxGOODxx", "OK"},
        {"stationd num sats", "2", "Issue Detected\nReview System Diagnostics"},
        {"stationd num sats", "3", "OK"},
        {"stationd num sats", "12", "OK"},
        {"ds_upload_succeeded", "no", "Issue Detected\nReview System Diagnostics"},
        {"delta", "25", "OK"},
        {"usb_writable", "no", "Issue Detected\nReview System Diagnostics"},
    };
    for (const Case& c : cases) {
        Reply reply = GoodReply();
        reply[c.key] = c.value;
        EXPECT_EQ(Line(reply), c.line) << c.key << "=" << c.value;
    }

    // An unreachable cloud is excused when te_configured is "off", and a failed upload when none
    // was attempted.
    Reply cloudOff = GoodReply();
    cloudOff["te_configured"] = "off";
    cloudOff["te_reachable"] = "unreachable";
    EXPECT_EQ(Line(cloudOff), "OK");
    Reply uploadNotTried = GoodReply();
    uploadNotTried["ds_upload_attempted"] = "no";
    uploadNotTried["ds_upload_succeeded"] = "no";
    EXPECT_EQ(Line(uploadNotTried), "OK");

    // The processing_bm_run key wins over usb_mounted "no", which alone would be an issue.
    Reply processing = GoodReply();
    processing["processing_bm_run"] = "x";
    processing["usb_mounted"] = "no";
    EXPECT_EQ(Line(processing), "Processing Brenmar Run");
}

// With the DS output set, a reply lacking co2_raw_storage_within_limit is an issue. Adding the key
// makes it OK and raises keyCount from 22 to 23.
TEST(StatusServerReply, RawStorageCountsForTheDsHeadOnly)
{
    EXPECT_EQ(Line(GoodReply(), true), "Issue Detected\nReview System Diagnostics");
    Reply withRaw = GoodReply();
    withRaw["co2_raw_storage_within_limit"] = "true";
    EXPECT_EQ(Line(withRaw, true), "OK");
    EXPECT_EQ(JudgeStatusReply(SplitStatusReply(Text(withRaw)), true).keyCount, 23);
    EXPECT_EQ(JudgeStatusReply(SplitStatusReply(Text(withRaw)), false).keyCount, 22);
}

// The same partial judgement gives "Assessing..." twice, then "Cannot Contact Status Server". A
// complete reply gives "OK" and resets failures to 0.
TEST(StatusServerReply, IncompleteRepliesAssessTwiceThenGiveUpUntilAComplete)
{
    const StatusReplyJudgement partial = JudgeStatusReply(SplitStatusReply("sonic_connection_state|active"), false);
    int failures = 0;
    EXPECT_EQ(StatusLineText(partial, failures), "Assessing...");
    EXPECT_EQ(StatusLineText(partial, failures), "Assessing...");
    EXPECT_EQ(StatusLineText(partial, failures), "Cannot Contact Status Server");
    EXPECT_EQ(StatusLineText(partial, failures), "Cannot Contact Status Server");
    EXPECT_EQ(StatusLineText(JudgeStatusReply(SplitStatusReply(Text(GoodReply())), false), failures), "OK");
    EXPECT_EQ(failures, 0);
    // The judgement also copies the MAC address and sonic state out of the reply.
    const StatusReplyJudgement copied = JudgeStatusReply(SplitStatusReply(Text(GoodReply())), false);
    EXPECT_EQ(copied.macAddress, "00:11:22:33:44:55");
    EXPECT_EQ(copied.sonicConnectionState, "active");
}

