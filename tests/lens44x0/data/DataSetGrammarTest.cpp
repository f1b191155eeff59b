// Line grammar of a data file: header keys, sections, DIAG bit names, errors.
#include <gtest/gtest.h>

#include "DataFileLoad.h"
#include "DataSet.h"

namespace {

// Six columns: the DATAH tag, SECONDS, NANOSECONDS, DIAG, CO2 and CHK. Record below fills them in
// the same order.
const std::string Header = "DATAH\tSECONDS\tNANOSECONDS\tDIAG\tCO2\tCHK\n";

// line + its CHK value + LF.
std::string Checked(const std::string& line)
{
    // CHK is the byte sum of everything before it, including the final tab, keeping its low 8
    // bits. For "AB\t" the sum is 65 + 66 + 9 = 140, so the line becomes "AB\t140\n".
    unsigned sum = 0;
    for (char c : line)
        sum += static_cast<unsigned char>(c);
    return line + std::to_string(sum & 0xFFu) + "\n";
}

// Nanoseconds are 0 and DIAG is 3. co2 is printed by std::to_string, so 1.5 becomes "1.500000".
std::string Record(int seconds, double co2)
{
    return Checked("DATA\t" + std::to_string(seconds) + "\t0\t3\t" + std::to_string(co2) + "\t");
}

TEST(DataSetGrammar, HeaderKeysSetTheIdentityOfLaterSections)
{
    DataSet set("/data/XY99-0001-2024-05-01.txt");
    // Key lines before the header set the section's identity. The later of "Serial Number:" and
    // "SN:" wins, and so does the later, non-empty Timezone line. The version keeps its text after
    // the number. A DATAEVENT key other than NAME or SN changes nothing.
    ParseText(set,
              "Instrument:\tFIELD-7\n"
              "Serial Number:\tS-1\n"
              "SN:\tS-2\n"
              "Software Version:\t8.9.5 beta\n"
              "DATAEVENT\tOTHER\tignored\n"
              "Timezone:\t\n"
              "Timezone:\tEurope/Berlin\n" +
                  Header + Record(1714564800, 1.5) +
                  "DATAEVENT\tNAME\tLATER\n"
                  "DATAEVENT\tSN\tS-3\n");
    ASSERT_EQ(set.fragments.size(), 1u);
    const DataFragment& f = *set.fragments[0];
    EXPECT_EQ(f.Instrument(), "FIELD-7");
    EXPECT_EQ(f.SerialNumber(), "S-2");
    EXPECT_EQ(f.Version(), "8.9.5 beta");
    EXPECT_EQ(f.Zone().GetZone(), "Europe/Berlin");
    EXPECT_EQ(f.Tag(), "DATA");
    EXPECT_EQ(f.RecordCount(), 1u);
    // DATAEVENT lines after the section change the set's running state but not the section already
    // opened.
    EXPECT_EQ(set.state->instrument, "LATER");
    EXPECT_EQ(set.state->serialNumber, "S-3");
    EXPECT_EQ(set.GetErrorText(), "");
}

TEST(DataSetGrammar, WithoutKeysEverythingIsUnknown)
{
    // The file name has no instrument prefix, so Instrument falls back to "Unknown" like the other
    // identity fields, and the zone is flagged unknown.
    DataSet set("/logs/run.txt");
    ParseText(set, Header + Record(1714564800, 1.0));
    ASSERT_EQ(set.fragments.size(), 1u);
    const DataFragment& f = *set.fragments[0];
    EXPECT_EQ(f.Instrument(), "Unknown");
    EXPECT_EQ(f.SerialNumber(), "Unknown");
    EXPECT_EQ(f.Version(), "Unknown");
    EXPECT_EQ(f.Zone().GetZone(), "Unknown");
    EXPECT_TRUE(f.Zone().unknownZone);
}

TEST(DataSetGrammar, IgnoredLinesOpenNothing)
{
    DataSet set("run.txt");
    // A DATAH line with no fields, a DATAH line with one empty field, a record with no header
    // before it, an empty DATASTATH line and an unknown tag DATAX must open no section and report
    // no error.
    ParseText(set, "DATAH\nDATAH\t\n" + Record(1714564800, 1.0) + "DATASTATH\t\nDATAX\tA\n");
    EXPECT_TRUE(set.fragments.empty());
    EXPECT_EQ(set.GetErrorText(), "");
}

TEST(DataSetGrammar, HeaderFieldsAreCutAtEveryTab)
{
    // The record fits only the columns cut from the header: an empty header
    // field is a column whose text is skipped.
    const struct {
        const char* header;
        std::vector<std::string> names;
        const char* record;
    } cases[] = {
        {"DATAH\tA\t\tB", {"A", "B"}, "DATA\t1\tz\t2"},
        {"DATAH\tA\tB\t", {"A", "B"}, "DATA\t1\t2"},
        {"DATAH\t A \tB", {" A ", "B"}, "DATA\t1\t2"},
        {"DATAH\t\t", {}, "DATA\tz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        DataSet set("run.txt");
        ParseText(set, std::string(c.header) + "\n" + c.record + "\n");
        ASSERT_EQ(set.fragments.size(), 1u);
        EXPECT_EQ(set.fragments[0]->ValueNames(), c.names);
        EXPECT_EQ(set.fragments[0]->RecordCount(), 1u);
    }
}

TEST(DataSetGrammar, SecondHeaderOpensASecondSection)
{
    DataSet set("run.txt");
    // The second header has seven columns, with H2O before CO2. The Checked line fits it, but the
    // final Record keeps the first header's six fields and is rejected.
    ParseText(set, Header + Record(1714564800, 1.0) + Record(1714564801, 2.0) +
                       "DATAH\tSECONDS\tNANOSECONDS\tDIAG\tH2O\tCO2\tCHK\n" +
                       Checked("DATA\t1714564802\t0\t0\t7\t8\t") + Record(1714564803, 3.0));
    ASSERT_EQ(set.fragments.size(), 2u);
    EXPECT_EQ(set.fragments[0]->RecordCount(), 2u);
    EXPECT_EQ(set.fragments[0]->LastTime(), 1714564801.0);
    // The last line has one field fewer than the second header: rejected there.
    EXPECT_EQ(set.fragments[1]->RecordCount(), 1u);
    EXPECT_EQ(set.fragments[1]->FirstTime(), 1714564802.0);
}

TEST(DataSetGrammar, DiagBitNamesReachOnlySectionsWithoutRecords)
{
    DataSet set("run.txt");
    // A and B are declared before any section and reach the first DATA section. X, Y and Z come
    // after that section has a record, so they go only to DATASTAT and the later DATA section.
    // DATABIO gets no bit names at all.
    ParseText(set, "DATADIAGH\tA\tB\n" + Header +
                       "DATASTATH\tSECONDS\tDIAG\n"
                       "DATABIOH\tSECONDS\tDIAG\n" +
                       Record(1714564800, 1.0) + "DATADIAGH\tX\tY\tZ\n" +
                       "DATASTAT\t1714564800\t5\n"
                       "DATABIO\t1714564800\t5\n" +
                       Header + Record(1714564801, 1.0));
    ASSERT_EQ(set.fragments.size(), 4u);
    const std::vector<std::string> first{"DIAG", "DIAG:A", "DIAG:B", "CO2"};
    EXPECT_EQ(set.fragments[0]->ValueNames(), first);
    EXPECT_EQ(set.fragments[1]->Tag(), "DATASTAT");
    const std::vector<std::string> stat{"DIAG", "DIAG:X", "DIAG:Y", "DIAG:Z"};
    EXPECT_EQ(set.fragments[1]->ValueNames(), stat);
    EXPECT_EQ(set.fragments[2]->Tag(), "DATABIO");
    EXPECT_EQ(set.fragments[2]->ValueNames(), std::vector<std::string>{"DIAG"});
    const std::vector<std::string> later{"DIAG", "DIAG:X", "DIAG:Y", "DIAG:Z", "CO2"};
    EXPECT_EQ(set.fragments[3]->ValueNames(), later);
}

TEST(DataSetGrammar, RecordsBeforeTheirHeaderAreIgnored)
{
    DataSet set("run.txt");
    // The first record comes before any header and is ignored. "DATA\t" has too few fields and is
    // rejected. Neither shows in the error text.
    ParseText(set, Record(1714564800, 1.0) + Header + "DATA\t\n" + Record(1714564801, 1.0));
    ASSERT_EQ(set.fragments.size(), 1u);
    EXPECT_EQ(set.fragments[0]->RecordCount(), 1u);
    EXPECT_EQ(set.GetErrorText(), "");
}

TEST(DataSetGrammar, UnknownZoneFailsEveryHeaderLine)
{
    DataSet set("run.txt");
    // After the unknown zone, both the second DATAH and the DATASTATH fail, giving two warnings
    // and two messages. The record between them still fits the first section's columns and joins
    // it.
    ParseText(set, Header + Record(1714564800, 1.0) + "Timezone:\tNowhere/Atlantis\n" + Header +
                       Record(1714564801, 2.0) + "DATASTATH\tSECONDS\n");
    ASSERT_EQ(set.fragments.size(), 1u);
    // The records after the failed header stay with the section opened before.
    EXPECT_EQ(set.fragments[0]->RecordCount(), 2u);
    const std::string message = "ERROR: Unable to open file: ";
    const std::string text = set.GetErrorText();
    EXPECT_EQ(text.rfind(message, 0), 0u) << text;
    EXPECT_NE(text.find("Nowhere/Atlantis"), std::string::npos);
    // The search starts past the first message, so it can only find a second copy.
    EXPECT_NE(text.find(message, message.size()), std::string::npos) << "two messages";

    const std::vector<LoadWarning>& warnings = set.GetWarnings();
    ASSERT_EQ(warnings.size(), 2u);
    // The byte offset where the second DATAH line starts, which is after the Timezone line. The
    // warning points at the failed header, not at the zone line.
    const auto badHeader =
        static_cast<std::int64_t>((Header + Record(1714564800, 1.0) + "Timezone:\tNowhere/Atlantis\n").size());
    EXPECT_EQ(warnings[0].kind, LoadWarning::Kind::BadLine);
    EXPECT_EQ(warnings[0].offset, badHeader);
    EXPECT_EQ(warnings[1].offset, static_cast<std::int64_t>(badHeader + Header.size() +
                                                            Record(1714564801, 2.0).size()));
}

TEST(DataSetGrammar, ErrorTextStopsGrowingPastTheLimit)
{
    DataSet set("run.txt");
    // Adds 2000 messages of 14 characters each ("ERROR: damaged"), far past the limit. The text
    // may pass 9999 by at most one message, so the limit stops growth after the message that
    // crosses it.
    for (int i = 0; i < 2000; ++i)
        set.AddReadError("damaged");
    const std::string text = set.GetErrorText();
    EXPECT_GT(text.size(), 9999u);
    EXPECT_LE(text.size(), 9999u + std::string("ERROR: damaged").size());
}

TEST(DataSetGrammar, InstrumentFromFileName)
{
    // The cases expect the part of the file's base name before its second dash, after either
    // separator. A dash in a directory name does not count, and a name with fewer than two dashes
    // gives "Unknown".
    const std::pair<const char*, const char*> cases[] = {
        {"C:/logs/AB12-0345-2024-05-01.txt", "AB12-0345"},
        {"C:\\logs\\AB12-0345-2024-05-01.txt", "AB12-0345"},
        {"AB12-0345-x", "AB12-0345"},
        {"/a-b-c/run.txt", "Unknown"},
        {"C:/logs/run.txt", "Unknown"},
        {"C:/logs/one-dash.txt", "Unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstrumentFromFileName(c.first), c.second) << c.first;
}

TEST(DataSetGrammar, EntryWithoutHeaderContinuesInASectionOfItsOwn)
{
    DataSet set("AB12-0345-x.qgx");
    // SetSubFile switches the archive entry. The second entry has no header, yet its records open
    // a new section of that entry with the first entry's value names.
    set.SetSubFile({"first.data", 0});
    ParseText(set, Header + Record(1714564800, 1.0));
    set.SetSubFile({"second.data", 1});
    ParseText(set, Record(1714564801, 2.0) + Record(1714564802, 3.0));
    ASSERT_EQ(set.fragments.size(), 2u);
    const DataFragment& second = *set.fragments[1];
    EXPECT_EQ(second.Entry().name, "second.data");
    EXPECT_EQ(second.RecordCount(), 2u);
    EXPECT_EQ(second.FirstTime(), 1714564801.0);
    EXPECT_EQ(second.ValueNames(), set.fragments[0]->ValueNames());
    EXPECT_EQ(set.fragments[0]->RecordCount(), 1u);
}

}  // namespace
