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

#include "DataFileLoad.h"
#include "DataSet.h"
#include "StatAccumulator.h"
#include "VariableKey.h"

namespace {

using Record = DataGenerator::Record;

const std::int32_t Start = 1714564800;  // a multiple of two hours

struct Block {
    std::int32_t end = 0;
    std::vector<double> mean, max, min;
};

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
    while (first < records.size()) {
        const std::int32_t end = BlockEnd(records[first], length);
        std::size_t last = first;
        while (last < records.size() && BlockEnd(records[last], length) == end)
            ++last;
        if (last == records.size())
            break;  // the open block has no block record
        Block block;
        block.end = end;
        const std::size_t n = records[first].values.size();
        for (std::size_t i = 0; i < n; ++i) {
            double sum = 0.0;
            double hi = -INFINITY;
            double lo = INFINITY;
            bool any = false;
            for (std::size_t k = first; k < last; ++k) {
                const double v = records[k].values[i];
                sum += v;
                if (!std::isnan(v)) {
                    any = true;
                    hi = std::max(hi, v);
                    lo = std::min(lo, v);
                }
            }
            block.mean.push_back(sum / static_cast<double>(last - first));
            block.max.push_back(any ? hi : NAN);
            block.min.push_back(any ? lo : NAN);
        }
        blocks.push_back(block);
        first = last;
    }
    return blocks;
}

void ExpectSame(double actual, double expected, const char* what)
{
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what;
    } else {
        EXPECT_NEAR(actual, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << what;
    }
}

class Statistics : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<TempFolder>();
        DataGenerator::Options options;
        options.seconds = 3 * 3600 + 200;
        options.badChecksumEvery = 37;
        options.statSection = true;
        file = std::make_unique<GeneratedFile>(Generate(options, folder->File("AB12-0345-a.txt")));
        set = std::make_unique<DataSet>(file->path);
        LoadDataFile(*set, file->path);
    }
    static void TearDownTestSuite()
    {
        set.reset();
        file.reset();
        folder.reset();
    }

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
    ASSERT_EQ(set->fragments.size(), 2u);
    const auto accepted = file->Accepted("DATA");
    const DataFragment& f = Data();
    EXPECT_EQ(f.ValueNames(), file->names.at("DATA0"));
    std::set<std::string> keys, expectedKeys;
    set->GetVariableKeys(keys);
    for (const char* tag : {"DATA", "DATASTAT"}) {
        for (const std::string& name : file->names.at(std::string(tag) + "0"))
            expectedKeys.insert("AB12-0345:" + std::string(tag) + ":" + name);
    }
    EXPECT_EQ(keys, expectedKeys);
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
    EXPECT_GT(badLines, 0);
    EXPECT_EQ(f.ChecksumErrors(), static_cast<std::uint32_t>(badLines)) << "rejected lines are counted";
    EXPECT_EQ(set->GetChecksumErrors(), f.ChecksumErrors());
    EXPECT_EQ(f.FirstTime(), accepted.front().Time());
    EXPECT_EQ(f.LastTime(), accepted.back().Time());
    EXPECT_EQ(f.FirstOffset(), accepted.front().offset);
    EXPECT_GT(f.EndOffset(), accepted.back().offset);
    for (std::size_t i = 0; i < f.ValueCount(); ++i) {
        double lo = DBL_MAX, hi = -DBL_MAX;
        for (const Record& r : accepted) {
            lo = std::min(lo, r.values[i]);
            hi = std::max(hi, r.values[i]);
        }
        EXPECT_EQ(f.MinimumValues()[i], lo) << f.ValueNames()[i];
        EXPECT_EQ(f.MaximumValues()[i], hi) << f.ValueNames()[i];
    }
}

TEST_F(Statistics, BlocksEqualBruteForceValues)
{
    const auto accepted = file->Accepted("DATA");
    const DataFragment& f = Data();
    for (int level = 0; level < DataFragment::LevelCount; ++level) {
        SCOPED_TRACE(DataFragment::LevelSeconds[level]);
        const auto blocks = BruteForceBlocks(accepted, DataFragment::LevelSeconds[level]);
        ASSERT_GT(blocks.size(), 0u);
        ASSERT_EQ(f.Means()[level].size(), blocks.size());
        ASSERT_EQ(f.Maxima()[level].size(), blocks.size());
        ASSERT_EQ(f.Minima()[level].size(), blocks.size());
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            EXPECT_EQ(f.Means()[level][b].time.seconds, blocks[b].end);
            EXPECT_EQ(f.Means()[level][b].time.nanoseconds, 0);
            for (std::size_t i = 0; i < f.ValueCount(); ++i) {
                ExpectSame(f.Means()[level][b].values[i], blocks[b].mean[i], "mean");
                EXPECT_EQ(f.Maxima()[level][b].values[i], blocks[b].max[i]);
                EXPECT_EQ(f.Minima()[level][b].values[i], blocks[b].min[i]);
            }
        }
    }
}

TEST_F(Statistics, OffsetIndexPointsAtTheFirstRecordOfEachHalfHour)
{
    const auto accepted = file->Accepted("DATA");
    const DataFragment& f = Data();
    ASSERT_EQ(f.OffsetIndex().size(), 7u);
    for (const auto& entry : f.OffsetIndex()) {
        EXPECT_EQ(entry.first % 1800, 0u);
        auto first = std::find_if(accepted.begin(), accepted.end(),
                                  [&](const Record& r) { return r.seconds >= static_cast<std::int32_t>(entry.first); });
        ASSERT_NE(first, accepted.end());
        EXPECT_EQ(entry.second, first->offset) << entry.first;
    }
    const std::int64_t lastIndexed = f.OffsetIndex().rbegin()->second;
    const struct {
        double t;
        std::int64_t offset;
    } cases[] = {
        {0.0, f.FirstOffset()},
        {-5.0, f.FirstOffset()},
        {NAN, f.FirstOffset()},
        {Start - 100.0, f.FirstOffset()},
        {Start + 1799.9, f.FirstOffset()},
        {Start + 1800.0, f.OffsetIndex().at(Start + 1800)},
        {Start + 5000.0, f.OffsetIndex().at(Start + 3600)},
        {Start + 1e6, lastIndexed},
        {1e12, lastIndexed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.FindStartOffset(c.t), c.offset) << c.t;
    EXPECT_EQ(f.FindEndOffset(2147483648.0), f.EndOffset());
    EXPECT_EQ(f.FindEndOffset(Start + 1799.5), f.OffsetIndex().at(Start + 1800));
    EXPECT_EQ(f.FindEndOffset(Start + 1e6), f.EndOffset());
}

TEST_F(Statistics, PointSourceFollowsTheSpan)
{
    const auto accepted = file->Accepted("DATA");
    const DataFragment& f = Data();
    const std::size_t slot = 5;
    const std::string key = VariableKey::Build("AB12-0345", "DATA", f.ValueNames()[slot]);
    const double t0 = Start + 100.05;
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
        const auto blocks = c.level < 0 ? std::vector<Block>()
                                         : BruteForceBlocks(accepted, DataFragment::LevelSeconds[c.level]);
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
            ASSERT_GT(times.size(), 0u);
            for (std::size_t k = 0; k < times.size(); ++k) {
                EXPECT_EQ(times[k], expectedTimes[k]);
                ExpectSame(values[k], expectedValues[k], statistic.c_str());
            }
        }
        std::vector<double> times, values;
        set->GetData(key, "mean", times, values, c.t0, c.t1);
        EXPECT_EQ(times.empty(), c.level >= 0) << "other statistics: records only";
    }
}

TEST_F(Statistics, WholeRangeAndOtherKeys)
{
    const DataFragment& f = Data();
    const std::string key = VariableKey::Build("AB12-0345", "DATA", f.ValueNames()[2]);
    std::vector<double> times, values;
    set->GetData(key, "", times, values, 0.0, 2147483648.0);
    EXPECT_EQ(times.size(), f.Means()[0].size());
    for (const char* other : {"AB12-0345:DATA:nothing", "ab12-0345:DATA:DIAG", "NONE:X:Y"}) {
        times.clear();
        set->GetData(other, "", times, values, 0.0, 2147483648.0);
        EXPECT_TRUE(times.empty()) << other;
    }
    double lo = DBL_MAX, hi = -DBL_MAX;
    set->GetValueRange(key, lo, hi);
    EXPECT_EQ(lo, f.MinimumValues()[2]);
    EXPECT_EQ(hi, f.MaximumValues()[2]);
    EXPECT_EQ(set->GetTimezoneName("AB12-0345:DATA:x"), "UTC");
    EXPECT_EQ(set->GetTimezoneName("other"), "Unknown");
}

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
    const DataFragment& f = *set.fragments.at(0);
    ASSERT_EQ(f.Means()[0].size(), 1u);
    EXPECT_EQ(f.Means()[0][0].time.seconds, tenOClock + 60);
    EXPECT_EQ(f.Means()[0][0].time.nanoseconds, 0);
    EXPECT_EQ(f.Means()[0][0].values[0], 2.0);
    EXPECT_EQ(f.Maxima()[0][0].values[0], 3.0);
    EXPECT_EQ(f.Minima()[0][0].values[0], 1.0);
    EXPECT_EQ(f.Maxima()[0][0].time.seconds, tenOClock + 60);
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
    const DataFragment& f = *set.fragments.at(0);
    ASSERT_EQ(f.Means()[0].size(), 2u) << "no empty blocks over the gap";
    EXPECT_TRUE(std::isnan(f.Means()[0][0].values[0]));
    EXPECT_TRUE(std::isnan(f.Maxima()[0][0].values[0])) << "all NaN: no extreme";
    EXPECT_TRUE(std::isnan(f.Minima()[0][0].values[0]));
    EXPECT_TRUE(std::isnan(f.Means()[0][0].values[1]));
    EXPECT_EQ(f.Maxima()[0][0].values[1], 1.0);
    EXPECT_EQ(f.Means()[0][1].time.seconds, t + 120);
    EXPECT_EQ(f.Means()[0][1].values[0], 4.0);
    ASSERT_EQ(f.Means()[1].size(), 1u);
    EXPECT_TRUE(std::isnan(f.Means()[1][0].values[0])) << "NaN reaches the higher levels";
    EXPECT_EQ(f.MinimumValues()[0], 4.0);
    EXPECT_EQ(f.MaximumValues()[0], 6.0);

    double lo = DBL_MAX, hi = -DBL_MAX;
    std::vector<double> times, values;
    set.GetData("Unknown:DATA:A", "max", times, values, t, t + 6 * 3600);
    for (double v : values)
        EXPECT_FALSE(std::fabs(v) == DBL_MAX);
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
    std::vector<double> allLowest(n, DBL_MAX), allHighest(n, -DBL_MAX);
    for (const std::vector<double>& row : rows) {
        DataRecord record(n);
        record.values = row;
        all.Add(record, allLowest.data(), allHighest.data());
    }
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
    EXPECT_EQ(all.maximum[2], inf);
    EXPECT_EQ(all.minimum[6], -2.0);
    EXPECT_TRUE(std::signbit(all.minimum[3])) << "the first of equal zeros stays";
}

TEST(BlockEdges, TimesPast2038)
{
    DataSet smallest("run.txt");
    ParseText(smallest, "DATAH\tSECONDS\nDATA\t3429129001\n");
    ASSERT_EQ(smallest.fragments.size(), 1u);
    EXPECT_EQ(smallest.fragments[0]->FirstTime(), 3429129001.0);
    EXPECT_EQ(smallest.fragments[0]->RecordCount(), 1u);
    EXPECT_TRUE(smallest.fragments[0]->Means()[3].empty());

    // Every 10 s from an hour before the blocks' 32-bit limit to three hours after.
    const std::int64_t from = 2147479200 - 3600;
    const std::int64_t to = std::int64_t(2147479200) + 3 * 3600;
    std::vector<std::string> lines{"DATAH\tSECONDS\tA"};
    for (std::int64_t t = from; t <= to; t += 10)
        lines.push_back("DATA\t" + std::to_string(t) + "\t1");
    DataSet set("run.txt");
    ParseText(set, Lines(lines));
    const DataFragment& f = *set.fragments.at(0);
    EXPECT_EQ(f.LastTime(), static_cast<double>(to));
    // The first record closes the blocks that end on it; the blocks that end
    // on the last record stay open.
    const std::size_t closed[DataFragment::LevelCount] = {240, 48, 8, 3};
    for (int level = 0; level < DataFragment::LevelCount; ++level) {
        SCOPED_TRACE(level);
        const std::int64_t length = DataFragment::LevelSeconds[level];
        ASSERT_EQ(f.Means()[level].size(), closed[level]);
        for (std::size_t i = 0; i < f.Means()[level].size(); ++i)
            EXPECT_EQ(f.Means()[level][i].time.seconds, from / length * length + length * static_cast<std::int64_t>(i));
    }
    ASSERT_EQ(f.OffsetIndex().size(), 9u);
    EXPECT_EQ(f.OffsetIndex().rbegin()->first, to);
}

TEST(BlockEdges, TimesGoingBackwards)
{
    TempFolder folder;
    DataGenerator::Options options;
    options.seconds = 4000;
    options.backwardsAt = 2000;
    options.backwardsSeconds = 1500;
    const GeneratedFile file = Generate(options, folder.File("AB12-0345-b.txt"));
    DataSet set(file.path);
    LoadDataFile(set, file.path);
    const DataFragment& f = *set.fragments.at(0);
    const auto accepted = file.Accepted("DATA");
    EXPECT_EQ(f.RecordCount(), accepted.size());
    EXPECT_EQ(f.LastTime(), accepted.back().Time()) << "the last in file order";
    std::vector<std::int64_t> keys;
    for (const auto& entry : f.OffsetIndex())
        keys.push_back(entry.first);
    EXPECT_EQ(keys, (std::vector<std::int64_t>{Start, Start + 1800})) << "no entry until the boundary is reached again";
}

}  // namespace
