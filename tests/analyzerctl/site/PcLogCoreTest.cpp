/*
 * Unit tests of the PC logging core: record and header layout, parsing of the instrument's time
 * and date, the split countdown, stamped file names, and a PcLogSession writing through a
 * background worker. Session tests build a tree from a schema, feed it values with Record, and
 * call LogRecord once per record. Settle waits for the worker and hands its failures back through
 * LogFailed, as the window does. Disk tests run on a small tmpfs or a power-cut disk and skip when
 * those are unavailable. They check what files hold after full disks, failed removals, failed
 * syncs and cuts.
 */
#include "AppendOnly.h"
#include "InstrumentClock.h"
#include "Item.h"
#include "LogFileName.h"
#include "PcLogLayout.h"
#include "PcLogSession.h"
#include "PowerCutDisk.h"
#include "RecordCheck.h"
#include "SmallTmpfs.h"
#include "SplitCountdown.h"
#include "SyncedWrites.h"
#include "TempFolder.h"
#include "xtree.h"
#include "xtreefuncs.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

TEST(PcLogLayoutTest, CheckFieldIsByteSumModulo256RightAligned)
{
    // "DATA", TAB and the TAB after the value sum to 44.
    struct Case {
        std::string value;
        std::string field;
    };
    // Expected check = (44 + value bytes) mod 256, three wide with leading spaces; 0x80 is 128,
    // and 44 + 128 gives 172, where a signed char would give 44 - 128.
    const Case cases[] = {
        {"\xD4", "  0"},
        {"\xDB", "  7"},
        {"~~\x02", " 42"}, // 298
        {"\xA9", "213"},
        {"\x80", "172"}, // bytes count as unsigned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // The check follows the value's trailing tab, so each record ends in exactly three check
        // characters.
        EXPECT_EQ(PcLogLayout::Record({c.value}), "DATA\t" + c.value + "\t" + c.field);
    }
}

TEST(PcLogLayoutTest, RecordAndColumnLineHaveOneFieldPerItemThenCheck)
{
    // The column line carries no computed check: it is DATAH, the item names in order and a
    // literal CHK.
    EXPECT_EQ(PcLogLayout::ColumnLine({}), "DATAH\tCHK");
    EXPECT_EQ(PcLogLayout::ColumnLine({"CO2D", "Time"}), "DATAH\tCO2D\tTime\tCHK");
    // "DATA\t" sums to 291.
    EXPECT_EQ(PcLogLayout::Record({}), "DATA\t 35");
    // 291 + '1' 49 + TAB 9 + '2' 50 + TAB 9 = 408 -> 152; an empty value still has its TAB.
    EXPECT_EQ(PcLogLayout::Record({"1", "", "2"}), "DATA\t1\t\t2\t" + std::string("161"));
}

TEST(PcLogLayoutTest, HeaderLines)
{
    const InstrumentHeader header{"KV-4410", "44X-0123", "site-a", "8.9.5", "2024-05-07", "13:45:02:250"};
    // For Model4410 the timestamp joins the header's date and time, so the PC time string given as
    // third argument does not appear; seven lines result.
    EXPECT_EQ(PcLogLayout::HeaderLines(Model4410, header, "ignored", "tower 2"),
              (std::vector<std::string>{"Model:\tKV-4410", "SN:\t44X-0123", "File Type:\t2", "Instrument:\tsite-a",
                                        "Software Version:\t8.9.5", "Timestamp:\t2024-05-07 13:45:02:250",
                                        "Comments:\ttower 2"}));
    // The other kinds shown here, including a disconnected 4420 DS, get three lines: a fixed model
    // name with a leading space, the serial number and the PC time string, and no comment line.
    for (ModelKind kind : {ModelUnrecognised, Model4420DS, Model4420DSDisconnected}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(PcLogLayout::HeaderLines(kind, header, "May 7 2024 at 9:05:03", ""),
                  (std::vector<std::string>{"Model:\t KV-4420", "SN:\t44X-0123", "Timestamp:\tMay 7 2024 at 9:05:03"}));
    }
}

TEST(InstrumentClockTest, ParsesTimesAndDatesAndRefusesTheRest)
{
    struct TimeCase {
        std::string text;
        bool valid;
        int hour, minute, second;
    };
    // Three or four fields are accepted, milliseconds being optional. Two fields, hour 24, minute
    // 60, negative or non-numeric text and the empty string are refused.
    const TimeCase times[] = {
        {"13:45:02:250", true, 13, 45, 2}, {"00:00:00", true, 0, 0, 0}, {"", false, 0, 0, 0},
        {"abc", false, 0, 0, 0},           {"12:30", false, 0, 0, 0},   {"24:00:00:000", false, 0, 0, 0},
        {"12:60:00:000", false, 0, 0, 0},  {"-1:10:00", false, 0, 0, 0},
    };
    for (const TimeCase& c : times) {
        SCOPED_TRACE(c.text);
        const std::optional<ClockTime> time = ParseDataTime(c.text);
        ASSERT_EQ(time.has_value(), c.valid);
        if (time) {
            EXPECT_EQ(time->hour, c.hour);
            EXPECT_EQ(time->minute, c.minute);
            EXPECT_EQ(time->second, c.second);
        }
    }
    const std::optional<CalendarDate> date = ParseDataDate("2024-05-07");
    ASSERT_TRUE(date);
    EXPECT_EQ(date->year, 2024);
    EXPECT_EQ(date->month, 5);
    EXPECT_EQ(date->day, 7);
    // Only dashed year-month-day with a real month and day parses; month 13, day 0, slashes and
    // text are refused.
    for (const char* bad : {"", "2024-13-01", "2024-05-00", "2024/05/07", "May 7"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseDataDate(bad));
    }
}

// Feeds a record at the start of each minute after from until the countdown
// is due; returns the minute changes that took (0: not within two days).
int MinutesUntilDue(SplitCountdown& countdown, ClockTime from)
{
    // Works in minutes since midnight; the modulo wraps past 23:59 so a countdown crossing
    // midnight sees 00:00 next, and seconds are always zero.
    const int start = from.hour * 60 + from.minute;
    // Two days bound the search, so a countdown that never becomes due returns 0 instead of
    // looping.
    for (int changes = 1; changes <= 2 * 1440; ++changes) {
        const int minute = (start + changes) % 1440;
        if (countdown.Advance(ClockTime{minute / 60, minute % 60, 0}))
            return changes;
    }
    return 0;
}

TEST(SplitCountdownTest, MinutesToTheNextClockBoundary)
{
    struct Case {
        int duration;
        ClockTime now;
        int expected;
    };
    // Boundaries are multiples of the duration counted from midnight. 120 at 13:20 is due at 14:00
    // after 40 changes, 240 at 13:20 at 16:00 after 160, and 1440 at 00:20 at the next midnight
    // after 1420. Starting exactly on a boundary, 12:15 with 15, waits a full period.
    const Case cases[] = {
        {15, {12, 7, 0}, 8},   {15, {12, 15, 0}, 15},   {30, {12, 59, 59}, 1},      {60, {12, 0, 0}, 60},
        {120, {13, 20, 0}, 40}, {120, {0, 0, 0}, 120},  {240, {13, 20, 0}, 160},    {1440, {0, 20, 0}, 1420},
        {1440, {23, 59, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.duration) + " at " + std::to_string(c.now.hour) + ":" +
                     std::to_string(c.now.minute));
        SplitCountdown countdown(c.duration);
        countdown.Arm(c.now);
        EXPECT_EQ(MinutesUntilDue(countdown, c.now), c.expected);
    }
}

// Feeds two records a minute from start to end; returns the minutes at which
// a file became due (re-arming as a run does).
std::vector<int> DueMinutes(SplitCountdown& countdown, int fromMinute, int toMinute, int hour = 12)
{
    std::vector<int> due;
    // minute may pass 59: 60 becomes 13:00 through hour + minute / 60, so a run can be followed
    // across the hour.
    for (int minute = fromMinute; minute <= toMinute; ++minute) {
        // Two records per minute check that a boundary is due only once per minute change.
        for (int second : {0, 30}) {
            const ClockTime now{hour + minute / 60, minute % 60, second};
            if (countdown.Advance(now)) {
                due.push_back(minute);
                // Re-arming from the due record sets the next boundary, as a run does after
                // opening its next file.
                countdown.Arm(now);
            }
        }
    }
    return due;
}

TEST(SplitCountdownTest, FifteenMinuteFilesStartedAt1207ChangeAtQuarterHours)
{
    SplitCountdown countdown(15);
    countdown.Arm(ClockTime{12, 7, 0});
    // Armed at 12:07, files change at 12:15, 12:30, 12:45 and 13:00, the last reported as minute
    // 60.
    EXPECT_EQ(DueMinutes(countdown, 7, 61), (std::vector<int>{15, 30, 45, 60}));
}

TEST(SplitCountdownTest, AGapCountsOneMinuteOnly)
{
    SplitCountdown countdown(15);
    countdown.Arm(ClockTime{12, 7, 0});
    // Jumping from 12:07 to 13:20 counts as a single minute change, so of the eight to 12:15 seven
    // remain, however much clock time passed.
    EXPECT_FALSE(countdown.Advance(ClockTime{13, 20, 0}));
    EXPECT_EQ(MinutesUntilDue(countdown, ClockTime{13, 20, 0}), 7);
}

TEST(SplitCountdownTest, RecordsWithoutATimeCountNothingAndTheFirstTimeArms)
{
    SplitCountdown countdown(15);
    // Arming without a time leaves the countdown waiting; records without a time neither count nor
    // arm it.
    countdown.Arm(std::nullopt);
    EXPECT_FALSE(countdown.Advance(std::nullopt));
    EXPECT_FALSE(countdown.Advance(ClockTime{12, 7, 0})) << "the first time arms";
    EXPECT_FALSE(countdown.Advance(std::nullopt));
    // Armed by 12:07 above, it then needs the same 8 changes as if armed directly.
    EXPECT_EQ(MinutesUntilDue(countdown, ClockTime{12, 7, 0}), 8);
}

TEST(SplitCountdownTest, ContinuousNeverSplitsAndRetryComesAtTheNextMinute)
{
    // Duration 0 is continuous logging: across more than three hours nothing becomes due.
    SplitCountdown continuous(0);
    continuous.Arm(ClockTime{12, 7, 0});
    EXPECT_TRUE(DueMinutes(continuous, 7, 200).empty());

    SplitCountdown countdown(15);
    countdown.Arm(ClockTime{12, 14, 0});
    EXPECT_TRUE(countdown.Advance(ClockTime{12, 15, 0}));
    // After a due split fails, the retry waits for the next minute change: 12:15:30 is the same
    // minute, 12:16:00 is due.
    countdown.RetryNextMinute();
    EXPECT_FALSE(countdown.Advance(ClockTime{12, 15, 30}));
    EXPECT_TRUE(countdown.Advance(ClockTime{12, 16, 0}));
}

TEST(LogFileNameTest, StampGoesBeforeTheLastDotOfTheFileName)
{
    // The stamp is the date and the time to the second, zero-padded, after a leading dash;
    // milliseconds take no part.
    const std::string stamp = LogFileName::Stamp({2024, 5, 7}, {13, 45, 2});
    EXPECT_EQ(stamp, "-2024-05-07T134502");
    struct Case {
        std::string path, stamped;
    };
    // Only the last dot of the file name counts. Dots in folder names are ignored, x.tar.gz keeps
    // .gz after the stamp, and a name with no dot gets .txt appended.
    const Case cases[] = {
        {"/data/LogFile.txt", "/data/LogFile-2024-05-07T134502.txt"},
        {"/data/run", "/data/run-2024-05-07T134502.txt"},
        {"run", "run-2024-05-07T134502.txt"},
        {"/data/v1.2/run", "/data/v1.2/run-2024-05-07T134502.txt"},
        {"/data/x.tar.gz", "/data/x.tar-2024-05-07T134502.gz"},
        {"/run.txt", "/run-2024-05-07T134502.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const LogFileName name(c.path);
        EXPECT_EQ(name.Stamped(stamp), c.stamped);
    }
}

// A live tree with the nodes a run reads, a temporary folder and a fixed PC clock.
class PcLogSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The schema creates the nodes a run reads; the second text fills in model, version,
        // serial number and instrument name, which the header lines take.
        std::istringstream schema("(KV4410(Data(Time)(Date)(CO2D)(H2OD))(EmbeddedSW(Model)(Version))"
                                  "(Coef(Current(SerialNo)))(Network(Name)))");
        tree = xtreefuncs::BuildTree(schema);
        tree->ApplyText("(KV4410(EmbeddedSW(Model KV-4410)(Version 8.9.5))(Coef(Current(SerialNo 44X-0123)))"
                        "(Network(Name site-a)))",
                        true);
        // Both items are bound to their data nodes, so a record carries their current values in
        // this order.
        co2 = std::make_unique<Item>(L"CO2 (mmol/m^3)", "CO2D", "CO2D", "", 3,
                                     tree->Query("(KV4410(Data(CO2D)"), 1);
        h2o = std::make_unique<Item>(L"H2O (mmol/m^3)", "H2OD", "H2OD", "", 3,
                                     tree->Query("(KV4410(Data(H2OD)"), 1);
    }

    PcLogSession MakeSession(ModelKind modelKind = Model4410)
    {
        // The PC clock always returns 13 December 2026 09:05:03 (tm_mon counts from 0, so 11 is
        // December), so file names made from it are fixed.
        PcLogSession session(tree.get(), modelKind, [] {
            std::tm local{};
            local.tm_year = 2026 - 1900;
            local.tm_mon = 11;
            local.tm_mday = 13;
            local.tm_hour = 9;
            local.tm_min = 5;
            local.tm_sec = 3;
            return local;
        });
        session.onFileOpened = [this](const std::string& path) { opened.push_back(path); };
        session.onSplitFailed = [this](const PcLogSession::Failure& failure) { failed.push_back(failure.path); };
        // Captures the shared_ptr by value, so the holder lives as long as the worker keeps the
        // handler, even past the fixture.
        session.SetFailureHandler([failures = logFailures](const LogWriter::Failure& failure) {
            std::lock_guard<std::mutex> lock(failures->mutex);
            failures->told.push_back(failure);
        });
        return session;
    }

    // Waits for the worker's writes and syncs, then hands their failures to
    // the session as its window does.
    void Settle(PcLogSession& session)
    {
        // The lock is held only for the swap, not while the session handles the failures.
        session.WaitUntilSynced();
        std::vector<LogWriter::Failure> failures;
        {
            std::lock_guard<std::mutex> lock(logFailures->mutex);
            failures.swap(logFailures->told);
        }
        for (const LogWriter::Failure& failure : failures)
            session.LogFailed(failure);
    }

    void Record(const std::string& time, const std::string& co2Value, const std::string& date = "2024-05-07")
    {
        // Writes one instrument record into the tree; each call also sets H2OD to 512.5 and the
        // date, which defaults to 2024-05-07.
        tree->ApplyText(("(KV4410(Data(Time " + time + ")(Date " + date + ")(CO2D " + co2Value + ")(H2OD 512.5)))").c_str(),
                        true);
    }

    static std::string Contents(const std::string& path)
    {
        // Binary mode keeps the bytes as written, so exact comparisons see every newline.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string Path(const std::string& name) const { return (folder / name).string(); }

    std::unique_ptr<xtree> tree;
    std::unique_ptr<Item> co2;
    std::unique_ptr<Item> h2o;
    TempFolder temp;
    fs::path folder = temp.path;
    std::vector<std::string> opened;
    std::vector<std::string> failed;
    // The log worker's failures, kept apart: the worker outlives a session
    // and may tell of the test's folder going.
    struct LogFailures {
        std::mutex mutex;
        std::vector<LogWriter::Failure> told;
    };
    std::shared_ptr<LogFailures> logFailures = std::make_shared<LogFailures>();
};

TEST_F(PcLogSessionTest, WritesHeaderColumnLineAndOneRecordPerCall)
{
    PcLogSession session = MakeSession();
    Record("13:45:02:250", "15.25");
    PcLogSession::Failure failure;
    // Duration 0 keeps one file for the whole run; its name takes the instrument's date and time
    // to the second from 13:45:02:250.
    ASSERT_TRUE(session.Start({Path("LogFile.txt"), 0, {co2.get(), h2o.get()}, "tower 2"}, failure));
    const std::string path = Path("LogFile-2024-05-07T134502.txt");
    EXPECT_EQ(opened, std::vector<std::string>{path});
    session.LogRecord();
    Record("13:45:02:750", "15.5");
    session.LogRecord();
    // A LogRecord after Stop must write nothing: the expected contents hold just two records.
    session.Stop();
    session.LogRecord();
    Settle(session);

    const std::string first = "DATA\t15.25\t512.5\t";
    const std::string second = "DATA\t15.5\t512.5\t";
    // The header timestamp keeps the milliseconds that the file name drops; each record line ends
    // with the check from CheckOf.
    EXPECT_EQ(Contents(path), "Model:\tKV-4410\nSN:\t44X-0123\nFile Type:\t2\nInstrument:\tsite-a\n"
                              "Software Version:\t8.9.5\nTimestamp:\t2024-05-07 13:45:02:250\nComments:\ttower 2\n"
                              "DATAH\tCO2D\tH2OD\tCHK\n" +
                                  first + CheckOf(first) + "\n" + second + CheckOf(second) + "\n");
}

TEST_F(PcLogSessionTest, PcClockForOtherModelsAndForAMissingInstrumentTime)
{
    PcLogSession session = MakeSession(ModelUnrecognised);
    PcLogSession::Failure failure;
    // No Record call here, so there is no instrument time; the PC clock's 2026-12-13 09:05:03
    // names the file, and run, having no dot, gets .txt.
    ASSERT_TRUE(session.Start({Path("run"), 15, {}, ""}, failure));
    const std::string path = Path("run-2026-12-13T090503.txt");
    ASSERT_EQ(opened, std::vector<std::string>{path});
    session.LogRecord();
    Settle(session);
    EXPECT_EQ(Contents(path), "Model:\t KV-4420\nSN:\t44X-0123\nTimestamp:\tDec 13 2026 at 9:05:03\nDATAH\tCHK\n"
                              "DATA\t 35\n");
}

TEST_F(PcLogSessionTest, AFileThatCannotBeOpenedStartsNothing)
{
    PcLogSession session = MakeSession();
    Record("13:45:02:250", "15.25");
    PcLogSession::Failure failure;
    // The missing subfolder makes opening fail; the failure names the stamped path, nothing is
    // opened, and the folder is not created.
    EXPECT_FALSE(session.Start({Path("missing/LogFile.txt"), 0, {co2.get()}, ""}, failure));
    EXPECT_EQ(failure.path, Path("missing/LogFile-2024-05-07T134502.txt"));
    EXPECT_TRUE(opened.empty());
    // Logging on a session that never started must create nothing.
    session.LogRecord();
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST_F(PcLogSessionTest, SplitsAtTheBoundaryIntoAFileWithItsOwnHeader)
{
    PcLogSession session = MakeSession();
    Record("12:14:59:500", "1");
    PcLogSession::Failure failure;
    // With 15-minute files started at 12:14:59, the record at 12:15:00 is due. It opens a second
    // file named from its own time, and that record goes only there.
    ASSERT_TRUE(session.Start({Path("LogFile.txt"), 15, {co2.get()}, ""}, failure));
    session.LogRecord();
    Record("12:15:00:000", "2");
    session.LogRecord();
    Settle(session);
    ASSERT_EQ(opened, (std::vector<std::string>{Path("LogFile-2024-05-07T121459.txt"),
                                                Path("LogFile-2024-05-07T121500.txt")}));
    const std::string second = Contents(opened[1]);
    EXPECT_EQ(second.rfind("Model:\tKV-4410\n", 0), 0u);
    EXPECT_NE(second.find("Timestamp:\t2024-05-07 12:15:00:000\nDATAH\tCO2D\tCHK\nDATA\t2\t"), std::string::npos);
    EXPECT_EQ(Contents(opened[0]).find("DATA\t2\t"), std::string::npos);
}

TEST_F(PcLogSessionTest, AFailedSplitKeepsTheOldFileWarnsOnceAndRetriesEachMinute)
{
    PcLogSession session = MakeSession();
    Record("12:14:00:000", "1");
    PcLogSession::Failure failure;
    ASSERT_TRUE(session.Start({Path("LogFile.txt"), 15, {co2.get()}, ""}, failure));
    // A folder in the way of the next two files makes their opening fail.
    fs::create_directories(folder / "LogFile-2024-05-07T121500.txt");
    fs::create_directories(folder / "LogFile-2024-05-07T121600.txt");
    // 12:15:00 is due and fails, warning once, and 12:15:30 is the same minute and tries nothing.
    // 12:16:00 retries and fails silently, and 12:17:00 opens. The three records before 12:17 stay
    // in the old file.
    for (const char* time : {"12:15:00:000", "12:15:30:000", "12:16:00:000", "12:17:00:000"}) {
        Record(time, "1");
        session.LogRecord();
    }
    Settle(session);
    EXPECT_EQ(failed, std::vector<std::string>{Path("LogFile-2024-05-07T121500.txt")});
    ASSERT_EQ(opened, (std::vector<std::string>{Path("LogFile-2024-05-07T121400.txt"),
                                                Path("LogFile-2024-05-07T121700.txt")}));
    const std::string old = Contents(opened[0]);
    std::size_t records = 0;
    for (std::size_t at = old.find("\nDATA\t"); at != std::string::npos; at = old.find("\nDATA\t", at + 1))
        ++records;
    EXPECT_EQ(records, 3u);
    // The next boundary counts from the file that did open.
    for (int minute = 18; minute <= 30; ++minute) {
        // Checked before each record, so the third file opens exactly at 12:30, the first quarter
        // hour after 12:17.
        EXPECT_EQ(opened.size(), 2u);
        Record("12:" + std::to_string(minute) + ":00:000", "1");
        session.LogRecord();
    }
    EXPECT_EQ(opened.size(), 3u);
}

TEST_F(PcLogSessionTest, ARestartWithinTheSameSecondAppendsAndAnItemWithoutNodeLogsEmpty)
{
    // An item with no node logs an empty field.
    Item unbound(L"Spare", "Spare", "Spare", "", -1, nullptr, 1);
    Record("13:45:02:250", "15.25");
    PcLogSession::Failure failure;
    // Both runs start within 13:45:02, so they share one file name and the second run appends its
    // own header and record to the first's.
    for (int run = 0; run < 2; ++run) {
        PcLogSession session = MakeSession();
        ASSERT_TRUE(session.Start({Path("LogFile.txt"), 0, {&unbound}, ""}, failure));
        session.LogRecord();
        session.Stop();
        Settle(session);
    }
    const std::string contents = Contents(Path("LogFile-2024-05-07T134502.txt"));
    const std::string record = "DATA\t\t" + CheckOf("DATA\t\t") + "\n";
    const std::size_t half = contents.size() / 2;
    // Identical halves show the second run appended instead of overwriting; each half ends in the
    // empty-field record.
    EXPECT_EQ(contents.substr(0, half), contents.substr(half));
    EXPECT_EQ(contents.substr(half - record.size(), record.size()), record);
}

// A run restarted within the same second appends to the file of the run
// before; on a full disk its header goes in only in part, and the file is cut
// back to what it held, not removed.
TEST_F(PcLogSessionTest, AFileAppendedToOnAFullDiskKeepsWhatItHeld)
{
    // A 64 KiB tmpfs that can be filled; the test skips when it is not available.
    SmallTmpfs disk(64 * 1024);
    SKIP_WITHOUT_SMALL_TMPFS(disk);
    Record("13:45:02:250", "15.25");
    const std::string path = disk.File("LogFile-2024-05-07T134502.txt");
    PcLogSession::Failure failure;
    {
        PcLogSession session = MakeSession();
        ASSERT_TRUE(session.Start({disk.File("LogFile.txt"), 0, {co2.get()}, ""}, failure));
        // Records up to a few bytes before the end of the file's page.
        while (4096 - fs::file_size(path) % 4096 > 40) {
            // Each record is settled before the size is read, so the loop stops with under 40
            // bytes left in the file's last page, too few for a further header.
            session.LogRecord();
            Settle(session);
        }
    }
    const std::string held = Contents(path);
    // With the disk full, the second run's header can only go partly into the page's spare bytes.
    disk.Fill("filler");
    PcLogSession session = MakeSession();
    // Start fails and names the existing file, whose contents must equal what it held: the partial
    // header was cut off, and the file was neither left grown nor removed.
    EXPECT_FALSE(session.Start({disk.File("LogFile.txt"), 0, {co2.get()}, ""}, failure));
    EXPECT_EQ(failure.path, path);
    EXPECT_EQ(Contents(path), held);
}

// The new files a full disk refuses are removed; where that fails, each is
// told with what it left, though the full disk was told before.
TEST_F(PcLogSessionTest, NewFilesThatCannotBeRemovedAreToldEachWithWhatTheyLeft)
{
    SmallTmpfs disk(64 * 1024);
    SKIP_WITHOUT_SMALL_TMPFS(disk);
    // Marking the folder append-only keeps new files in it from being removed; marking needs root,
    // and the test fails without it.
    fs::create_directory(disk.File("kept"));
    AppendOnly kept(disk.File("kept"));
    ASSERT_TRUE(kept.Marked());
    std::vector<PcLogSession::Failure> told;
    PcLogSession session = MakeSession();
    session.onWriteFailed = [&](const PcLogSession::Failure& failure) { told.push_back(failure); };
    // Split failures go to the same list, so told holds every report in order.
    session.onSplitFailed = session.onWriteFailed;
    Record("12:14:00:000", "1");
    PcLogSession::Failure failure;
    ASSERT_TRUE(session.Start({disk.File("kept/LogFile.txt"), 15, {co2.get()}, ""}, failure));
    disk.Fill("filler");
    // Logs until the full disk refuses a write, at most 2000 records.
    for (int i = 0; i < 2000 && told.empty(); ++i) {
        session.LogRecord();
        Settle(session);
    }
    ASSERT_EQ(told.size(), 1u);
    // The file being written could be cut back, so the first report names no damage.
    EXPECT_EQ(told[0].damage, "") << "the file it was writing was cut back";
    EXPECT_EQ(told[0].reason, "No space left on device");

    const std::string damage = "It could not be removed (Operation not permitted).";
    std::size_t times = 1;
    // At each minute the split creates a file that takes no header on the full disk and cannot be
    // removed from the append-only folder. Each is reported with that damage, and the file
    // remains.
    for (const char* minute : {"15", "16"}) {
        Record(std::string("12:") + minute + ":00:000", "2");
        session.LogRecord();
        const std::string path = disk.File(std::string("kept/LogFile-2024-05-07T12") + minute + "00.txt");
        ASSERT_EQ(told.size(), ++times) << minute;
        EXPECT_EQ(told.back().path, path);
        EXPECT_EQ(told.back().damage, damage);
        EXPECT_EQ(told.back().reason, "No space left on device");
        EXPECT_TRUE(fs::exists(path));
    }
    // Neither half-made file counts as opened.
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(PcLogSessionTest, AFullDiskIsReportedOnceAndTheFirstFileThatCanBeWrittenAMinuteLaterGoesOn)
{
    // A split run and a continuous one, whose only retries are those after the failure.
    for (int duration : {15, 0}) {
        SCOPED_TRACE(duration);
        // Each pass gets a fresh disk, so the second pass does not start full.
        SmallTmpfs disk(64 * 1024);
        SKIP_WITHOUT_SMALL_TMPFS(disk);
        opened.clear();
        failed.clear();
        std::vector<std::string> writeFailed;
        PcLogSession session = MakeSession();
        session.onWriteFailed = [&](const PcLogSession::Failure& told) { writeFailed.push_back(told.path); };
        Record("12:14:00:000", "1");
        PcLogSession::Failure failure;
        ASSERT_TRUE(session.Start({disk.File("LogFile.txt"), duration, {co2.get()}, ""}, failure));
        const std::string first = disk.File("LogFile-2024-05-07T121400.txt");
        disk.Fill("filler");
        // The file's last page takes some records before the disk refuses one.
        for (int i = 0; i < 2000 && writeFailed.empty(); ++i) {
            session.LogRecord();
            Settle(session);
        }
        EXPECT_EQ(writeFailed, std::vector<std::string>{first});
        // After the failure the session has no file to write, so WrittenPath is empty.
        EXPECT_EQ(session.WrittenPath(), "");
        const auto sizeAtFailure = fs::file_size(first);
        // Later records are dropped: no new report, and the file does not grow.
        for (int i = 0; i < 10; ++i)
            session.LogRecord();
        Settle(session);
        EXPECT_EQ(writeFailed.size(), 1u) << "reported once, not once per record";
        EXPECT_EQ(fs::file_size(first), sizeAtFailure);

        // The next minute's file cannot take its header while the disk is
        // still full: it is not left behind, and not told again.
        Record("12:15:00:000", "2");
        // The retry at 12:15 fails on its header; the half-made file is removed and is neither
        // opened nor reported through onSplitFailed.
        session.LogRecord();
        EXPECT_TRUE(failed.empty());
        EXPECT_FALSE(fs::exists(disk.File("LogFile-2024-05-07T121500.txt")));
        EXPECT_EQ(opened.size(), 1u);
        disk.Free("filler");
        Record("12:15:30:000", "3");
        // Freed space alone brings no retry within 12:15; the next is at 12:16.
        session.LogRecord();
        EXPECT_EQ(opened.size(), 1u) << "tried once a minute";
        Record("12:16:00:000", "4");
        session.LogRecord();
        const std::string resumed = disk.File("LogFile-2024-05-07T121600.txt");
        ASSERT_EQ(opened, (std::vector<std::string>{first, resumed}));
        EXPECT_EQ(session.WrittenPath(), resumed);
        Record("12:17:00:000", "5");
        session.LogRecord();
        Settle(session);
        // Once a file is written, later minutes try nothing more, even in the continuous run.
        EXPECT_EQ(opened.size(), 2u) << "no retry once a file is written";
        EXPECT_NE(Contents(resumed).find("DATAH\tCO2D\tCHK\nDATA\t4\t"), std::string::npos);
        EXPECT_NE(Contents(resumed).find("DATA\t5\t"), std::string::npos);
        EXPECT_EQ(writeFailed.size(), 1u);
    }
}

// The fsyncs of the test program by file name, as they start, and the
// failures a log's sync hands over.
class SyncWatch {
public:
    SyncWatch()
    {
        // Installs the process-wide fsync hook, counting each fsync start by file name and waking
        // any waiter.
        onFsync = [this](const std::string& path) {
            std::lock_guard<std::mutex> lock(mutex);
            ++started[fs::path(path).filename().string()];
            changed.notify_all();
        };
    }
    // Clears the hook so no later fsync calls into the destroyed watch.
    ~SyncWatch() { onFsync = nullptr; }

    int Started(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // operator[] inserts zero for a file not yet synced.
        return started[fs::path(path).filename().string()];
    }
    // Waits until the count-th fsync of path has started; false after 20 s.
    bool WaitForStart(const std::string& path, int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20),
                                [&] { return started[fs::path(path).filename().string()] >= count; });
    }
    LogWriter::FailureHandler Collect()
    {
        // The handler holds this, so the watch must outlive any sync that reports through it.
        return [this](const LogWriter::Failure& failure) {
            std::lock_guard<std::mutex> lock(mutex);
            failures.push_back(failure);
        };
    }
    std::vector<LogWriter::Failure> Failures()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return failures;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, int> started;
    std::vector<LogWriter::Failure> failures;
};

TEST_F(PcLogSessionTest, FilesClosedAtASplitAndAtStopAreWholeAfterACut)
{
    PowerCutDisk disk;
    // Skips the test when the power-cut disk is not available.
    SKIP_WITHOUT_POWER_CUT_DISK(disk);
    PcLogSession session = MakeSession();
    Record("12:14:59:000", "1");
    PcLogSession::Failure failure;
    ASSERT_TRUE(session.Start({disk.Path() + "/LogFile.txt", 15, {co2.get()}, ""}, failure));
    session.LogRecord();
    Record("12:15:00:000", "2");
    session.LogRecord();
    session.LogRecord();
    // The record at 12:15:00 opened the second file; the next joins it.
    ASSERT_EQ(opened.size(), 2u);
    Settle(session);
    const std::string closedAtSplit = Contents(opened[0]);
    const std::string closedAtStop = Contents(opened[1]);
    session.Stop();
    // Stop closes the second file; waiting for the syncs before the cut means both files must
    // survive it whole.
    session.WaitUntilSynced();
    ASSERT_TRUE(disk.Cut());
    EXPECT_EQ(Contents(opened[0]), closedAtSplit);
    EXPECT_EQ(Contents(opened[1]), closedAtStop);
    EXPECT_NE(closedAtStop.find("DATA\t2\t"), std::string::npos);
}

TEST_F(PcLogSessionTest, WhileLoggingACutLosesOnlyTheRecordsOfTheLastSyncInterval)
{
    PowerCutDisk disk;
    SKIP_WITHOUT_POWER_CUT_DISK(disk);
    SyncWatch syncs;
    PcLogSession session = MakeSession();
    Record("12:14:00:000", "1");
    PcLogSession::Failure failure;
    ASSERT_TRUE(session.Start({disk.Path() + "/LogFile.txt", 0, {co2.get()}, ""}, failure));
    const std::string path = opened.at(0);
    session.LogRecord();
    // The interval's sync of the first record starts once the record is
    // written; the next record asks for another, whose start means the
    // first has ended.
    ASSERT_TRUE(syncs.WaitForStart(path, 1)) << "no sync while logging";
    // These contents were covered by the first sync, so after the cut they must remain as a
    // prefix.
    const std::string synced = Contents(path);
    ASSERT_NE(synced.find("DATA\t1\t"), std::string::npos);
    Record("12:14:01:000", "2");
    session.LogRecord();
    ASSERT_TRUE(syncs.WaitForStart(path, 2));
    ASSERT_TRUE(disk.Cut());
    // Only the second record, whose sync may not have ended, may be lost.
    EXPECT_EQ(Contents(path).substr(0, synced.size()), synced);
    session.Stop();
    session.WaitUntilSynced();
}

TEST_F(PcLogSessionTest, AFailedSyncIsToldOnceWithItsCauseAndTheFileIsNeverSyncedAgain)
{
    PowerCutDisk disk;
    SKIP_WITHOUT_POWER_CUT_DISK(disk);
    SyncWatch syncs;
    std::vector<PcLogSession::Failure> writeFailed;
    PcLogSession session = MakeSession();
    session.onWriteFailed = [&](const PcLogSession::Failure& told) { writeFailed.push_back(told); };
    session.SetFailureHandler(syncs.Collect());
    Record("12:14:00:000", "1");
    PcLogSession::Failure failure;
    ASSERT_TRUE(session.Start({disk.Path() + "/LogFile.txt", 0, {co2.get()}, ""}, failure));
    const std::string path = opened.at(0);
    session.LogRecord();
    // Makes the next fsync fail; WaitUntilSynced lets the interval's sync run into it.
    ASSERT_TRUE(disk.FailNextFsync());
    session.WaitUntilSynced();
    const std::vector<LogWriter::Failure> failures = syncs.Failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, path);
    EXPECT_EQ(failures[0].reason, "Input/output error");
    // Passing the worker's failure to the session, as the window does, reports it once through
    // onWriteFailed, with damage saying the last records may be lost.
    session.LogFailed(failures[0]);
    ASSERT_EQ(writeFailed.size(), 1u);
    EXPECT_EQ(writeFailed[0].path, path);
    EXPECT_EQ(writeFailed[0].reason, "Input/output error");
    EXPECT_EQ(writeFailed[0].damage, "Its last records may not have reached the disk.");
    EXPECT_EQ(session.WrittenPath(), "") << "records stop going to a file that lost some";
    const int syncedBefore = syncs.Started(path);

    // The next minute's file takes the records and is synced as usual.
    session.LogRecord();
    Record("12:15:00:000", "2");
    session.LogRecord();
    ASSERT_EQ(opened.size(), 2u);
    session.Stop();
    session.WaitUntilSynced();
    EXPECT_EQ(syncs.Started(path), syncedBefore) << "a failed sync is never retried";
    EXPECT_GE(syncs.Started(opened[1]), 1);
    EXPECT_EQ(syncs.Failures().size(), 1u);
    EXPECT_EQ(writeFailed.size(), 1u);
}

} // namespace
