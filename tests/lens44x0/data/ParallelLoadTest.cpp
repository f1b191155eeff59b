// Loading on several threads gives exactly what the sequential load gives:
// every section, block, extreme, record read back, checksum count and message.
#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DataFileLoad.h"
#include "DataGenerator.h"
#include "DataSet.h"
#include "FileLoad.h"
#include "LineLoad.h"
#include "ParallelLoad.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "VariableKey.h"

namespace {

// The lines of text that start from start up to end, as a file reader gives
// them: LF ends a line, a CR before it is dropped, a last line without LF is
// left out.
class TextLines : public LineSource {
public:
    TextLines(const std::string& text, std::size_t start, std::size_t end, std::string error = {})
        : text(text), next(start), end(end), error(std::move(error))
    {
        if (start > 0) {
            const std::size_t lf = text.find('\n', start - 1);
            next = lf == std::string::npos ? text.size() : lf + 1;
        }
    }

    bool ReadLine() override
    {
        if (next >= end || !error.empty())
            return false;
        const std::size_t lf = text.find('\n', next);
        if (lf == std::string::npos)
            return false;
        begin = next;
        stop = lf > begin && text[lf - 1] == '\r' ? lf - 1 : lf;
        next = lf + 1;
        return true;
    }
    const char* LineBegin() const override { return text.data() + begin; }
    const char* LineEnd() const override { return text.data() + stop; }
    std::int64_t LineOffset() const override { return static_cast<std::int64_t>(begin); }
    std::string ErrorText() const override { return error; }
    std::int64_t ErrorOffset() const override { return -1; }
    SubFile Entry() const override { return SubFile(); }

private:
    const std::string& text;
    std::size_t next;
    std::size_t end;
    std::size_t begin = 0;
    std::size_t stop = 0;
    std::string error;
};

// The whole text as the lines of an archive entry.
class EntryTextLines : public TextLines {
public:
    EntryTextLines(const std::string& text, SubFile entry) : TextLines(text, 0, text.size()), entry(std::move(entry))
    {
    }
    SubFile Entry() const override { return entry; }

private:
    SubFile entry;
};

std::unique_ptr<LineSource> Lines(const std::string& text, const ParallelLoad::Piece& piece)
{
    return std::make_unique<TextLines>(text, static_cast<std::size_t>(piece.start),
                                       static_cast<std::size_t>(piece.end));
}

template <typename T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

void ExpectSameRecord(const DataRecord& a, const DataRecord& b)
{
    EXPECT_EQ(a.time.seconds, b.time.seconds);
    EXPECT_EQ(a.time.nanoseconds, b.time.nanoseconds);
    EXPECT_EQ(a.utcOffset, b.utcOffset);
    EXPECT_EQ(a.year, b.year);
    EXPECT_EQ(a.month, b.month);
    EXPECT_EQ(a.day, b.day);
    EXPECT_EQ(a.hour, b.hour);
    EXPECT_EQ(a.minute, b.minute);
    EXPECT_EQ(a.second, b.second);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.diag, b.diag);
    EXPECT_TRUE(SameBytes(a.values, b.values));
}

void ExpectSameRecords(const std::vector<DataRecord>& a, const std::vector<DataRecord>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
        SCOPED_TRACE("record " + std::to_string(k));
        ExpectSameRecord(a[k], b[k]);
    }
}

// Sections that read alike: their identity and counts, the records read
// from their file (from the start and from every half-hour mark, where reads
// start), value ranges and every statistics block.
void ExpectSameSets(const DataSet& a, const DataSet& b)
{
    ASSERT_EQ(a.fragments.size(), b.fragments.size());
    for (std::size_t i = 0; i < a.fragments.size(); ++i) {
        SCOPED_TRACE("section " + std::to_string(i));
        DataFragment& x = *a.fragments[i];
        DataFragment& y = *b.fragments[i];
        EXPECT_EQ(x.Tag(), y.Tag());
        EXPECT_EQ(x.Entry().name, y.Entry().name);
        EXPECT_EQ(x.Entry().index, y.Entry().index);
        EXPECT_EQ(x.Instrument(), y.Instrument());
        EXPECT_EQ(x.SerialNumber(), y.SerialNumber());
        EXPECT_EQ(x.ValueNames(), y.ValueNames());
        EXPECT_EQ(x.RecordCount(), y.RecordCount());
        EXPECT_EQ(x.ChecksumErrors(), y.ChecksumErrors());
        EXPECT_TRUE(SameBytes(std::vector<double>{x.FirstTime(), x.LastTime()}, {y.FirstTime(), y.LastTime()}));
        ExpectSameRecords(ReadRecords(x), ReadRecords(y));
        for (double mark = std::ceil(x.FirstTime() / 1800) * 1800; mark <= x.LastTime(); mark += 1800)
            ExpectSameRecords(ReadRecords(x, mark, mark + 1.0), ReadRecords(y, mark, mark + 1.0));
        for (const std::string& name : x.ValueNames()) {
            SCOPED_TRACE(name);
            const std::string key = VariableKey::Build(x.Instrument(), x.Tag(), name);
            std::vector<double> xRange{DBL_MAX, -DBL_MAX}, yRange{DBL_MAX, -DBL_MAX};
            x.GetValueRange(key, xRange[0], xRange[1]);
            y.GetValueRange(key, yRange[0], yRange[1]);
            EXPECT_TRUE(SameBytes(xRange, yRange));
            for (int level = 0; level < DataFragment::LevelCount; ++level) {
                for (const std::string statistic : {"", "max", "min"}) {
                    SCOPED_TRACE("level " + std::to_string(level) + " " + statistic);
                    const Blocks xBlocks = ReadBlocks(x, name, level, statistic);
                    const Blocks yBlocks = ReadBlocks(y, name, level, statistic);
                    EXPECT_TRUE(SameBytes(xBlocks.times, yBlocks.times));
                    EXPECT_TRUE(SameBytes(xBlocks.values, yBlocks.values));
                }
            }
        }
    }
    EXPECT_EQ(a.GetErrorText(), b.GetErrorText());
    ExpectSameWarnings(a, b);
}

// Spoils lines here and there: cut in a field, a letter in a number, an
// empty line, a stray text line.
std::string WithBadLines(const std::string& text)
{
    std::string out;
    std::size_t start = 0;
    for (int n = 0; start < text.size(); ++n) {
        std::size_t lf = text.find('\n', start);
        if (lf == std::string::npos)
            lf = text.size() - 1;
        std::string line = text.substr(start, lf + 1 - start);
        if (n % 211 == 17 && line.size() > 40)
            line = line.substr(0, line.size() / 2) + "\n";
        else if (n % 307 == 5 && line.size() > 60)
            line[line.size() / 3] = 'x';
        else if (n % 401 == 9)
            line = "\n" + line;
        else if (n % 503 == 11)
            line = "stray text\t1\t2\n" + line;
        out += line;
        start = lf + 1;
    }
    return out;
}

struct Case {
    const char* name;
    DataGenerator::Options options;
    bool spoil;
};

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    DataGenerator::Options analyzer;
    analyzer.rateHz = 20;
    analyzer.seconds = 1500;
    analyzer.zone = "Europe/Berlin";
    analyzer.statSection = true;
    analyzer.bioSection = true;
    analyzer.secondHeader = true;
    analyzer.badChecksumEvery = 13;
    analyzer.nanInf = true;
    analyzer.gapAt = 400;
    analyzer.gapSeconds = 200;
    analyzer.backwardsAt = 900;
    analyzer.backwardsSeconds = 95;
    cases.push_back({"analyzer", analyzer, true});
    DataGenerator::Options crlf = analyzer;
    crlf.crlf = true;
    crlf.noFinalNewline = true;
    cases.push_back({"crlf", crlf, false});
    // Long runs of good records, summed ahead by block, also where the clock
    // steps back into a block already closed and past the half-hour mark of
    // the offset index.
    DataGenerator::Options clean = analyzer;
    clean.seconds = 2000;
    clean.statSection = false;
    clean.bioSection = false;
    clean.badChecksumEvery = 0;
    clean.nanInf = false;
    cases.push_back({"clean", clean, false});
    // Local DATE and TIME through the repeated autumn hour in Berlin.
    DataGenerator::Options methane;
    methane.layout = DataGenerator::Layout::Methane;
    methane.rateHz = 10;
    methane.start = 1729990800 - 1800;
    methane.seconds = 3 * 3600;
    methane.zone = "Europe/Berlin";
    methane.badChecksumEvery = 29;
    cases.push_back({"methane", methane, true});
    DataGenerator::Options pclog;
    pclog.layout = DataGenerator::Layout::PcLog;
    pclog.seconds = 1200;
    cases.push_back({"pclog", pclog, true});
    return cases;
}

TEST(ParallelLoad, SameAsSequentialAtEveryChunkEdge)
{
    TempFolder folder;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File(std::string("AB12-0345-") + c.name + ".data");
        ASSERT_TRUE(DataGenerator(c.options).WriteFile(path));
        const std::string text = c.spoil ? WithBadLines(ReadAll(path)) : ReadAll(path);
        WriteAll(path, text);

        // Progress comes at the same lines as in the sequential load.
        auto progressInto = [](std::vector<std::int64_t>& reports) {
            return LineLoadCallbacks{{}, [&reports](std::int64_t done) { reports.push_back(done); }};
        };
        // Chunks from a few lines to several minutes of records, on one
        // thread and on several; each compared with a sequential load of its
        // own, as reading records back counts their bad lines again.
        for (const std::int64_t chunk :
             {std::int64_t(700), std::int64_t(4093), std::int64_t(65536), std::int64_t(1) << 22}) {
            for (const int threads : {1, 3, 8}) {
                SCOPED_TRACE("chunk " + std::to_string(chunk) + ", threads " + std::to_string(threads));
                DataSet sequential(path);
                TextLines all(text, 0, text.size());
                std::vector<std::int64_t> sequentialProgress;
                ASSERT_TRUE(LoadLines(all, sequential, progressInto(sequentialProgress)));
                DataSet parallel(path);
                ParallelLoad load([&](const ParallelLoad::Piece& piece) { return Lines(text, piece); },
                                  ParallelLoad::Chunks(static_cast<std::int64_t>(text.size()), chunk), false,
                                  threads);
                std::vector<std::int64_t> progress;
                ASSERT_EQ(load.Run(parallel, progressInto(progress)), ParallelLoad::Result::Loaded);
                ExpectSameSets(sequential, parallel);
                EXPECT_EQ(progress, sequentialProgress);
            }
        }
    }
}

TEST(ParallelLoad, ChunkThatFailsOrCancelStopsIt)
{
    TempFolder folder;
    DataGenerator::Options options;
    options.seconds = 600;
    const std::string path = folder.File("AB12-0345-fail.data");
    ASSERT_TRUE(DataGenerator(options).WriteFile(path));
    const std::string text = ReadAll(path);
    const auto size = static_cast<std::int64_t>(text.size());
    ParallelLoad failing(
        [&](const ParallelLoad::Piece& piece) {
            const std::string error = piece.start >= size / 2 ? "Read error" : "";
            return std::make_unique<TextLines>(text, piece.start, piece.end, error);
        },
        ParallelLoad::Chunks(size, 8192), false, 4);
    DataSet set(path);
    EXPECT_EQ(failing.Run(set, {}), ParallelLoad::Result::Unsuitable);

    int asked = 0;
    LineLoadCallbacks callbacks;
    callbacks.cancelled = [&] { return ++asked > 2000; };
    ParallelLoad cancelled([&](const ParallelLoad::Piece& piece) { return Lines(text, piece); },
                           ParallelLoad::Chunks(size, 8192), false, 4);
    DataSet other(path);
    EXPECT_EQ(cancelled.Run(other, callbacks), ParallelLoad::Result::Cancelled);
}

// Entries that open their own sections, each with the columns, DIAG bit
// names and time zone of the one before or with others: lines read ahead with
// an earlier entry's section serve only a section that reads them alike.
TEST(ParallelLoad, EntriesWithTheirOwnHeadersGiveTheSequentialResult)
{
    TempFolder folder;
    DataGenerator::Options base;
    base.rateHz = 20;
    base.seconds = 150;
    base.zone = "America/New_York";
    DataGenerator::Options fewerBits = base;
    fewerBits.diagBitNames = {"CHOPPER", "DETECTOR"};
    DataGenerator::Options methane = base;
    methane.layout = DataGenerator::Layout::Methane;
    std::vector<std::string> kinds;
    for (const DataGenerator::Options& options : {base, fewerBits, methane}) {
        const std::string path = folder.File("AB12-0345-kind" + std::to_string(kinds.size()) + ".data");
        ASSERT_TRUE(DataGenerator(options).WriteFile(path));
        kinds.push_back(ReadAll(path));
    }
    // New York's DATE and TIME under an unknown zone, which reads them as
    // UTC, hours before SECONDS.
    const std::string zoneLine = "Timezone:\tAmerica/New_York";
    std::string unknownZone = kinds[0];
    const std::size_t zoneAt = unknownZone.find(zoneLine);
    ASSERT_NE(zoneAt, std::string::npos);
    kinds.push_back(unknownZone.replace(zoneAt, zoneLine.size(), "Timezone:\tUnknown"));
    std::vector<const std::string*> entries;
    for (const std::size_t kind : {0, 0, 3, 0, 0, 1, 0, 2, 0, 0, 3, 3, 0, 2, 2, 0, 1, 0})
        entries.push_back(&kinds[kind]);
    auto name = [](std::size_t index) { return "part-" + std::to_string(index) + ".data"; };

    const std::string path = folder.File("AB12-0345-entries.qgx");
    DataSet sequential(path);
    std::vector<ParallelLoad::Piece> pieces;
    std::int64_t before = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EntryTextLines lines(*entries[i], {name(i), static_cast<int>(i)});
        ASSERT_TRUE(LoadLines(lines, sequential, {}, before));
        ParallelLoad::Piece piece;
        piece.end = static_cast<std::int64_t>(entries[i]->size());
        piece.entry = {name(i), static_cast<int>(i)};
        piece.before = before;
        before += piece.end;
        pieces.push_back(piece);
    }
    for (const int threads : {2, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        DataSet parallel(path);
        ParallelLoad load(
            [&](const ParallelLoad::Piece& piece) {
                return std::make_unique<EntryTextLines>(*entries[static_cast<std::size_t>(piece.entry.index)],
                                                        piece.entry);
            },
            pieces, true, threads);
        ASSERT_EQ(load.Run(parallel, {}), ParallelLoad::Result::Loaded);
        ExpectSameSets(sequential, parallel);
    }
}

// Through the file loader: large files on several threads, also one with a
// line too long for the reader, which the parallel load leaves to the
// sequential one, and archives whose entries are read on several threads.
TEST(ParallelLoad, FileLoaderGivesTheSequentialResult)
{
    TempFolder folder;
    DataGenerator::Options options;
    options.rateHz = 20;
    options.seconds = 45 * 60;
    options.zone = "Europe/Berlin";
    options.statSection = true;
    options.secondHeader = true;
    options.badChecksumEvery = 101;
    for (const bool overlong : {false, true}) {
        SCOPED_TRACE(overlong ? "over-long line" : "plain");
        options.overlongLine = overlong;
        const std::string path = folder.File(overlong ? "AB12-0345-long.data" : "AB12-0345-big.data");
        ASSERT_TRUE(DataGenerator(options).WriteFile(path));
        DataSet sequential(path);
        ASSERT_TRUE(LoadDataFile(QString::fromStdString(path), sequential, {}, 1));
        DataSet parallel(path);
        ASSERT_TRUE(LoadDataFile(QString::fromStdString(path), parallel, {}, 4));
        ExpectSameSets(sequential, parallel);
        EXPECT_EQ(overlong, !sequential.GetErrorText().empty());
        // No thread free: the load stays on the calling thread, and the
        // count is left as it was.
        std::atomic<int> noneFree{0};
        DataSet alone(path);
        ASSERT_TRUE(LoadDataFile(QString::fromStdString(path), alone, {}, 4, &noneFree));
        DataSet unread(path);
        ASSERT_TRUE(LoadDataFile(QString::fromStdString(path), unread, {}, 1));
        ExpectSameSets(unread, alone);
        EXPECT_EQ(noneFree.load(), 0);
    }
    for (const bool headers : {true, false}) {
        SCOPED_TRACE(headers ? "archive" : "archive, headers only in the first entry");
        options.overlongLine = false;
        options.entryHeaders = headers;
        const std::string path = folder.File(headers ? "AB12-0345-a.qgx" : "AB12-0345-b.qgx");
        ASSERT_TRUE(DataGenerator(options).WriteArchive(path));
        DataSet sequential(path);
        ASSERT_TRUE(LoadDataFile(QString::fromStdString(path), sequential, {}, 1));
        DataSet parallel(path);
        ASSERT_TRUE(LoadDataFile(QString::fromStdString(path), parallel, {}, 4));
        ExpectSameSets(sequential, parallel);
        EXPECT_GT(sequential.fragments.size(), 2u);
    }
}

}  // namespace
