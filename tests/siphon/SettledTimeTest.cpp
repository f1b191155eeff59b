#include "SettledTime.h"

#include <gtest/gtest.h>

namespace {

using siphon::SettledTime;

// A folder's listing of files with those times.
SettledTime::Listing ListingOf(std::initializer_list<std::int64_t> times)
{
    std::vector<siphon::RemoteSession::RemoteFile> entries;
    for (const std::int64_t time : times)
        entries.push_back({"f" + std::to_string(entries.size()), 1, time});
    return SettledTime::Listing(entries);
}

TEST(SettledTime, ATimeNearOrAfterTheClockOrAmongTheNewestOfItsFolderIsNotSettled)
{
    // The instrument's clock in an odd second: a 2-second step stores a
    // write in it a second earlier.
    const std::int64_t clock = 1700000001;
    const std::int64_t day = 86400;
    // A file written as the run goes on, the newest of its folder.
    const std::int64_t during = clock + 4;
    struct Case {
        const char* what;
        std::int64_t modified;
        std::int64_t newest;
        // Seconds since the clock was read, and how far it may be off.
        int passed;
        std::int64_t skew;
        bool settled;
    };
    const Case cases[] = {
        {"long before the clock, below the newest", clock - 100, during, 3, 0, true},
        {"written at the clock, stored a step earlier", clock - 1, during, 3, 0, false},
        {"a step before the clock", clock - 2, during, 3, 0, false},
        {"more than a step before the clock", clock - 3, during, 3, 0, true},
        {"written while the run went on", clock + 3, during, 3, 0, false},
        {"the run's present and a step", clock + 3 + 1 + 2, during, 3, 0, false},
        {"after what the clock can show yet", clock + 3 + 1 + 3, clock + 3 + 1 + 3, 3, 0, false},
        {"an hour after the clock", clock + 3600, clock + 3600, 3, 0, false},
        {"two days after the clock (a clock set back since)", clock + 2 * day, clock + 2 * day, 3, 0, false},
        {"the newest, the clock an hour ahead of the file times", clock - 3600, clock - 3600, 3, 0, false},
        {"a step below the newest", clock - 3602, clock - 3600, 3, 0, false},
        {"more than a step below the newest", clock - 3603, clock - 3600, 3, 0, true},
        {"the newest but for a file after the clock", clock - 3600, clock + 3600, 3, 0, false},
        {"the newest, two days old", clock - 2 * day, clock - 2 * day, 3, 0, true},
        {"this computer's clock, within its skew", clock - 3000, during, 3, 3600, false},
        {"this computer's clock, past its skew", clock - 3700, during, 3, 3600, true},
        {"this computer's clock, after it and its skew", clock + 3700, clock + 3700, 3, 3600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = std::chrono::steady_clock::time_point(std::chrono::hours(1));
        const SettledTime settled({clock, read}, c.skew, [&] { return read + std::chrono::seconds(c.passed); });
        EXPECT_EQ(settled.Settled(c.modified, ListingOf({c.modified, c.newest})), c.settled);
    }
}

// Files were read while the clock's answer was on its way: a write as they
// were read set a time from when the clock was asked on.
TEST(SettledTime, AClockAnsweredLateCountsFromWhenItWasAsked)
{
    const std::int64_t clock = 1700000001;
    const auto asked = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    const SettledTime settled({clock, asked, std::chrono::milliseconds(4500)}, 0,
                              [&] { return asked + std::chrono::seconds(6); });
    const SettledTime::Listing listing = ListingOf({clock - 8, clock - 7, clock - 6, clock + 4, clock + 8});
    EXPECT_FALSE(settled.Settled(clock - 6, listing)) << "written after it was asked, before it was answered";
    EXPECT_FALSE(settled.Settled(clock - 7, listing)) << "that and a step";
    EXPECT_TRUE(settled.Settled(clock - 8, listing)) << "before it was asked";
    EXPECT_FALSE(settled.Settled(clock + 8, listing)) << "the present counted from when it was asked";
}

// The file clock may follow this computer's clock where "date" is off it
// (an hour, as a zone taken for UTC), or the instrument's: a time near
// either is not settled, nor one after the instrument's. A file dated after
// both tells nothing of the file clock's present and leaves the newest of
// its folder to the files before it.
TEST(SettledTime, ThisComputersClockJudgesBesideTheInstruments)
{
    const std::int64_t here = 1700000001;
    const std::int64_t hour = 3600;
    const auto read = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    struct Case {
        const char* what;
        std::int64_t clock;
        std::int64_t modified;
        // Its folder's other file.
        std::int64_t other;
        bool settled;
    };
    const Case cases[] = {
        {"an hour ahead: written now, a file ten minutes later beside", here + hour, here, here + 600, false},
        {"an hour behind: written now, a file ten minutes later beside", here - hour, here, here + 600, false},
        {"an hour ahead: the later file, before its clock", here + hour, here + 600, here, false},
        {"an hour ahead: ten minutes old, a later file before its clock", here + hour, here - 600, here + 1800,
         true},
        {"an hour ahead: ten minutes old, a later file after both clocks", here + hour, here - 600, here + 2 * hour,
         false},
        {"an hour behind: after its clock, long before this computer's", here - hour, here - hour + 60,
         here - hour + 120, false},
        {"an hour ahead: within a minute of this computer's clock", here + hour, here - 62, here + 1800, false},
        {"an hour ahead: more than a minute before this computer's clock", here + hour, here - 63, here + 1800,
         true},
        {"agreeing: a minute and more old, below the newest", here, here - 63, here - 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SettledTime settled({c.clock, read}, {here, read}, [&] { return read + std::chrono::seconds(3); });
        EXPECT_EQ(settled.Settled(c.modified, ListingOf({c.modified, c.other})), c.settled);
    }
}

// A clock more than a day off this computer's (one far ahead, one reset to
// 2000) is not trusted alone: the newest of a folder is never settled, and
// this computer's clock, widened, judges beside it.
TEST(SettledTime, AClockFarFromThisComputersIsNotTrustedAlone)
{
    const std::int64_t here = 1700000001;
    const std::int64_t hour = 3600;
    const auto read = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    struct Case {
        const char* what;
        std::int64_t clock;
        std::int64_t modified;
        std::int64_t newest;
        bool settled;
        // Settled whatever the folder's listing holds.
        bool alone;
    };
    const Case cases[] = {
        {"far ahead: the newest of its folder", 99999999999, here - 30 * 86400, here - 30 * 86400, false, false},
        {"far ahead: below the newest", 99999999999, here - 30 * 86400, here - 29 * 86400, true, false},
        {"far ahead: near this computer's clock", 99999999999, here - hour + 10, here + 50, false, false},
        {"far ahead: near its own clock", 99999999999, 99999999999, 99999999999 + 50, false, false},
        {"reset to 2000: the newest of its folder", 946684800, here - 5, here - 5, false, false},
        {"reset to 2000: an hour before this computer's clock, below the newest", 946684800, here - 2 * hour, here,
         true, false},
        {"a day off: trusted, the newest two days old", here - 86400, here - 3 * 86400, here - 3 * 86400, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SettledTime settled({c.clock, read}, {here, read}, [&] { return read + std::chrono::seconds(3); });
        EXPECT_EQ(settled.Settled(c.modified, ListingOf({c.modified, c.newest})), c.settled);
        EXPECT_EQ(settled.SettledWhateverTheListing(c.modified), c.alone);
    }
}

TEST(SettledTime, TheNewestOfAListingLeavesItsFolderOut)
{
    const std::int64_t clock = 1700000100;
    const auto read = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    const SettledTime settled({clock, read}, 0, [&] { return read; });
    const SettledTime::Listing listing({{".", 0, 1700000090, true},
                                        {"a.qgx", 1, 1700000000},
                                        {"sub", 0, 1700000050, true},
                                        {"..", 0, 1700000095, true}});
    EXPECT_FALSE(settled.Settled(1700000050, listing)) << "as new as a sub-folder";
    EXPECT_TRUE(settled.Settled(1700000000, listing));
}

} // namespace
