// Offset index, statistics blocks and point queries, against brute-force
// values over the generator's own records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "DataFileLoad.h"
#include "DataSet.h"
#include "StatAccumulator.h"
#include "TestFiles.h"
#include "VariableKey.h"

namespace {

using Record = DataGenerator::Record;

const std::int32_t Start = 1714564800;  // a multiple of two hours

// Expected statistics of one closed block: end is the whole second the block stands at, and mean,
// max and min hold one entry per value slot, in the records' slot order.
struct Block {
    std::int32_t end = 0;
    std::vector<double> mean, max, min;
};

// Gives the end second of the length-second block that holds the record. A record exactly on a
// multiple with zero nanoseconds belongs to the block ending there; anything later goes to the
// next multiple. With length 60: 120 s and 0 ns gives 120, 120 s and 500000000 ns gives 180, and
// 90 s gives 120.
std::int32_t BlockEnd(const Record& r, std::int32_t length)
{
    if (r.seconds % length == 0 && r.nanoseconds == 0)
        return r.seconds;
    return (r.seconds / length + 1) * length;
}

// Closed blocks of one level, computed directly from the records.
std::vector<Block> BruteForceBlocks(const std::vector<Record>& records, std::int32_t length)
{
    std::vector<Block> blocks;
    std::size_t first = 0;
    // Walks the records once and takes each run of consecutive records with the same block end as
    // one block, so the records must come in time order. A run that reaches the end of the vector
    // is dropped, because a block counts as closed only once a record with a later end follows it.
    while (first < records.size()) {
        const std::int32_t end = BlockEnd(records[first], length);
        std::size_t last = first;
        while (last < records.size() && BlockEnd(records[last], length) == end)
            ++last;
        if (last == records.size())
            break;  // the open block has no block record
        Block block;
        block.end = end;
        // Every record of the block is taken to have as many values as its first record.
        const std::size_t n = records[first].values.size();
        for (std::size_t i = 0; i < n; ++i) {
            double sum = 0.0;
            double hi = -INFINITY;
            double lo = INFINITY;
            bool any = false;
            for (std::size_t k = first; k < last; ++k) {
                const double v = records[k].values[i];
                // NaN goes into the sum, so one NaN value makes the block mean NaN. Max and min
                // skip it and fall back to NaN only when every value in the block is NaN.
                sum += v;
                if (!std::isnan(v)) {
                    any = true;
                    hi = std::max(hi, v);
                    lo = std::min(lo, v);
                }
            }
            // The mean divides by every record in the block, NaN ones included; for values 1 and 3
            // it gives 4 / 2 = 2.
            block.mean.push_back(sum / static_cast<double>(last - first));
            block.max.push_back(any ? hi : NAN);
            block.min.push_back(any ? lo : NAN);
        }
        blocks.push_back(block);
        first = last;
    }
    return blocks;
}

// The smallest and largest value of a slot over the records.
std::pair<double, double> Range(const std::vector<Record>& records, std::size_t slot)
{
    // std::min and std::max return their first argument when the other one is NaN, so NaN values
    // never move lo or hi. With no records the pair stays {DBL_MAX, -DBL_MAX}.
    double lo = DBL_MAX, hi = -DBL_MAX;
    for (const Record& r : records) {
        lo = std::min(lo, r.values[slot]);
        hi = std::max(hi, r.values[slot]);
    }
    return {lo, hi};
}

// A NaN expectation needs a NaN result. Otherwise the tolerance is relative with a floor of one,
// e.g. 5e-7 for an expected 500 but 1e-9 for an expected 0.2.
void ExpectSame(double actual, double expected, const char* what)
{
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what;
    } else {
        EXPECT_NEAR(actual, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << what;
    }
}

// All tests of this fixture share one generated file and the set loaded from it, created once for
// the suite.
class Statistics : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Order matters: the folder must exist before the file is generated into it, and the set
        // is built on the file's path before LoadDataFile fills it.
        folder = std::make_unique<TempFolder>();
        DataGenerator::Options options;
        // Three hours and 200 seconds of records; the block test asserts that this leaves at least
        // one closed block at every level.
        options.seconds = 3 * 3600 + 200;
        // SectionSummaries asserts that some DATA records carry bad checksums, and statSection
        // yields the DATASTAT keys and the second fragment it expects.
        options.badChecksumEvery = 37;
        options.statSection = true;
        file = std::make_unique<GeneratedFile>(Generate(options, folder->File("AB12-0345-a.txt")));
        set = std::make_unique<DataSet>(file->path);
        LoadDataFile(*set, file->path);
    }
    static void TearDownTestSuite()
    {
        // Released in reverse order of creation, so the set goes before the file and before the
        // folder that holds it.
        set.reset();
        file.reset();
        folder.reset();
    }

    // The first fragment is the one whose value names match the DATA section; at() throws if
    // loading produced no fragments.
    static DataFragment& Data() { return *set->fragments.at(0); }

    static std::unique_ptr<TempFolder> folder;
    static std::unique_ptr<GeneratedFile> file;
    static std::unique_ptr<DataSet> set;
};

std::unique_ptr<TempFolder> Statistics::folder;
std::unique_ptr<GeneratedFile> Statistics::file;
std::unique_ptr<DataSet> Statistics::set;

TEST_F(Statistics, SectionSummaries)
{
    // One fragment per section, DATA and DATASTAT.
    ASSERT_EQ(set->fragments.size(), 2u);
    const auto accepted = file->Accepted("DATA");
    const DataFragment& f = Data();
    EXPECT_EQ(f.ValueNames(), file->names.at("DATA0"));
    // Expected keys are serial, tag and name joined by colons, for every name of both sections.
    std::set<std::string> keys, expectedKeys;
    set->GetVariableKeys(keys);
    for (const char* tag : {"DATA", "DATASTAT"}) {
        for (const std::string& name : file->names.at(std::string(tag) + "0"))
            expectedKeys.insert("AB12-0345:" + std::string(tag) + ":" + name);
    }
    EXPECT_EQ(keys, expectedKeys);
    // Units are checked only for these names; a name the file doesn't carry is skipped rather than
    // failing.
    const std::map<std::string, std::string> someUnits{
        {"SEQUENCE", ""}, {"DIAG", "DIAG"}, {"DIAG:PLL", "BOOL"}, {"CO2(mmol/m^3)", "mmol/m^3"},
        {"CO2 Absorptance", ""}, {"AGC(%)", "%"}};
    for (std::size_t i = 0; i < f.ValueCount(); ++i) {
        auto known = someUnits.find(f.ValueNames()[i]);
        if (known != someUnits.end()) {
            EXPECT_EQ(f.ValueUnits()[i], known->second) << known->first;
        }
    }
    EXPECT_EQ(f.RecordCount(), accepted.size());
    const auto badLines = std::count_if(file->records.begin(), file->records.end(), [](const Record& r) {
        return r.tag == "DATA" && !r.checksumGood;
    });
    // With no bad line, the checksum count below would pass trivially at zero.
    EXPECT_GT(badLines, 0);
    EXPECT_EQ(f.ChecksumErrors(), static_cast<std::uint32_t>(badLines)) << "rejected lines are counted";
    EXPECT_EQ(set->GetChecksumErrors(), f.ChecksumErrors());
    EXPECT_EQ(f.FirstTime(), accepted.front().Time());
    EXPECT_EQ(f.LastTime(), accepted.back().Time());
    EXPECT_EQ(ReadRecords(Data()).size(), accepted.size()) << "from the first record's line to the last one's";
    for (std::size_t i = 0; i < f.ValueCount(); ++i) {
        const std::string& name = f.ValueNames()[i];
        // Both ends start at the same empty range that Range uses. The comparison is exact because
        // extremes are picked from the values, not computed.
        double lo = DBL_MAX, hi = -DBL_MAX;
        set->GetValueRange(VariableKey::Build("AB12-0345", "DATA", name), lo, hi);
        const auto [expectedLo, expectedHi] = Range(accepted, i);
        EXPECT_EQ(lo, expectedLo) << name;
        EXPECT_EQ(hi, expectedHi) << name;
    }
}

TEST_F(Statistics, BlocksEqualBruteForceValues)
{
    const auto accepted = file->Accepted("DATA");
    DataFragment& f = Data();
    // Each level's stored blocks are checked, slot by slot, against BruteForceBlocks over the same
    // accepted records.
    for (int level = 0; level < DataFragment::LevelCount; ++level) {
        SCOPED_TRACE(DataFragment::LevelSeconds[level]);
        const auto blocks = BruteForceBlocks(accepted, DataFragment::LevelSeconds[level]);
        ASSERT_GT(blocks.size(), 0u);
        for (std::size_t i = 0; i < f.ValueCount(); ++i) {
            SCOPED_TRACE(f.ValueNames()[i]);
            const Blocks means = ReadBlocks(f, f.ValueNames()[i], level, "");
            const Blocks maxima = ReadBlocks(f, f.ValueNames()[i], level, "max");
            const Blocks minima = ReadBlocks(f, f.ValueNames()[i], level, "min");
            ASSERT_EQ(means.times.size(), blocks.size());
            // All three statistics must share the same block times.
            ASSERT_EQ(maxima.times, means.times);
            ASSERT_EQ(minima.times, means.times);
            for (std::size_t b = 0; b < blocks.size(); ++b) {
                EXPECT_EQ(means.times[b], blocks[b].end) << "a block stands at its whole end second";
                // The mean is a computed sum, so it is compared within ExpectSame's tolerance. Max
                // and min are chosen from the input values and must match exactly.
                ExpectSame(means.values[b], blocks[b].mean[i], "mean");
                EXPECT_EQ(maxima.values[b], blocks[b].max[i]);
                EXPECT_EQ(minima.values[b], blocks[b].min[i]);
            }
        }
    }
}

// A read from any time starts at the first record of that time, wherever it
// stands from the half-hour marks that reads start from.
TEST_F(Statistics, ReadsStartAtTheFirstRecordOfTheirTime)
{
    const auto accepted = file->Accepted("DATA");
    const double last = accepted.back().Time();
    // The cases cover the whole range, starts before the data or at NaN, both sides of the first
    // half-hour mark past Start, a point inside, the last record, and two starts past the data.
    const struct {
        double t0, t1;
    } cases[] = {
        {0.0, DataFragment::WholeRangeEnd},
        {-5.0, Start + 1.0},
        {NAN, Start + 1.0},
        {Start - 100.0, Start + 1.0},
        {Start + 1799.9, Start + 1801.0},
        {Start + 1800.0, Start + 1801.0},
        {Start + 5000.0, Start + 5001.0},
        {last - 0.5, last + 1.0},
        {Start + 1e6, Start + 1e6 + 1.0},
        {1e12, DataFragment::WholeRangeEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t0);
        std::vector<TimeValue> expected;
        for (const Record& r : accepted) {
            // WholeRangeEnd stands for no upper bound, so it is compared as HUGE_VAL. A NaN t0
            // fails every >= comparison, so that case expects no records; the two starts past the
            // last record expect none either.
            if (r.Time() >= c.t0 && r.Time() <= (c.t1 == DataFragment::WholeRangeEnd ? HUGE_VAL : c.t1))
                expected.push_back(TimeValue{r.seconds, r.nanoseconds});
        }
        const auto records = ReadRecords(Data(), c.t0, c.t1);
        ASSERT_EQ(records.size(), expected.size());
        for (std::size_t k = 0; k < records.size(); ++k) {
            EXPECT_EQ(records[k].time.seconds, expected[k].seconds) << k;
            EXPECT_EQ(records[k].time.nanoseconds, expected[k].nanoseconds) << k;
        }
    }
}

TEST_F(Statistics, PointSourceFollowsTheSpan)
{
    const auto accepted = file->Accepted("DATA");
    const DataFragment& f = Data();
    // Slot 5 is read from a start that is off the whole second, so no block end lies exactly on
    // it.
    const std::size_t slot = 5;
    const std::string key = VariableKey::Build("AB12-0345", "DATA", f.ValueNames()[slot]);
    const double t0 = Start + 100.05;
    // A 5000 s span is still served from the records, while 5000.5 s already switches to level 0,
    // so the switch lies between them. Each wider case here moves up one level.
    const struct {
        double t0, t1;
        int level;  // -1: the records
    } cases[] = {
        {t0, t0 + 5000.0, -1},
        {t0, t0 + 5000.5, 0},
        {t0 - 400000.0, t0 + 20000.0, 1},
        {t0 - 2000000.0, t0 + 20000.0, 2},
        {t0 - 10000000.0, t0 + 20000.0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t1 - c.t0);
        // Block expectations come from the whole accepted data. They are then kept by end time
        // within [t0, t1], the same window the records use.
        const auto blocks = c.level < 0 ? std::vector<Block>()
                                         : BruteForceBlocks(accepted, DataFragment::LevelSeconds[c.level]);
        // At the records level every statistic gets the raw values, so "max" and "min" there equal
        // the plain record values.
        for (const std::string statistic : {"", "max", "min"}) {
            std::vector<double> times, values, expectedTimes, expectedValues;
            set->GetData(key, statistic, times, values, c.t0, c.t1);
            if (c.level < 0) {
                for (const Record& r : accepted) {
                    if (r.Time() >= c.t0 && r.Time() <= c.t1) {
                        expectedTimes.push_back(r.Time());
                        expectedValues.push_back(r.values[slot]);
                    }
                }
            } else {
                for (const Block& b : blocks) {
                    if (b.end >= c.t0 && b.end <= c.t1) {
                        expectedTimes.push_back(b.end);
                        expectedValues.push_back(statistic.empty() ? b.mean[slot]
                                                 : statistic == "max" ? b.max[slot]
                                                                      : b.min[slot]);
                    }
                }
            }
            ASSERT_EQ(times.size(), expectedTimes.size()) << statistic;
            // A non-empty result keeps a case from passing on two empty vectors.
            ASSERT_GT(times.size(), 0u);
            for (std::size_t k = 0; k < times.size(); ++k) {
                EXPECT_EQ(times[k], expectedTimes[k]);
                ExpectSame(values[k], expectedValues[k], statistic.c_str());
            }
        }
        std::vector<double> times, values;
        set->GetData(key, "mean", times, values, c.t0, c.t1);
        // "mean" is not one of the block statistics. It returns points when the span is read from
        // the records and none once blocks would serve it.
        EXPECT_EQ(times.empty(), c.level >= 0) << "other statistics: records only";
    }
}

TEST_F(Statistics, WholeRangeAndOtherKeys)
{
    DataFragment& f = Data();
    const std::string key = VariableKey::Build("AB12-0345", "DATA", f.ValueNames()[2]);
    std::vector<double> times, values;
    // 2147483648 is 2^31, one past the largest 32-bit second, so this span covers all data. It is
    // served from level 0 blocks, whose times must match exactly.
    set->GetData(key, "", times, values, 0.0, 2147483648.0);
    EXPECT_EQ(times, ReadBlocks(f, f.ValueNames()[2], 0, "").times) << "the whole range reads minutes";
    // An unknown name, the serial in lower case and an unknown serial all give no points, so key
    // matching is exact and case-sensitive.
    for (const char* other : {"AB12-0345:DATA:nothing", "ab12-0345:DATA:DIAG", "NONE:X:Y"}) {
        // Cleared before each call so that points left from an earlier call cannot hide a result;
        // values is not checked here.
        times.clear();
        set->GetData(other, "", times, values, 0.0, 2147483648.0);
        EXPECT_TRUE(times.empty()) << other;
    }
    double lo = DBL_MAX, hi = -DBL_MAX;
    set->GetValueRange(key, lo, hi);
    EXPECT_EQ(std::make_pair(lo, hi), Range(file->Accepted("DATA"), 2));
    // An unknown variable name under the file's serial still gives UTC, while a key of no known
    // serial gives "Unknown".
    EXPECT_EQ(set->GetTimezoneName("AB12-0345:DATA:x"), "UTC");
    EXPECT_EQ(set->GetTimezoneName("other"), "Unknown");
}

// Puts a newline after each line, the last one included.
std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

TEST(BlockEdges, RecordOnTheEndSecondStaysInItsBlock)
{
    const std::int32_t tenOClock = 1714557600;
    DataSet set("run.txt");
    ParseText(set, Lines({"DATAH\tSECONDS\tNANOSECONDS\tA",
                          "DATA\t" + std::to_string(tenOClock + 30) + "\t0\t1",
                          "DATA\t" + std::to_string(tenOClock + 60) + "\t0\t3",
                          "DATA\t" + std::to_string(tenOClock + 60) + "\t500000000\t10"}));
    DataFragment& f = *set.fragments.at(0);
    // 1714557600 is a multiple of 60. The records at +30 and +60 fall in the block ending at +60,
    // and the one at +60.5 s opens the next block, which stays open. So there is one block: mean
    // (1+3)/2 = 2, max 3, min 1, and the 10 never counts.
    const Blocks means = ReadBlocks(f, "A", 0, "");
    EXPECT_EQ(means.times, std::vector<double>{tenOClock + 60.0});
    EXPECT_EQ(means.values, std::vector<double>{2.0});
    const Blocks maxima = ReadBlocks(f, "A", 0, "max");
    EXPECT_EQ(maxima.times, means.times);
    EXPECT_EQ(maxima.values, std::vector<double>{3.0});
    EXPECT_EQ(ReadBlocks(f, "A", 0, "min").values, std::vector<double>{1.0});
}

TEST(BlockEdges, TimesBefore1970EndAtTheMultipleAfterThem)
{
    DataSet set("run.txt");
    ParseText(set, Lines({"DATAH\tSECONDS\tA", "DATA\t-100\t1", "DATA\t-70\t3", "DATA\t-50\t5", "DATA\t-1\t7",
                          "DATA\t10\t9"}));
    // No NANOSECONDS column is given. Ends round up to the next minute for negative seconds too:
    // -100 and -70 fall in the block ending at -60 (mean 2), and -50 and -1 in the one ending at 0
    // (mean 6). 10 opens the block ending at 60, which stays open.
    const Blocks means = ReadBlocks(*set.fragments.at(0), "A", 0, "");
    EXPECT_EQ(means.times, (std::vector<double>{-60.0, 0.0}));
    EXPECT_EQ(means.values, (std::vector<double>{2.0, 6.0}));
}

TEST(BlockEdges, NanBlocksAndGaps)
{
    const std::int32_t t = 1714557600;
    DataSet set("run.txt");
    ParseText(set, Lines({"DATAH\tSECONDS\tA\tB",
                          "DATA\t" + std::to_string(t + 1) + "\tnan\t1",
                          "DATA\t" + std::to_string(t + 2) + "\tnan\t\t",
                          "DATA\t" + std::to_string(t + 61) + "\t4\t2",
                          "DATA\t" + std::to_string(t + 5 * 3600 + 1) + "\t5\t3",
                          "DATA\t" + std::to_string(t + 5 * 3600 + 2) + "\t6\t4"}));
    DataFragment& f = *set.fragments.at(0);
    // In the first minute A has only NaN, so its mean, max and min are NaN. B has 1 and an empty
    // field, which counts as NaN, so B's mean is NaN but its max is 1. The record at +61 fills the
    // block ending at +120 with mean 4. The records five hours later form an open block, so the
    // gap yields no blocks.
    const Blocks meansA = ReadBlocks(f, "A", 0, "");
    ASSERT_EQ(meansA.times.size(), 2u) << "no empty blocks over the gap";
    EXPECT_TRUE(std::isnan(meansA.values[0]));
    EXPECT_TRUE(std::isnan(ReadBlocks(f, "A", 0, "max").values.at(0))) << "all NaN: no extreme";
    EXPECT_TRUE(std::isnan(ReadBlocks(f, "A", 0, "min").values.at(0)));
    EXPECT_TRUE(std::isnan(ReadBlocks(f, "B", 0, "").values.at(0)));
    EXPECT_EQ(ReadBlocks(f, "B", 0, "max").values.at(0), 1.0);
    EXPECT_EQ(meansA.times[1], t + 120.0);
    EXPECT_EQ(meansA.values[1], 4.0);
    // One level-1 block closes; it holds the NaN records, and its mean stays NaN.
    const Blocks fiveMinutes = ReadBlocks(f, "A", 1, "");
    ASSERT_EQ(fiveMinutes.times.size(), 1u);
    EXPECT_TRUE(std::isnan(fiveMinutes.values[0])) << "NaN reaches the higher levels";

    double lo = DBL_MAX, hi = -DBL_MAX;
    std::vector<double> times, values;
    // A set built on run.txt has no serial, so its keys start with Unknown. No point over six
    // hours may carry the ±DBL_MAX seeds of an extreme, even where a block held only NaN.
    set.GetData("Unknown:DATA:A", "max", times, values, t, t + 6 * 3600);
    for (double v : values)
        EXPECT_FALSE(std::fabs(v) == DBL_MAX);
    // The range skips NaN values; A's numbers are 4, 5 and 6.
    set.GetValueRange("Unknown:DATA:A", lo, hi);
    EXPECT_EQ(lo, 4.0);
    EXPECT_EQ(hi, 6.0);
}

// A record's values pass the accumulator four, two or one at a time by
// where they stand; each slot must come out with the bits that two at a time
// give it, NaN signs included (a NaN plus another keeps the first one's).
TEST(StatAccumulatorAdd, EverySlotAsTwoAtATime)
{
    const double inf = INFINITY;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One column per slot, one row per record: NaN after inf (a negative NaN
    // in the compensation) meets a positive NaN, ties of zeros, extremes.
    const std::vector<std::vector<double>> rows = {
        {1.0, inf, nan, -0.0, 1e300, -inf, 3.0},
        {2.0, 1.0, 1.0, 0.0, 1e300, 5.0, nan},
        {nan, nan, -inf, -0.0, -1e300, inf, 4.0},
        {-3.0, 2.0, inf, 0.0, 7.0, nan, -2.0},
    };
    const std::size_t n = rows[0].size();
    StatAccumulator all;
    all.Resize(static_cast<unsigned>(n));
    // The lowest and highest arrays start at the empty range and are passed to every Add, so they
    // gather over all records.
    std::vector<double> allLowest(n, DBL_MAX), allHighest(n, -DBL_MAX);
    for (const std::vector<double>& row : rows) {
        DataRecord record(n);
        record.values = row;
        all.Add(record, allLowest.data(), allHighest.data());
    }
    // n is 7, so the pairs start at slots 0, 2 and 4. Slot 6 has no partner and is checked only by
    // the expectations after the loop.
    for (std::size_t slot = 0; slot + 1 < n; slot += 2) {
        SCOPED_TRACE("slots " + std::to_string(slot));
        StatAccumulator pair;
        pair.Resize(2);
        std::vector<double> lowest(2, DBL_MAX), highest(2, -DBL_MAX);
        for (const std::vector<double>& row : rows) {
            DataRecord record(2);
            record.values = {row[slot], row[slot + 1]};
            pair.Add(record, lowest.data(), highest.data());
        }
        // memcmp compares bits, so NaN signs and negative zero count, which == would miss.
        const auto same = [&](const std::vector<double>& wide, const std::vector<double>& two) {
            return std::memcmp(wide.data() + slot, two.data(), 2 * sizeof(double)) == 0;
        };
        EXPECT_TRUE(same(all.sum, pair.sum));
        EXPECT_TRUE(same(all.compensation, pair.compensation));
        EXPECT_TRUE(same(all.maximum, pair.maximum));
        EXPECT_TRUE(same(all.minimum, pair.minimum));
        EXPECT_TRUE(same(allLowest, lowest));
        EXPECT_TRUE(same(allHighest, highest));
    }
    // Slot 2 sees NaN, 1, -inf and inf, so its maximum is inf. Slot 6 sees 3, NaN, 4 and -2, so
    // its minimum is -2 with the NaN skipped.
    EXPECT_EQ(all.maximum[2], inf);
    EXPECT_EQ(all.minimum[6], -2.0);
    EXPECT_TRUE(std::signbit(all.minimum[3])) << "the first of equal zeros stays";
}

TEST(BlockEdges, TimesPast2038)
{
    DataSet smallest("run.txt");
    // 3429129001 lies past the blocks' 32-bit limit, yet it is kept as a record with its exact
    // time. One record leaves only an open block, so no level has a closed block.
    ParseText(smallest, "DATAH\tSECONDS\tA\nDATA\t3429129001\t1\n");
    ASSERT_EQ(smallest.fragments.size(), 1u);
    EXPECT_EQ(smallest.fragments[0]->FirstTime(), 3429129001.0);
    EXPECT_EQ(smallest.fragments[0]->RecordCount(), 1u);
    for (int level = 0; level < DataFragment::LevelCount; ++level)
        EXPECT_TRUE(ReadBlocks(*smallest.fragments[0], "A", level, "").times.empty()) << level;

    // Every 10 s from an hour before the blocks' 32-bit limit to three hours after.
    const std::int64_t from = 2147479200 - 3600;
    const std::int64_t to = std::int64_t(2147479200) + 3 * 3600;
    // from is a multiple of 10, so every record time is a multiple of 10, which the read counts
    // below rely on.
    std::vector<std::string> lines{"DATAH\tSECONDS\tA"};
    for (std::int64_t t = from; t <= to; t += 10)
        lines.push_back("DATA\t" + std::to_string(t) + "\t1");
    TempFolder folder;
    const std::string path = folder.File("run.txt");
    WriteAll(path, Lines(lines));
    DataSet set(path);
    ParseText(set, Lines(lines));
    DataFragment& f = *set.fragments.at(0);
    EXPECT_EQ(f.LastTime(), static_cast<double>(to));
    // The first record closes the blocks that end on it; the blocks that end
    // on the last record stay open.
    const std::size_t closed[DataFragment::LevelCount] = {240, 48, 8, 3};
    for (int level = 0; level < DataFragment::LevelCount; ++level) {
        SCOPED_TRACE(level);
        const std::int64_t length = DataFragment::LevelSeconds[level];
        const Blocks means = ReadBlocks(f, "A", level, "");
        // Block times follow one another by exactly one length, starting from the multiple of the
        // length at or below from.
        ASSERT_EQ(means.times.size(), closed[level]);
        for (std::size_t i = 0; i < means.times.size(); ++i)
            EXPECT_EQ(means.times[i], static_cast<double>(from / length * length + length * static_cast<std::int64_t>(i)));
    }
    // Reads start from the half-hour marks past the limit as well.
    for (const std::int64_t t0 : {from, std::int64_t(2147479200) - 5, std::int64_t(2147479200) + 1795, to - 1805, to}) {
        SCOPED_TRACE(t0);
        const auto records = ReadRecords(f, static_cast<double>(t0), static_cast<double>(t0) + 25.0);
        // first rounds t0 up to the next multiple of 10, the first record time at or after t0. The
        // count runs to the earlier of t0 + 25 and the last record. For t0 = 2147479195 the read
        // holds 2147479200 to 2147479220, three records; for t0 = to only that one record is left.
        const std::int64_t first = (t0 + 9) / 10 * 10;
        ASSERT_EQ(records.size(), static_cast<std::size_t>((std::min(t0 + 25, to) - first) / 10 + 1));
        EXPECT_EQ(records.front().time.seconds, first);
    }
}

TEST(BlockEdges, TimesGoingBackwards)
{
    TempFolder folder;
    DataGenerator::Options options;
    options.seconds = 4000;
    // These options make the record times go back partway through the file, so time order and file
    // order differ.
    options.backwardsAt = 2000;
    options.backwardsSeconds = 1500;
    const GeneratedFile file = Generate(options, folder.File("AB12-0345-b.txt"));
    DataSet set(file.path);
    LoadDataFile(set, file.path);
    DataFragment& f = *set.fragments.at(0);
    const auto accepted = file.Accepted("DATA");
    EXPECT_EQ(f.RecordCount(), accepted.size());
    EXPECT_EQ(f.LastTime(), accepted.back().Time()) << "the last in file order";
    // A read gives every record in file order from the first one of its
    // time on, also where the time was passed before the clock went back.
    for (const double t0 : {Start + 10.0, Start + 1900.0, Start + 2400.0}) {
        SCOPED_TRACE(t0 - Start);
        // The expected read is the tail of the accepted records in file order, from the first one
        // at or after t0. It includes later records whose times fall before t0 again.
        const auto first = std::find_if(accepted.begin(), accepted.end(), [&](const Record& r) { return r.Time() >= t0; });
        const auto records = ReadRecords(f, t0);
        ASSERT_EQ(records.size(), static_cast<std::size_t>(accepted.end() - first));
        for (std::size_t k = 0; k < records.size(); ++k)
            ASSERT_EQ(records[k].Seconds(), first[k].Time()) << k;
    }
}

}  // namespace
