/*
 * Checks firmware version parsing, the version cut-off for a status server, and the reading of a
 * cloud_enabled reply.
 */
#include "FluxDeviceList.h"
#include "StatusServerReply.h"

#include <gtest/gtest.h>

TEST(FluxDeviceList, VersionRule)
{
    // Two parts repeat the minor as the patch (2.3 is 2.3.3), and one part fills all three (7 is
    // 7.7.7). Surrounding junk is skipped, and four parts keep the last one as the patch. A status
    // server needs 2.2.53 or later.
    const struct {
        const char* text;
        long major, minor, patch;
        bool server;
    } cases[] = {
        {"2.2.53", 2, 2, 53, true},  {"2.2.52", 2, 2, 52, false}, {"2.10.0", 2, 10, 0, true},
        {"3.0", 3, 0, 0, true},      {"1.9.99", 1, 9, 99, false}, {"2.3", 2, 3, 3, true},
        {"", 0, 0, 0, false},        {"7", 7, 7, 7, true},        {" +2.2.60x", 2, 2, 60, true},
        {"2.1.9.99", 2, 1, 99, false},
    };
    for (const auto& c : cases) {
        const FluxVersion version = ReadFluxVersion(c.text);
        EXPECT_EQ(version.major, c.major) << c.text;
        EXPECT_EQ(version.minor, c.minor) << c.text;
        EXPECT_EQ(version.patch, c.patch) << c.text;
        EXPECT_EQ(HasStatusServer(version), c.server) << c.text;
    }
}

TEST(FluxDeviceList, CloudEnableReply)
{
    // TRUE is answered without enabling, so the match is case-sensitive; a reply without | or with
    // another key goes unanswered.
    const struct {
        const char* reply;
        bool answered, enabled;
    } cases[] = {
        {"cloud_enabled|true", true, true},     {"cloud_enabled|false", true, false},
        {"cloud_enabled|TRUE", true, false},    {"cloud_enabled", false, false},
        {"other|true", false, false},           {"", false, false},
        {"cloud_enabled|x`a|true", true, true},
    };
    for (const auto& c : cases) {
        const CloudEnableAnswer answer = ReadCloudEnableReply(c.reply);
        EXPECT_EQ(answer.answered, c.answered) << c.reply;
        EXPECT_EQ(answer.enabled, c.enabled) << c.reply;
    }
}
