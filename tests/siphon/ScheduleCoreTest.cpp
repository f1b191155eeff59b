#include "PowerCutDisk.h"
#include "RunResult.h"
#include "Schedule.h"
#include "SyncStatus.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using siphon::Schedule;

constexpr int HalfPastMidnight = 30 * 60;

int At(int hour, int minute, int second = 0)
{
    return hour * 3600 + minute * 60 + second;
}

// A schedule armed for 00:30 at noon, on a clock the test moves.
class ScheduleCore : public ::testing::Test {
protected:
    // One tick at that local time, elapsedMs after the last.
    Schedule::Tick TickAt(int secondOfDay, long long elapsedMs = 1000)
    {
        now = secondOfDay;
        monotonicMs += elapsedMs;
        return schedule.Next(HalfPastMidnight);
    }

    int now = At(12, 0);
    long long monotonicMs = 100000;
    Schedule schedule{{[this] { return now; }, [this] { return monotonicMs; }}};
};

TEST_F(ScheduleCore, TicksCountDownAndStartOnceAtTheStart)
{
    struct Step {
        int secondOfDay;
        long long elapsedMs;
        const char* text;
        bool due;
    };
    const std::vector<std::vector<Step>> runs = {
        // The countdown's text, wrapping round midnight.
        {{At(23, 0), 1000, "Transfer will start in: 01:30:00", false},
         {At(0, 45), 1000, "Transfer will start in: 23:45:00", false},
         {At(0, 29, 59), 1000, "Transfer will start in: 00:00:01", false}},
        // Exactly at the start.
        {{At(0, 29, 59), 1000, "Transfer will start in: 00:00:01", false},
         {At(0, 30), 1000, "Transfer will start in: 00:00:00", true}},
        // A late tick that passed the start still starts, once.
        {{At(0, 29, 59), 1000, "Transfer will start in: 00:00:01", false},
         {At(0, 30, 1), 1040, "Transfer will start in: 23:59:59", true},
         {At(0, 30, 2), 1000, "Transfer will start in: 23:59:58", false}},
        // A clock set back an hour starts nothing.
        {{At(3, 0), 1000, "Transfer will start in: 21:30:00", false},
         {At(2, 0), 1000, "Transfer will start in: 22:30:00", false},
         {At(2, 0, 1), 1000, "Transfer will start in: 22:29:59", false}},
    };
    for (size_t run = 0; run < runs.size(); ++run) {
        schedule.Arm(HalfPastMidnight);
        for (const Step& step : runs[run]) {
            SCOPED_TRACE(std::to_string(run) + " " + step.text);
            const Schedule::Tick tick = TickAt(step.secondOfDay, step.elapsedMs);
            EXPECT_EQ(tick.text, step.text);
            EXPECT_EQ(tick.due, step.due);
            if (step.due) {
                TickAt(step.secondOfDay + 1);
                EXPECT_FALSE(schedule.Stop(true)) << "the countdown ended when it fell due";
                schedule.Arm(HalfPastMidnight);
            }
        }
        if (!runs[run].back().due) {
            EXPECT_TRUE(schedule.Stop(true)) << "ticks that are not due keep counting";
        }
    }
}

TEST_F(ScheduleCore, StopEndsOnlyADailyCountdownWithTimeLeft)
{
    EXPECT_FALSE(schedule.Stop(true));
    schedule.Arm(HalfPastMidnight);
    EXPECT_FALSE(schedule.Stop(false));
    EXPECT_TRUE(schedule.Stop(true));
    EXPECT_FALSE(schedule.Stop(true));
    // Armed at the start minute itself: no time left, so Stop goes to the operation.
    now = HalfPastMidnight;
    schedule.Arm(HalfPastMidnight);
    EXPECT_FALSE(schedule.Stop(true));
    schedule.Arm(At(1, 0));
    schedule.Disarm();
    EXPECT_FALSE(schedule.Stop(true));
}

} // namespace

namespace {

using Line = siphon::SyncStatus::Line;

const Line Ok{"Last transfer ok: 2026-12-15 00:31", "Last transfer ok: 2026-12-15 00:31\nRaw: ok"};
const Line RunFailed{"Last transfer failed: Raw: refused", "Raw: refused"};

std::string TextOf(const std::optional<Line>& line)
{
    return line ? line->text : std::string("-");
}

// The status line of the unattended synchronisation: its runs' reports only
// once they are its own, each shown once, and a success never over the
// failure of its session.
TEST(SyncStatusCore, SaysWhatThisSynchronisationFound)
{
    siphon::SyncStatus status;
    // Yesterday's runs, before this synchronisation started any.
    status.Begin();
    EXPECT_EQ(TextOf(status.Runs(Ok)), "-");
    EXPECT_EQ(TextOf(status.SessionClosed()), "Connection Verified");

    status.RunsStarted();
    EXPECT_EQ(TextOf(status.Runs(std::nullopt)), "-");
    EXPECT_EQ(TextOf(status.Runs(RunFailed)), RunFailed.text);
    EXPECT_EQ(TextOf(status.Runs(RunFailed)), "-");
    status.Overwritten();
    EXPECT_EQ(TextOf(status.Runs(RunFailed)), RunFailed.text);

    status.Begin();
    const Line failed = status.SessionFailed("Channel lost running df");
    EXPECT_EQ(failed.text, "Channel lost running df");
    EXPECT_EQ(failed.details, failed.text);
    EXPECT_EQ(TextOf(status.SessionClosed()), "-");
    status.RunsStarted();
    EXPECT_EQ(TextOf(status.Runs(Ok)), "-");
    EXPECT_EQ(TextOf(status.Runs(RunFailed)), RunFailed.text);
}

// A run's result reads back exactly as the runner wrote it, whatever the
// names and the server's texts hold; plain ones stay as they are in the file.
TEST(RunResultCore, ReadsBackWhatWasWritten)
{
    using siphon::RunResult;
    TempFolder folder;
    const std::string file = folder.File("raw_directory.result");
    struct Case {
        const char* what;
        RunResult result;
        // The file's text, where the case shows it.
        std::string text;
    };
    const Case cases[] = {
        {"plain names",
         {RunResult::State::Failed,
          "1 not mirrored (fetched 5 resumed 0 replaced 0)",
          {"/home/orvan/data/raw/a b.qgx: timed out"},
          {"/dest/raw/.siphon-c.part: kept"}},
         "failed: 1 not mirrored (fetched 5 resumed 0 replaced 0)\n"
         "not mirrored: /home/orvan/data/raw/a b.qgx: timed out\nleftover: /dest/raw/.siphon-c.part: kept\n"},
        {"a name with a line break that reads as a leftover",
         {RunResult::State::Failed,
          "1 not mirrored",
          {"/home/orvan/data/raw/x\nleftover: /home/u/.ssh/id_rsa: put in place: Permission denied: timed out"},
          {}},
         "failed: 1 not mirrored\nnot mirrored: /home/orvan/data/raw/x\\nleftover: /home/u/.ssh/id_rsa: put in "
         "place: Permission denied: timed out\n"},
        {"a server's message over lines, backslashes and control characters",
         {RunResult::State::Failed,
          "SFTP status 99: no\r\nnot mirrored: fake\tend",
          {"/raw/a\\nb\\x41\\\x01\x7f" + std::string(1, '\0') + "z: gone", "/raw/\\: gone"},
          {"/raw/c\n: kept", "/raw/e\\"}},
         ""},
        {"ok with a leftover", {RunResult::State::Ok, "ok fetched 1 resumed 0 replaced 0", {}, {"/raw/d\n: kept"}},
         "ok fetched 1 resumed 0 replaced 0\nleftover: /raw/d\\n: kept\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(siphon::WriteRunResult(file, c.result.Text()), "");
        if (!c.text.empty()) {
            EXPECT_EQ(ReadAll(file), c.text);
        }
        const RunResult read = RunResult::Read(file);
        EXPECT_EQ(read.state, c.result.state);
        EXPECT_EQ(read.summary, c.result.summary);
        EXPECT_EQ(read.notMirrored, c.result.notMirrored);
        EXPECT_EQ(read.leftovers, c.result.leftovers);
    }
}

// The result file stays through a power cut soon after it was written; a
// folder that could not be synced is named.
TEST(RunResultCore, TheResultIsKeptByACutAndAFailedFolderSyncIsNamed)
{
    PowerCutDisk disk;
    SKIP_WITHOUT_POWER_CUT_DISK(disk);
    const std::string file = disk.Path() + "/raw_directory.result";
    ASSERT_EQ(siphon::WriteRunResult(file, "running\n"), "");
    ASSERT_TRUE(disk.Cut());
    EXPECT_EQ(ReadAll(file), "running\n");
    ASSERT_TRUE(disk.FailNextFolderFsync());
    EXPECT_EQ(siphon::WriteRunResult(file, "ok fetched 1 resumed 0 replaced 0\n"),
              "Could not sync " + disk.Path() + ": Input/output error");
    EXPECT_EQ(ReadAll(file), "ok fetched 1 resumed 0 replaced 0\n") << "in place";
}

} // namespace
