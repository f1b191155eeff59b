// Read cursors: the records between two times, read again from plain files,
// archives and several files of one instrument.
#include <gtest/gtest.h>

#include <cmath>

#include <memory>

#include "DataFileLoad.h"
#include "DataSet.h"

namespace {

using Record = DataGenerator::Record;

const std::int32_t Start = 1714564800;

// Holds one record's time and values outside any cursor, so the results of different ways of
// reading can be compared as plain lists.
struct Seen {
    std::int64_t seconds;
    std::int32_t nanoseconds;
    std::vector<double> values;
};

// Collects the cursor's records from its current position until AtEnd. It then calls Next once
// more past the end and expects AtEnd to stay true, so a cursor that restarts or wraps after
// running out fails here.
std::vector<Seen> Walk(DataFragment::Context& cursor)
{
    std::vector<Seen> seen;
    for (; !cursor.AtEnd(); cursor.Next()) {
        const DataRecord& r = cursor.Current();
        seen.push_back({r.time.seconds, r.time.nanoseconds, r.values});
    }
    cursor.Next();
    EXPECT_TRUE(cursor.AtEnd()) << "exhaustion is final";
    return seen;
}

// The records of the tag in every section of the shared set.
std::vector<Seen> ReadSet(const DataSet& set, const std::string& tag, double t0, double t1)
{
    std::vector<Seen> seen;
    // Only sections of the instrument "AB12-0345" count. ReadRecords walks them in the set's
    // section order through one shared Source.
    for (const DataRecord& r : ReadRecords(set, "AB12-0345", tag, t0, t1))
        seen.push_back({r.time.seconds, r.time.nanoseconds, r.values});
    return seen;
}

// Applies the closed interval [t0, t1] to the generator's own list, in write order. A record
// exactly at t0 or t1 is kept, so the "one record" span with t0 == t1 == Start + 0.3 expects just
// the records stamped at that instant.
std::vector<Seen> Expected(const std::vector<Record>& records, double t0, double t1)
{
    std::vector<Seen> out;
    for (const Record& r : records) {
        if (r.Time() >= t0 && r.Time() <= t1)
            out.push_back({r.seconds, r.nanoseconds, r.values});
    }
    return out;
}

void ExpectRecords(const std::vector<Seen>& seen, const std::vector<Seen>& expected)
{
    // ASSERT_* returns only from this helper. The calling test keeps running, so each span in a
    // loop still reports its own failure.
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t k = 0; k < seen.size(); ++k) {
        ASSERT_EQ(seen[k].seconds, expected[k].seconds) << k;
        ASSERT_EQ(seen[k].nanoseconds, expected[k].nanoseconds) << k;
        ASSERT_EQ(seen[k].values.size(), expected[k].values.size()) << k;
        for (std::size_t i = 0; i < seen[k].values.size(); ++i)
            ASSERT_EQ(seen[k].values[i], expected[k].values[i]) << k << " " << i;
    }
}

// Loads each file into its own set and merges the sections into one shared set.
std::unique_ptr<DataSet> LoadShared(const std::vector<std::string>& paths)
{
    auto shared = std::make_unique<DataSet>();
    for (const std::string& path : paths) {
        // Each file is loaded into its own DataSet named after its path, and only then are its
        // sections handed to the shared set with TakeLoaded. TwoFilesOfOneInstrumentInTimeOrder
        // relies on TakeLoaded putting the earlier file first, whatever the load order.
        DataSet loaded(path);
        LoadDataFile(loaded, path);
        EXPECT_EQ(loaded.GetErrorText(), "") << path;
        shared->TakeLoaded(loaded);
    }
    return shared;
}

// Read windows as offsets from Start. They cover the whole line, a single instant, a window with
// no exact hits at its ends, windows straddling Start + 1800 and Start + 3600, and windows that
// begin before or lie after the data. 2147483648.0 is 2^31 seconds.
const struct Span {
    const char* name;
    double t0;
    double t1;
} Spans[] = {
    {"everything", 0.0, 2147483648.0},
    {"one record", Start + 0.3, Start + 0.3},
    {"between records", Start + 10.01, Start + 12.0},
    {"across an index entry", Start + 1799.95, Start + 1800.3},
    {"across an entry", Start + 1790.0, Start + 3610.0},
    {"from before the data", Start - 100.0, Start + 1.0},
    {"to the end", Start + 3900.0, 2147483648.0},
    {"after the data", Start + 9000.0, Start + 9100.0},
};

// 4000 seconds of data reaches past the last span's Start + 3900. Damaged CHK values, a DATASTAT
// section and CRLF line ends make every reread meet the same irregular lines the load met.
DataGenerator::Options Plain()
{
    DataGenerator::Options options;
    options.seconds = 4000;
    options.badChecksumEvery = 53;
    options.statSection = true;
    options.crlf = true;
    return options;
}

TEST(Cursor, PlainFileYieldsTheGeneratorsRecords)
{
    TempFolder folder;
    const GeneratedFile file = Generate(Plain(), folder.File("AB12-0345-a.txt"));
    auto shared = LoadShared({file.path});
    // One section of DATA and one of DATASTAT, in that order, because statSection is set.
    ASSERT_EQ(shared->fragments.size(), 2u);
    DataFragment* data = shared->fragments[0].get();
    ASSERT_EQ(data->Tag(), "DATA");
    // Taken before any reread, so the check after the loop sees only the errors counted while
    // reading again.
    const std::uint32_t errorsAfterLoad = data->ChecksumErrors();
    const auto accepted = file.Accepted("DATA");
    for (const Span& span : Spans) {
        SCOPED_TRACE(span.name);
        const auto expected = Expected(accepted, span.t0, span.t1);
        // Each span gets a fresh Source. The single-section cursor and the set-level read must
        // both equal the same filtered list.
        DataFragment::Source source;
        DataFragment::Context section(data, span.t0, span.t1, source);
        ExpectRecords(Walk(section), expected);
        ExpectRecords(ReadSet(*shared, "DATA", span.t0, span.t1), expected);
    }
    // Rereading passes the bad CHK lines again and adds to the section's count, so the count can
    // only have grown.
    EXPECT_GT(data->ChecksumErrors(), errorsAfterLoad) << "bad lines met again are counted again";
    ExpectRecords(ReadSet(*shared, "DATASTAT", 0.0, 2147483648.0), Expected(file.Accepted("DATASTAT"), 0.0, 2147483648.0));
}

TEST(Cursor, WholeRangeReachesPast2038)
{
    TempFolder folder;
    DataGenerator::Options options;
    // This start lies above 2147483648, the end used by the other tests. The read must therefore
    // go to DataFragment::WholeRangeEnd, and the expected list is filtered with HUGE_VAL as its
    // upper bound.
    options.start = 3429129000;
    options.seconds = 30;
    const GeneratedFile file = Generate(options, folder.File("AB12-0345-late.txt"));
    auto shared = LoadShared({file.path});
    const auto accepted = file.Accepted("DATA");
    ASSERT_FALSE(accepted.empty());
    ExpectRecords(ReadSet(*shared, "DATA", 0.0, DataFragment::WholeRangeEnd), Expected(accepted, 0.0, HUGE_VAL));
    std::vector<double> times, values;
    // The key is written by hand as instrument:tag:name with the first DATA value name. Over the
    // whole range, GetData is expected to give one time per accepted record.
    shared->GetData("AB12-0345:DATA:" + file.names.at("DATA0").at(0), "", times, values, 0.0,
                    DataFragment::WholeRangeEnd);
    EXPECT_EQ(times.size(), accepted.size());
}

TEST(Cursor, ArchivesWithAndWithoutHeadersInEveryEntry)
{
    TempFolder folder;
    // The same file is written twice, once with a header in every archive entry and once with a
    // header only in the first. Every span must read the same either way.
    for (bool entryHeaders : {true, false}) {
        SCOPED_TRACE(entryHeaders ? "headers in every entry" : "header in the first entry");
        DataGenerator::Options options = Plain();
        options.entryHeaders = entryHeaders;
        const GeneratedFile file = Generate(options, folder.File(entryHeaders ? "a.qgx" : "b.qgx"));
        auto shared = LoadShared({file.path});
        const auto accepted = file.Accepted("DATA");
        // One section per entry and tag: offsets belong to one entry each.
        EXPECT_EQ(shared->fragments.size(), 6u);
        // Every section must carry the name of the archive entry it came from.
        for (const auto& fragment : shared->fragments)
            EXPECT_NE(fragment->Entry().name, "");
        for (const Span& span : Spans) {
            SCOPED_TRACE(span.name);
            ExpectRecords(ReadSet(*shared, "DATA", span.t0, span.t1), Expected(accepted, span.t0, span.t1));
        }
    }
}

TEST(Cursor, TwoFilesOfOneInstrumentInTimeOrder)
{
    TempFolder folder;
    DataGenerator::Options early = Plain();
    early.seconds = 1000;
    DataGenerator::Options late = early;
    // The early file covers 1000 seconds from Start and the late one starts at Start + 5000,
    // leaving a gap with no records. The late file has no bad CHK lines.
    late.start = Start + 5000;
    late.badChecksumEvery = 0;
    const GeneratedFile second = Generate(late, folder.File("AB12-0345-late.txt"));
    const GeneratedFile first = Generate(early, folder.File("AB12-0345-early.qgx"));
    // The late file is loaded first, and the next assertion expects the early file's section at
    // the front anyway.
    auto shared = LoadShared({second.path, first.path});
    ASSERT_EQ(shared->fragments.front()->Filename(), first.path);
    // The early file's records come before the late file's, matching the section order the read
    // walks.
    std::vector<Record> all = first.Accepted("DATA");
    for (const Record& r : second.Accepted("DATA"))
        all.push_back(r);
    // "the gap" expects an empty result. "second file only" begins at Start + 1000 and so expects
    // only the late file's records.
    const Span spans[] = {
        {"everything", 0.0, 2147483648.0},
        {"second file only", Start + 1000.0, Start + 5001.0},
        {"across both", Start + 990.0, Start + 5010.0},
        {"the gap", Start + 1001.0, Start + 4999.0},
    };
    for (const Span& span : spans) {
        SCOPED_TRACE(span.name);
        ExpectRecords(ReadSet(*shared, "DATA", span.t0, span.t1), Expected(all, span.t0, span.t1));
    }
}

TEST(Cursor, SectionStopsAtItsOwnEnd)
{
    TempFolder folder;
    DataGenerator::Options options = Plain();
    options.seconds = 600;
    // secondHeader puts a second DATA header in the same file, so the file loads as two DATA
    // sections.
    options.secondHeader = true;
    const GeneratedFile file = Generate(options, folder.File("AB12-0345-two.txt"));
    auto shared = LoadShared({file.path});
    std::vector<DataFragment*> data;
    for (const auto& fragment : shared->fragments) {
        if (fragment->Tag() == "DATA")
            data.push_back(fragment.get());
    }
    ASSERT_EQ(data.size(), 2u);
    DataFragment::Source firstSource;
    // Each cursor gets the whole range but must stop at its own section's end. Accepted(tag, n)
    // picks the generator's records of section n to compare against.
    DataFragment::Context first(data[0], 0.0, 2147483648.0, firstSource);
    ExpectRecords(Walk(first), Expected(file.Accepted("DATA", 0), 0.0, 2147483648.0));
    DataFragment::Source secondSource;
    DataFragment::Context second(data[1], 0.0, 2147483648.0, secondSource);
    ExpectRecords(Walk(second), Expected(file.Accepted("DATA", 1), 0.0, 2147483648.0));
    // The set-level read walks both sections and must return each record exactly once, with none
    // counted twice at the boundary.
    EXPECT_EQ(ReadSet(*shared, "DATA", 0.0, 2147483648.0).size(), file.Accepted("DATA").size()) << "each record once";
}

// Small files whose records the cursors once missed: each is read again as
// it loaded, every way, also by fresh cursors one after another.
TEST(Cursor, RereadsGiveTheLoadedRecords)
{
    // A tiny file's text and the seconds its records must read back as, in order.
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::int64_t> seconds;
    };
    const Case cases[] = {
        {"no value column",
         "DATAH\tSECONDS\tNANOSECONDS\nDATA\t1714564800\t0\nDATA\t1714564801\t500\nDATA\t1714564802\t0\n",
         {1714564800, 1714564801, 1714564802}},
        {"first record before 1970", "DATAH\tSECONDS\tA\nDATA\t-100\t1\nDATA\t5\t2\nDATA\t6\t3\n", {-100, 5, 6}},
        {"before 1970 only, on an index boundary", "DATAH\tSECONDS\tA\nDATA\t-3600\t1\nDATA\t-1801\t2\nDATA\t-1800\t3\n",
         {-3600, -1801, -1800}},
        {"date and time fields out of range",
         "Timezone:\tUTC\nDATAH\tDATE\tTIME\tA\nDATA\t0401-05-52\t10:176:97\t1\nDATA\t0401-05-52\t10:176:97\t2\n",
         {-49499769600, -49499769600}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TempFolder folder;
        folder.Write("AB12-0345-small.txt", test.text);
        auto shared = LoadShared({folder.File("AB12-0345-small.txt")});
        ASSERT_EQ(shared->fragments.size(), 1u);
        // A section-level reread of every kind is checked first. reread[0] holds the only
        // section's records.
        const std::vector<std::vector<DataRecord>> reread = ExpectRereadsAgree(*shared);
        std::vector<std::int64_t> seconds;
        for (const DataRecord& record : reread[0])
            seconds.push_back(record.time.seconds);
        EXPECT_EQ(seconds, test.seconds);
        // Two fresh cursors in a row must each give the same list, so no state left by an earlier
        // read may change a later one.
        for (int again = 0; again < 2; ++again) {
            std::vector<std::int64_t> fresh;
            for (const DataRecord& record : ReadRecords(*shared->fragments[0], -HUGE_VAL, HUGE_VAL))
                fresh.push_back(record.time.seconds);
            EXPECT_EQ(fresh, test.seconds) << "fresh cursor " << again;
        }
        // The set is read from -HUGE_VAL, because the default t0 of 0.0 would drop the negative
        // seconds of the cases that go before 1970.
        EXPECT_EQ(ReadSet(*shared, "DATA", -HUGE_VAL, HUGE_VAL).size(), test.seconds.size()) << "the set's cursor";
    }
}

}  // namespace
