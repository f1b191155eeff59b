// Moving sections between sets, removing them, and what the set lists.
#include <gtest/gtest.h>

#include <cfloat>

#include "DataFileLoad.h"
#include "DataSet.h"

namespace {

// Appends the low byte of the sum of the line's bytes, including its trailing tab, then a newline;
// "AB" gives 65+66=131 and so "AB131\n".
std::string Checked(const std::string& line)
{
    unsigned sum = 0;
    for (char c : line)
        sum += static_cast<unsigned char>(c);
    return line + std::to_string(sum & 0xFFu) + "\n";
}

// A file's own set with one DATA section whose records start at seconds.
std::unique_ptr<DataSet> Loaded(const std::string& name, const std::string& instrument, int seconds,
                                int records = 2)
{
    auto set = std::make_unique<DataSet>(name);
    // A DATADIAGH line that declares the diagnostic bit P, and a DATAH header whose last column is
    // CHK, so each record ends with its checksum.
    std::string text = "Instrument:\t" + instrument +
                       "\nSoftware Version:\tv-" + name +
                       "\nDATADIAGH\tP\nDATAH\tSECONDS\tDIAG\tCO2(ppm)\tCHK\n";
    // Record i has SECONDS seconds+i and CO2 4i, so with the default of two records the times are
    // seconds and seconds+1.
    for (int i = 0; i < records; ++i)
        text += Checked("DATA\t" + std::to_string(seconds + i) + "\t1\t4" + std::to_string(i) + "\t");
    text += "DATASTATH\tSECONDS\tX\n";
    ParseText(*set, text);
    return set;
}

// The sets are taken ten first, yet nine (32400 s) comes out ahead of ten (36000 s), so the order
// follows record time and not the order of taking.
TEST(Bookkeeping, TakeLoadedKeepsSectionsWithRecordsInTimeOrder)
{
    DataSet shared;
    auto ten = Loaded("AB12-0345-ten.txt", "AB12-0345", 36000);
    auto nine = Loaded("AB12-0345-nine.txt", "AB12-0345", 32400);
    ASSERT_EQ(ten->fragments.size(), 2u) << "the DATASTAT section has no record";
    shared.TakeLoaded(*ten);
    shared.TakeLoaded(*nine);
    ASSERT_EQ(shared.fragments.size(), 2u);
    EXPECT_EQ(shared.fragments[0]->Filename(), "AB12-0345-nine.txt");
    EXPECT_EQ(shared.fragments[1]->Filename(), "AB12-0345-ten.txt");
    ten.reset();
    EXPECT_EQ(shared.fragments[1]->RecordCount(), 2u) << "sections outlive the file's own set";

    // The range is widened to the first record of nine, 32400, and the last record of ten,
    // 36000+1.
    double begin = DBL_MAX, end = -DBL_MAX;
    shared.GetInstrumentTimeRange("AB12-0345", begin, end);
    EXPECT_EQ(begin, 32400.0);
    EXPECT_EQ(end, 36001.0);
}

TEST(Bookkeeping, RemoveFile)
{
    DataSet shared;
    // Two loads of a.txt, at 100 and 101 s, so RemoveFile must drop both sections with that name.
    for (int copy = 0; copy < 2; ++copy) {
        auto again = Loaded("a.txt", "A-1", 100 + copy);
        shared.TakeLoaded(*again);
    }
    auto other = Loaded("b.txt", "B-1", 50);
    shared.TakeLoaded(*other);
    auto third = Loaded("c.txt", "A-1", 10);
    shared.TakeLoaded(*third);
    ASSERT_EQ(shared.fragments.size(), 4u);
    shared.RemoveFile("a.txt");
    ASSERT_EQ(shared.fragments.size(), 2u);
    // c.txt (10 s) comes before b.txt (50 s) even though its instrument differs and it was taken
    // last, so the remaining sections stay in time order.
    EXPECT_EQ(shared.fragments[0]->Filename(), "c.txt");
    EXPECT_EQ(shared.fragments[1]->Filename(), "b.txt");
}

TEST(Bookkeeping, ListsAndLookups)
{
    DataSet shared;
    auto upper = Loaded("u.txt", "AB12", 10);
    auto lower = Loaded("l.txt", "ab12", 20);
    shared.TakeLoaded(*upper);
    shared.TakeLoaded(*lower);

    // The keys take the form instrument:section:variable, with a diagnostic bit added as DIAG:P;
    // AB12 and ab12 stay separate instruments.
    std::set<std::string> keys;
    shared.GetVariableKeys(keys);
    EXPECT_EQ(keys, (std::set<std::string>{"AB12:DATA:CO2(ppm)", "AB12:DATA:DIAG", "AB12:DATA:DIAG:P",
                                           "ab12:DATA:CO2(ppm)", "ab12:DATA:DIAG", "ab12:DATA:DIAG:P"}));

    // Starts with "kept", which the result does not contain, so a found instrument replaces the
    // vector's contents.
    std::vector<std::string> names{"kept"};
    shared.GetVariableNames("AB12", "DATA", names);
    EXPECT_EQ(names, (std::vector<std::string>{"DIAG", "DIAG:P", "CO2(ppm)"}));
    // The units reuse the same vector: DIAG for the diagnostic word, BOOL for its bit, and ppm
    // taken from the parentheses of CO2(ppm).
    shared.GetUnits("AB12", "DATA", names);
    EXPECT_EQ(names, (std::vector<std::string>{"DIAG", "BOOL", "ppm"}));
    shared.GetDiagBitNames("AB12", "DATA", names);
    EXPECT_EQ(names, (std::vector<std::string>{"P"}));
    // The instrument name is matched by case: "Ab12" matches neither set, and the vector comes
    // back unchanged.
    names = {"kept"};
    shared.GetVariableNames("Ab12", "DATA", names);
    EXPECT_EQ(names, (std::vector<std::string>{"kept"}));
    EXPECT_EQ(shared.GetSoftwareVersion("ab12"), "v-l.txt");
    EXPECT_EQ(shared.GetSoftwareVersion("none"), "Unknown");
}

// Both records carry a wrong checksum, so both are counted, and a set with no good record gives
// the shared set no section.
TEST(Bookkeeping, ChecksumErrorsOfAFileWithoutGoodRecords)
{
    DataSet loaded("AB12-0345-bad.txt");
    ParseText(loaded, "DATAH\tSECONDS\tCHK\nDATA\t10\t1\nDATA\t11\t2\n");
    EXPECT_EQ(loaded.GetChecksumErrors(), 2u);
    DataSet shared;
    shared.TakeLoaded(loaded);
    EXPECT_TRUE(shared.fragments.empty());
}

}  // namespace
