// Exports of generated files loaded as the loader loads them, read back by an
// independent reader (export_reader.py: TOB1 with struct, text with csv, a
// model of the diagnostics change rule) and compared with the generator's
// records: cursor order over files, split names and intervals, zones and DST
// days, layouts that change within an entry, cancelling and failing files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "DiagnosticsExport.h"
#include "ExportRun.h"
#include "ExportTesting.h"
#include "PowerCutDisk.h"
#include "Timezone.h"
#include "Tob1Writer.h"

namespace {

// TOB1 seconds count from this epoch rather than from 1970. It is subtracted from the local
// seconds in the record check.
constexpr std::int64_t Tob1Epoch = 631152000;

// Runs the reader; its standard output split into lines of TAB-separated fields.
std::vector<std::vector<std::string>> Reader(const std::string& args, int* status = nullptr)
{
    // EXPORT_READER holds the reader script's path. The whole output is read before pclose, which
    // gives the reader's wait status.
    const std::string command = "/usr/bin/python3 " EXPORT_READER " " + args;
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[65536];
    for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    // A caller that passes status checks the code itself, as when a failure is expected. Otherwise
    // a non-zero code fails the test.
    const int code = pipe ? pclose(pipe) : -1;
    if (status)
        *status = code;
    else
        EXPECT_EQ(code, 0) << command;
    std::vector<std::vector<std::string>> lines;
    std::istringstream text(out);
    for (std::string line; std::getline(text, line);) {
        std::vector<std::string> fields;
        std::size_t at = 0;
        // Each TAB ends a field and the text after the last TAB becomes the last one, so an empty
        // line gives one empty field.
        for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
            fields.push_back(line.substr(at, tab - at));
        fields.push_back(line.substr(at));
        lines.push_back(fields);
    }
    return lines;
}

struct Tob1File {
    std::vector<std::vector<std::string>> header;
    std::vector<std::vector<double>> records;
};

// The reader prints "H" lines for the header and other lines for records; the first field of each
// line says which.
Tob1File ReadTob1(const std::string& path)
{
    Tob1File file;
    for (auto& line : Reader("tob1 '" + path + "'")) {
        const std::string kind = line[0];
        line.erase(line.begin());
        if (kind == "H") {
            file.header.push_back(line);
            continue;
        }
        std::vector<double> values;
        for (const std::string& field : line)
            values.push_back(std::strtod(field.c_str(), nullptr));
        file.records.push_back(values);
    }
    return file;
}

// TOB1 files hold local time, so this gives the zone's offset in seconds at one instant.
std::int32_t UtcOffset(const std::string& zone, std::int64_t seconds)
{
    Timezone tz(zone);
    struct tm local {};
    Timezone::LocalDetails details;
    tz.ToLocal(seconds, &local, &details);
    return details.utcOffset;
}

// The rate defaults to 1 Hz, one record per second.
DataGenerator::Options Options(const std::string& zone, std::int64_t start, std::int64_t seconds, int rate = 1)
{
    DataGenerator::Options options;
    options.zone = zone;
    options.start = start;
    options.seconds = seconds;
    options.rateHz = rate;
    return options;
}

// Checks that the TOB1 files hold every expected record in order, each file
// with its header, RECORD from 0 and the UTC offset of its first record.
void ExpectTob1Records(const std::vector<std::string>& paths, const std::vector<DataGenerator::Record>& expected,
                       const std::vector<std::string>& names, const std::string& zone)
{
    // The header's second line must list SECONDS, NANOSECONDS and RECORD, followed by each column
    // name as the TOB1 writer turns it into a field name.
    std::vector<std::string> fieldNames = {"SECONDS", "NANOSECONDS", "RECORD"};
    for (const std::string& name : names)
        fieldNames.push_back(Tob1Writer::MakeFieldName(name));
    // next runs over all the files, so records must follow on from file to file without a gap or
    // an overlap.
    std::size_t next = 0;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const Tob1File file = ReadTob1(path);
        ASSERT_EQ(file.header.size(), 5u);
        EXPECT_EQ(file.header[1], fieldNames);
        ASSERT_FALSE(file.records.empty());
        ASSERT_LE(next + file.records.size(), expected.size());
        // One offset per file, taken from the file's first record. For a Berlin file in May,
        // 1714564800 plus 7200 minus the epoch gives SECONDS.
        const std::int64_t offset = UtcOffset(zone, expected[next].seconds);
        for (std::size_t r = 0; r < file.records.size(); ++r, ++next) {
            const std::vector<double>& got = file.records[r];
            const DataGenerator::Record& want = expected[next];
            std::vector<double> wanted = {
                static_cast<double>(static_cast<std::uint32_t>(want.seconds + offset - Tob1Epoch)),
                static_cast<double>(want.nanoseconds), static_cast<double>(r)};
            for (const double value : want.values)
                wanted.push_back(static_cast<float>(value));
            if (got != wanted) {
                ASSERT_EQ(got, wanted) << "record " << r;
            }
        }
    }
    EXPECT_EQ(next, expected.size()) << "records lost";
}

TEST(ExportRun, Tob1HoldsBothFilesOfAnEntryInCursorOrder)
{
    TempFolder folder;
    const std::string zone = "Europe/Berlin";
    // The later file loads first; the cursor reads the earlier one first.
    const GeneratedFile later = Generate(Options(zone, 1714564800 + 3600, 90, 10), folder.File("AB12-0345-b.data"));
    const GeneratedFile earlier = Generate(Options(zone, 1714564800, 90, 10), folder.File("AB12-0345-a.data"));
    LoadedFiles loaded;
    loaded.Add(later.path);
    loaded.Add(earlier.path);
    ProgressLog log;
    ExportProgress progress = log.Progress();
    const std::string out = folder.File("ab12.tob1");
    ExportRun(loaded.Source("AB12-0345"), progress).Tob1(out, 0);
    EXPECT_EQ(progress.Error(), "");
    std::vector<DataGenerator::Record> expected = earlier.Accepted("DATA");
    for (const auto& record : later.Accepted("DATA"))
        expected.push_back(record);
    ExpectTob1Records({out}, expected, earlier.names.at("DATA0"), zone);
    // Progress is reported once per 1001 records, so 1800 records, for example, would give one
    // update.
    EXPECT_EQ(log.updates.size(), expected.size() / 1001);
}

struct SplitCase {
    const char* name;
    const char* zone;
    std::int64_t start;
    std::int64_t seconds;
    std::int32_t split;
    std::vector<std::string> files;
    // gapAt is given in seconds from the start of the data.
    std::int64_t gapAt = -1;  // no records from gapAt for gapSeconds
    std::int64_t gapSeconds = 0;
};

class SplitExport : public ::testing::TestWithParam<SplitCase> {};

// For each zone, checks the split files' names in order, that none overwrote another, their
// records, and that each file holds exactly one UTC-aligned interval.
TEST_P(SplitExport, NamesIntervalsAndRecords)
{
    const SplitCase& c = GetParam();
    TempFolder folder;
    DataGenerator::Options options = Options(c.zone, c.start, c.seconds);
    options.gapAt = c.gapAt;
    options.gapSeconds = c.gapSeconds;
    const GeneratedFile file = Generate(options, folder.File("AB12-0345.data"));
    LoadedFiles loaded;
    loaded.Add(file.path);
    std::filesystem::create_directory(folder.File("out.d"));
    ProgressLog log;
    ExportProgress progress = log.Progress();
    ExportRun(loaded.Source("AB12-0345"), progress).Tob1(folder.File("out.d/x.tob1"), c.split);
    EXPECT_EQ(progress.Error(), "");
    std::vector<std::string> expected;
    for (const std::string& name : c.files)
        expected.push_back(folder.File("out.d/" + name));
    EXPECT_EQ(log.files, expected);
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.File("out.d")))
        count += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(count, expected.size()) << "no file overwrote another";
    ExpectTob1Records(expected, file.Accepted("DATA"), file.names.at("DATA0"), c.zone);
    // Every file holds one interval of the split, aligned in UTC.
    std::size_t next = 0;
    const auto records = file.Accepted("DATA");
    for (const std::string& path : expected) {
        const std::size_t n = ReadTob1(path).records.size();
        ASSERT_LE(next + n, records.size());
        // The interval index is UTC seconds divided by the split, so intervals are aligned in UTC
        // whatever the zone.
        const std::int64_t interval = records[next].seconds / c.split;
        EXPECT_EQ(records[next + n - 1].seconds / c.split, interval) << path;
        // A file must end where the interval ends: the next record, when there is one, must fall
        // in another interval.
        if (next + n < records.size()) {
            EXPECT_NE(records[next + n].seconds / c.split, interval) << path;
        }
        next += n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Zones, SplitExport,
    ::testing::Values(
        SplitCase{"UtcFourHoursFrom1017", "UTC", 1717236000 + 17 * 60, 4 * 3600, 14400,
                  {"x-2024-06-01T1017.tob1", "x-2024-06-01T1200.tob1"}},
        SplitCase{"KolkataHoursAtHalfPast", "Asia/Kolkata", 1714564800 + 600, 3 * 3600, 3600,
                  {"x-2024-05-01T1740.tob1", "x-2024-05-01T1830.tob1", "x-2024-05-01T1930.tob1",
                   "x-2024-05-01T2030.tob1"}},
        // From 10:00 local; the next UTC day begins at 20:00 local, on the same date.
        SplitCase{"NewYorkDailyInJune", "America/New_York", 1717250400, 36600, 86400,
                  {"x-2024-06-01.tob1", "x-2024-06-01-2.tob1"}, 600, 35400},
        // From 08:00 local; the next UTC day begins at 10:00 local.
        SplitCase{"SydneyDailyInJune", "Australia/Sydney", 1717192800, 3 * 3600, 86400,
                  {"x-2024-06-01.tob1", "x-2024-06-01-2.tob1"}, 600, 6600},
        SplitCase{"BerlinAutumnHalfHours", "Europe/Berlin", 1729987200, 2 * 3600, 1800,
                  {"x-2024-10-27T0200.tob1", "x-2024-10-27T0230.tob1", "x-2024-10-27T0200-2.tob1",
                   "x-2024-10-27T0230-2.tob1"}},
        SplitCase{"BerlinAutumnHours", "Europe/Berlin", 1729987200, 2 * 3600, 3600,
                  {"x-2024-10-27T0200.tob1", "x-2024-10-27T0200-2.tob1"}},
        SplitCase{"BerlinSpringHours", "Europe/Berlin", 1711843200, 3 * 3600, 3600,
                  {"x-2024-03-31T0100.tob1", "x-2024-03-31T0300.tob1", "x-2024-03-31T0400.tob1"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(ExportRun, TextOfAnEntryWhoseLayoutChangesKeepsTheFirstColumns)
{
    TempFolder folder;
    DataGenerator::Options options = Options("UTC", 1714564800, 30, 10);
    // The second header starts a DATA1 layout with one column fewer than DATA0. nanInf puts NaN
    // and infinite values among the data.
    options.secondHeader = true;
    options.nanInf = true;
    const GeneratedFile file = Generate(options, folder.File("AB12-0345.data"));
    LoadedFiles loaded;
    loaded.Add(file.path);
    ProgressLog log;
    ExportProgress progress = log.Progress();
    const std::string out = folder.File("out.txt");
    // With time-column choice 1 the header holds only SECONDS in front of the value columns.
    ExportRun(loaded.Source("AB12-0345"), progress).Text(out, 0, 1);
    const auto rows = Reader("text '" + out + "'");
    const std::vector<std::string>& names = file.names.at("DATA0");
    const std::vector<std::string>& laterNames = file.names.at("DATA1");
    ASSERT_EQ(laterNames.size() + 1, names.size());
    std::vector<std::string> header = {"SECONDS"};
    header.insert(header.end(), names.begin(), names.end());
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], header);
    const auto records = file.Accepted("DATA");
    ASSERT_EQ(rows.size(), records.size() + 1);
    for (std::size_t r = 0; r < records.size(); ++r) {
        const auto& want = records[r];
        const auto& row = rows[r + 1];
        ASSERT_EQ(row.size(), header.size()) << r;
        EXPECT_EQ(row[0], std::to_string(want.seconds));
        // Records of the later layout are matched to the first header by column name. A column
        // absent from that layout must read "nan".
        const std::vector<std::string>& wantNames = want.section == 0 ? names : laterNames;
        for (std::size_t column = 0; column < names.size(); ++column) {
            const auto at = std::find(wantNames.begin(), wantNames.end(), names[column]);
            const double got = std::strtod(row[column + 1].c_str(), nullptr);
            if (at == wantNames.end()) {
                EXPECT_EQ(row[column + 1], "nan") << "missing in the later layout";
                continue;
            }
            const double value = want.values[static_cast<std::size_t>(at - wantNames.begin())];
            // NaN never equals itself, so it is checked with isnan.
            if (std::isnan(value))
                EXPECT_TRUE(std::isnan(got));
            else
                EXPECT_EQ(got, value) << r << " " << names[column] << " " << row[column + 1];
        }
    }
}

// Records the walk once missed: a section without value columns after one
// with them, and records before 1970, the first one included.
TEST(ExportRun, TextHoldsEveryRecordOfSmallFiles)
{
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::vector<std::string>> rows;
    };
    const Case cases[] = {
        {"a section without value columns",
         "DATAH\tSECONDS\tA\nDATA\t1714564800\t1\nDATAH\tSECONDS\tNANOSECONDS\nDATA\t1714564801\t0\n"
         "DATA\t1714564802\t0\n",
         {{"SECONDS", "A"}, {"1714564800", "1"}, {"1714564801", "nan"}, {"1714564802", "nan"}}},
        {"before 1970", "DATAH\tSECONDS\tA\nDATA\t-100\t1\nDATA\t5\t2\nDATA\t6\t3\n",
         {{"SECONDS", "A"}, {"-100", "1"}, {"5", "2"}, {"6", "3"}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TempFolder folder;
        folder.Write("AB12-0345-small.data", test.text);
        LoadedFiles loaded;
        loaded.Add(folder.File("AB12-0345-small.data"));
        ProgressLog log;
        ExportProgress progress = log.Progress();
        const std::string out = folder.File("out.txt");
        ExportRun(loaded.Source("AB12-0345"), progress).Text(out, 0, 1);
        EXPECT_EQ(progress.Error(), "");
        EXPECT_EQ(Reader("text '" + out + "'"), test.rows);
    }
}

TEST(ExportRun, DiagnosticsFollowEachSectionsBitNames)
{
    TempFolder folder;
    DataGenerator::Options first = Options("UTC", 1714564800, 40, 10);
    // The two files list the DIAG bits in different orders and numbers, so each section's bits
    // must be read by name.
    first.diagBitNames = {"NOSIGNAL", "OTHER", "PUMPON", "MOTORSPINNING", "TOPHEATERON", "BOTTOMHEATERON"};
    DataGenerator::Options second = Options("UTC", 1714564800 + 60, 40, 10);
    second.diagBitNames = {"BOTTOMHEATERON", "PUMPON", "NOSIGNAL"};
    const GeneratedFile a = Generate(first, folder.File("AB12-0345-a.data"));
    const GeneratedFile b = Generate(second, folder.File("AB12-0345-b.data"));
    LoadedFiles loaded;
    loaded.Add(a.path);
    loaded.Add(b.path);
    ProgressLog log;
    ExportProgress progress = log.Progress();
    const std::string out = folder.File("diag.txt");
    DiagnosticsExport(loaded.Source("AB12-0345"), progress).Run(out);
    EXPECT_EQ(progress.Error(), "");

    // Writes each accepted record with its diag value and its file's bit names, separated by
    // commas, for the reader's model of the change rule.
    const std::string model = folder.File("records");
    {
        std::ofstream records(model);
        for (const auto* file : {&a, &b}) {
            const auto& names = file == &a ? first.diagBitNames : second.diagBitNames;
            std::string list;
            for (const std::string& name : names)
                list += (list.empty() ? "" : ",") + name;
            for (const auto& record : file->Accepted("DATA"))
                records << record.seconds << ' ' << record.nanoseconds << ' ' << record.diag << ' ' << list << '\n';
        }
    }
    // The reader compares the export with that model. A mismatch gives a non-zero status, which
    // Reader reports as a failure.
    Reader("diag '" + model + "' '" + out + "'");
}

TEST(ExportRun, CancelKeepsWholeRecordsAndStartsNoFurtherFile)
{
    TempFolder folder;
    const GeneratedFile file = Generate(Options("UTC", 1714564800, 3 * 3600), folder.File("AB12-0345.data"));
    LoadedFiles loaded;
    loaded.Add(file.path);
    for (const std::int32_t split : {0, 3600}) {
        SCOPED_TRACE(split);
        std::filesystem::remove_all(folder.File("out"));
        std::filesystem::create_directory(folder.File("out"));
        ProgressLog log;
        // Cancels at the first progress update, which comes after 1001 records.
        log.cancelAt = 0;
        ExportProgress progress = log.Progress();
        ExportRun(loaded.Source("AB12-0345"), progress).Tob1(folder.File("out/x.tob1"), split);
        EXPECT_TRUE(progress.Stopped());
        EXPECT_EQ(progress.Error(), "") << "stopped by the cancel, not by a failure";
        ASSERT_EQ(log.files.size(), 1u);
        const auto records = file.Accepted("DATA");
        // The export keeps whole records, exactly the first 1001. At 1 Hz these all fall within
        // the first hourly file, so no second file is started.
        ExpectTob1Records(log.files, std::vector<DataGenerator::Record>(records.begin(), records.begin() + 1001),
                          file.names.at("DATA0"), "UTC");
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.File("out")))
            count += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(count, 1u);
    }
}

TEST(ExportRun, FilesThatCannotBeCreatedOrWrittenStopTheExport)
{
    TempFolder folder;
    const GeneratedFile file = Generate(Options("UTC", 1714564800, 3 * 3600), folder.File("AB12-0345.data"));
    LoadedFiles loaded;
    loaded.Add(file.path);
    const ExportSource source = loaded.Source("AB12-0345");

    const std::string missing = folder.File("missing/x.txt");
    ProgressLog log;
    ExportProgress split = log.Progress();
    // Hourly split of three hours of text. The first file cannot be opened, and the error lists it
    // along with the two files never tried.
    ExportRun(source, split).Text(missing, 3600, 12);
    EXPECT_EQ(split.Error(), "Unable to open file: " + folder.File("missing/x-2024-05-01T1200.txt")
                                 + ": No such file or directory\nThe export stopped there. Files not written:\n"
                                 + folder.File("missing/x-2024-05-01T1200.txt") + "\n"
                                 + folder.File("missing/x-2024-05-01T1300.txt") + "\n"
                                 + folder.File("missing/x-2024-05-01T1400.txt"));
    EXPECT_EQ(log.files.size(), 1u) << "no further file is tried";

    ExportProgress diagnostics = log.Progress();
    DiagnosticsExport(source, diagnostics).Run(missing);
    // A diagnostics export writes one file, so its error carries no list of files not written.
    EXPECT_EQ(diagnostics.Error(), "Unable to open file: " + missing + ": No such file or directory");

    ExportProgress none = log.Progress();
    // This entry has no sections, so nothing is created.
    ExportRun(loaded.Source("AB12:0345"), none).Tob1(folder.File("none.tob1"), 0);
    EXPECT_FALSE(std::filesystem::exists(folder.File("none.tob1"))) << "an entry without sections writes no file";
}

// Each export over an older one on the power-cut disk: a write that fails
// once leaves the older file whole and no temporary file; a finished export
// is whole after a cut.
TEST(ExportRun, AnExportReplacesTheOlderFileWholeOrNotAtAll)
{
    TempFolder folder;
    const GeneratedFile file = Generate(Options("UTC", 1714564800, 3 * 3600), folder.File("AB12-0345.data"));
    LoadedFiles loaded;
    loaded.Add(file.path);
    const ExportSource source = loaded.Source("AB12-0345");
    const std::vector<std::pair<const char*, std::function<void(ExportProgress&, const std::string&)>>> exports = {
        {"tob1", [&](ExportProgress& progress, const std::string& path) { ExportRun(source, progress).Tob1(path, 0); }},
        {"text", [&](ExportProgress& progress, const std::string& path) { ExportRun(source, progress).Text(path, 0, 12); }},
        {"diagnostics",
         [&](ExportProgress& progress, const std::string& path) { DiagnosticsExport(source, progress).Run(path); }},
    };
    for (const auto& [kind, run] : exports) {
        SCOPED_TRACE(kind);
        PowerCutDisk disk;
        SKIP_WITHOUT_POWER_CUT_DISK(disk);
        const std::string path = disk.Path() + "/x.txt";
        const std::string older = "an older export\n";
        {
            // The older file and its folder are both synced, so a cut on the disk keeps this older
            // version.
            std::ofstream(path, std::ios::binary) << older;
            const int fd = ::open(path.c_str(), O_RDONLY);
            ASSERT_EQ(::fsync(fd), 0);
            ::close(fd);
            const int root = ::open(disk.Path().c_str(), O_RDONLY | O_DIRECTORY);
            ASSERT_EQ(::fsync(root), 0);
            ::close(root);
        }
        ProgressLog log;
        ExportProgress failing = log.Progress();
        ASSERT_TRUE(disk.FailNextWrite());
        run(failing, path);
        // The write fails once; the older file stays whole and no temporary file is left.
        EXPECT_EQ(failing.Error(), "Unable to write file: " + path + ": No space left on device");
        EXPECT_EQ(FileBytes(path), older);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk.Path()), {}), 1) << "no temporary file stays";
        ASSERT_TRUE(disk.Cut());
        EXPECT_EQ(FileBytes(path), older);

        ExportProgress written = log.Progress();
        run(written, path);
        EXPECT_EQ(written.Error(), "");
        const std::string exported = FileBytes(path);
        EXPECT_GT(exported.size(), older.size());
        // A finished export is still whole after a cut.
        ASSERT_TRUE(disk.Cut());
        EXPECT_EQ(FileBytes(path), exported);

        ExportProgress unsynced = log.Progress();
        // The file is saved, but its folder sync fails; the message warns that a cut may bring
        // back the older file.
        ASSERT_TRUE(disk.FailNextFolderFsync());
        run(unsynced, path);
        EXPECT_EQ(unsynced.Error(), "Saved to file: " + path + "\nIts folder could not be synced: Input/output error\n"
                                    "A power cut may bring back the file saved before.");
    }
}

// A split export of an hour in thirds onto the power-cut disk, faults armed
// as its files start: a folder that cannot be synced stops nothing and is
// said once, with the files concerned; a file that fails stops the export,
// which names the files it did not write. The files written are those of an
// export without faults.
TEST(ExportRun, ASplitExportSaysWhichFilesItDidNotWriteOrSync)
{
    TempFolder folder;
    // At 10 Hz each third outgrows the write buffer: a full disk is met
    // within a file.
    const GeneratedFile file = Generate(Options("UTC", 1714564800, 3600, 10), folder.File("AB12-0345.data"));
    LoadedFiles loaded;
    loaded.Add(file.path);
    const ExportSource source = loaded.Source("AB12-0345");
    std::filesystem::create_directory(folder.File("whole"));
    ProgressLog log;
    ExportProgress whole = log.Progress();
    // A reference export without faults; every file written under faults must match its
    // counterpart here byte for byte.
    ExportRun(source, whole).Tob1(folder.File("whole/x.tob1"), 1200);
    ASSERT_EQ(whole.Error(), "");
    const std::vector<std::string> thirds = {"x-2024-05-01T1200.tob1", "x-2024-05-01T1220.tob1",
                                             "x-2024-05-01T1240.tob1"};
    ASSERT_GT(FileBytes(folder.File("whole/" + thirds[1])).size(), std::size_t{1} << 20) << "outgrows the buffer";
    using Fault = bool (PowerCutDisk::*)() const;
    const Fault folderSync = &PowerCutDisk::FailNextFolderFsync;
    const Fault full = &PowerCutDisk::FailNextWrite;
    const Fault sync = &PowerCutDisk::FailNextFsync;
    // "@" stands for the disk's folder.
    const std::string notSynced = "Saved to file: @/" + thirds[0]
                                + "\nIts folder could not be synced: Input/output error\n"
                                  "A power cut may lose the file.";
    const std::string secondFull = "Unable to write file: @/" + thirds[1]
                                 + ": No space left on device\nThe export stopped there. Files not written:\n@/"
                                 + thirds[1] + "\n@/" + thirds[2];
    struct Case {
        const char* what;
        std::vector<Fault> faults;  // by file; null for none
        std::size_t written;        // the files on the disk after
        std::string text;
    };
    const std::vector<Case> cases = {
        {"the first folder sync fails", {folderSync}, 3, notSynced},
        {"every folder sync fails", {folderSync, folderSync, folderSync}, 3,
         "Saved to files:\n@/" + thirds[0] + "\n@/" + thirds[1] + "\n@/" + thirds[2]
             + "\nTheir folder could not be synced: Input/output error\nA power cut may lose the files."},
        {"the disk is full in the second file", {nullptr, full}, 1, secondFull},
        {"the first folder sync fails, then the disk is full", {folderSync, full}, 1, secondFull + "\n" + notSynced},
        {"the last file's sync fails", {nullptr, nullptr, sync}, 2,
         "Unable to write file: @/" + thirds[2] + ": Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PowerCutDisk disk;
        SKIP_WITHOUT_POWER_CUT_DISK(disk);
        std::size_t started = 0;
        // The first callback runs as each file starts: it arms the fault listed for that file's
        // index, if any. The second callback returns true, so the export is never cancelled.
        ExportProgress progress(
            [&](const std::string&) {
                const Fault fault = started < c.faults.size() ? c.faults[started] : nullptr;
                ++started;
                if (fault) {
                    ASSERT_TRUE((disk.*fault)());
                }
            },
            [](double) { return true; });
        ExportRun(source, progress).Tob1(disk.Path() + "/x.tob1", 1200);
        std::string text = c.text;
        // '@' in the expected text stands for the disk's folder and is replaced by its path.
        for (std::size_t at; (at = text.find('@')) != std::string::npos;)
            text.replace(at, 1, disk.Path());
        EXPECT_EQ(progress.Error(), text);

        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(disk.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        // The files on the disk are the first 'written' thirds in name order.
        EXPECT_EQ(names, std::vector<std::string>(thirds.begin(), thirds.begin() + c.written));
        for (const std::string& name : names) {
            EXPECT_TRUE(FileBytes(disk.Path() + "/" + name) == FileBytes(folder.File("whole/" + name))) << name;
        }
    }
}

// An export over a file the user made readable for the group only, and
// over a link: the mode stays, the link stays and leads to the whole export.
TEST(ExportRun, AnExportKeepsTheModeAndWritesThroughALink)
{
    TempFolder folder;
    const GeneratedFile file = Generate(Options("UTC", 1714564800, 600), folder.File("AB12-0345.data"));
    LoadedFiles loaded;
    loaded.Add(file.path);
    const ExportSource source = loaded.Source("AB12-0345");
    const std::string target = folder.File("kept.txt");
    const std::string link = folder.File("link.txt");
    WriteAll(target, "older");
    // Group-readable mode on the older file. The export must keep this mode.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    // A relative link beside its target; the export goes through it.
    ASSERT_EQ(::symlink("kept.txt", link.c_str()), 0);
    ProgressLog log;
    ExportProgress progress = log.Progress();
    ExportRun(source, progress).Text(link, 0, 12);
    ASSERT_EQ(progress.Error(), "");
    struct stat status {};
    ASSERT_EQ(::lstat(link.c_str(), &status), 0);
    // The link is still a link after the export and was not replaced by a plain file.
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    ExportProgress direct = log.Progress();
    ExportRun(source, direct).Text(folder.File("direct.txt"), 0, 12);
    // The target holds the same bytes as a direct export, so the whole export went through the
    // link.
    EXPECT_EQ(FileBytes(target), FileBytes(folder.File("direct.txt")));
}

}  // namespace
