// The file writers and split names on their own and over small hand-written
// data files: TOB1 bytes, text time columns and values, diagnostics stamps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>

#include "DiagnosticsExport.h"
#include "ExportRun.h"
#include "ExportTesting.h"
#include "SplitNames.h"
#include "TextWriter.h"
#include "Tob1Writer.h"

namespace {

// MakeFieldName keeps letters, digits and underscores and drops everything else. It puts n before
// a leading digit and cuts the result to 16 characters, the n included, so "12345678901234567"
// becomes "n123456789012345". A name with no character kept comes out empty.
TEST(Tob1Writer, FieldNames)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"CO2 Signal Strength", "CO2SignalStrengt"}, {"2ndValue", "n2ndValue"}, {"DIAG:NOSIGNAL", "DIAGNOSIGNAL"},
        {"(%)/", ""}, {"12345678901234567", "n123456789012345"}, {"umol/mol", "umolmol"}, {"deg C", "degC"},
        {"%", ""}, {"a_b", "a_b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tob1Writer::MakeFieldName(c.in), c.out) << c.in;
}

// A writer destroyed before any record writes nothing, even with its environment set; the header
// is written at the first WriteRecord.
TEST(Tob1Writer, HeaderFollowsTheFirstRecordAndNoRecordWritesNothing)
{
    std::ostringstream none;
    {
        Tob1Writer writer(none);
        // The last environment field holds a quote, CR LF and a comma: in the expected header the
        // quote turns into an apostrophe and the CR LF is dropped.
        writer.SetEnvironment({"KV4470", "KV4470", "", "Unknown", "KV4470", "KV4470", "DA\"TA\r\n,x"});
    }
    EXPECT_EQ(none.str(), "");

    std::ostringstream out;
    Tob1Writer writer(out);
    writer.SetEnvironment({"KV4470", "KV4470", "", "Unknown", "KV4470", "KV4470", "DA\"TA\r\n,x"});
    // The writer gets three names and one unit for a record of two values. The header takes only
    // the first two names, with unit ms for a (the slash of m/s dropped) and an empty unit for b.
    // The empty processing list gives Smp for each value column.
    writer.SetNames({"a", "b", "c"});
    writer.SetUnits({"m/s"});
    writer.SetProcessing({});
    DataRecord record(2);
    record.time = {631152000 - 1, 5};  // before 1990: SECONDS wraps
    writer.WriteRecord(record);
    writer.WriteRecord(record);
    const std::string header = "\"TOB1\",\"KV4470\",\"KV4470\",\"\",\"Unknown\",\"KV4470\",\"KV4470\",\"DA'TA,x\"\r\n"
                               "\"SECONDS\",\"NANOSECONDS\",\"RECORD\",\"a\",\"b\"\r\n"
                               "\"SECONDS\",\"NANOSECONDS\",\"RN\",\"ms\",\"\"\r\n"
                               "\"\",\"\",\"\",\"Smp\",\"Smp\"\r\n"
                               "\"UINT4\",\"UINT4\",\"UINT4\",\"IEEE4\",\"IEEE4\"\r\n";
    const std::string text = out.str();
    // Each record is 20 bytes: three UINT4 words (SECONDS, NANOSECONDS, RECORD) and two IEEE4
    // values.
    ASSERT_EQ(text.size(), header.size() + 2 * 20);
    EXPECT_EQ(text.substr(0, header.size()), header);
    // These are the SECONDS, NANOSECONDS and RECORD words of the second record.
    const std::string second = text.substr(header.size() + 20, 12);
    EXPECT_EQ(second, std::string("\xFF\xFF\xFF\xFF\x05\0\0\0\x01\0\0\0", 12)) << "wrapped, record 1";
}

// A small analyzer file with the given zone and record lines.
std::string Fixture(TempFolder& folder, const std::string& name, const std::string& zone,
                    const std::string& columns, const std::string& records)
{
    const std::string path = folder.File(name);
    // Every fixture names the NOSIGNAL bit on its DATADIAGH line, so each export gains a
    // DIAG:NOSIGNAL column after DIAG.
    std::ofstream(path) << "Instrument:\tSite-A\nSoftware Version:\t8.9.5\nTimezone:\t" << zone
                        << "\nDATADIAGH\tNOSIGNAL\nDATAH\t" << columns << "\n"
                        << records;
    return path;
}

TEST(Tob1Export, FixtureBytes)
{
    TempFolder folder;
    LoadedFiles loaded;
    loaded.Add(Fixture(folder, "site.data", "Europe/Berlin", "SECONDS\tNANOSECONDS\tDIAG\tCO2(mmol/m^3)",
                       "DATA\t1717243200\t50000000\t1\t16.25\n"));
    const ExportSource source = loaded.Source("Site-A");
    ProgressLog log;
    ExportProgress progress = log.Progress();
    const std::string out = folder.File("site.tob1");
    ExportRun(source, progress).Tob1(out, 0);
    EXPECT_EQ(progress.Error(), "");
    // The single output path is reported once.
    EXPECT_EQ(log.files, std::vector<std::string>{out});
    // The Software Version 8.9.5 fills the fifth header field and the default tag DATA the last.
    // The bit column DIAGNOSIGNAL has unit BOOL, and CO2(mmol/m^3) gives the name CO2mmolm3 and
    // the unit mmolm3. The 24 record bytes are three UINT4 and three IEEE4 words.
    const std::string expected =
        "\"TOB1\",\"KV4470\",\"KV4470\",\"\",\"8.9.5\",\"KV4470\",\"KV4470\",\"DATA\"\r\n"
        "\"SECONDS\",\"NANOSECONDS\",\"RECORD\",\"DIAG\",\"DIAGNOSIGNAL\",\"CO2mmolm3\"\r\n"
        "\"SECONDS\",\"NANOSECONDS\",\"RN\",\"DIAG\",\"BOOL\",\"mmolm3\"\r\n"
        "\"\",\"\",\"\",\"Smp\",\"Smp\",\"Smp\"\r\n"
        "\"UINT4\",\"UINT4\",\"UINT4\",\"IEEE4\",\"IEEE4\",\"IEEE4\"\r\n" +
        std::string("\xe0\x8b\xbc\x40\x80\xf0\xfa\x02\x00\x00\x00\x00\x00\x00\x80\x3f\x00\x00\x80\x3f\x00\x00\x82\x41",
                    24);
    EXPECT_EQ(FileBytes(out), expected);
}

TEST(TextExport, TimeColumnMasks)
{
    TempFolder folder;
    LoadedFiles loaded;
    const std::string columns = "SECONDS\tNANOSECONDS\tDIAG\tCO2 Signal Strength";
    // 2019-06-12 10:00:00 local time in a zone one hour east, six hours west, and UTC.
    loaded.Add(Fixture(folder, "east.data", "Africa/Lagos", columns, "DATA\t1560330000\t250000000\t1\t99.5\n"));
    // Etc/GMT+6 lies six hours west, so 10:00 local is 16:00 UTC: 1560333600 plus 21600 gives
    // 1560355200.
    const std::string west = Fixture(folder, "west.data", "Etc/GMT+6", columns, "DATA\t1560355200\t0\t0\t12345.678\n");
    const std::string utc = Fixture(folder, "utc.data", "UTC", columns, "DATA\t1560333600\t0\t0\t86399999\n");
    LoadedFiles westLoaded;
    westLoaded.Add(west);
    LoadedFiles utcLoaded;
    utcLoaded.Add(utc);

    auto text = [&](const LoadedFiles& files, std::uint32_t mask) {
        ProgressLog log;
        ExportProgress progress = log.Progress();
        const std::string out = folder.File("out.txt");
        ExportRun(files.Source("Site-A"), progress).Text(out, 0, mask);
        return FileBytes(out);
    };
    // Read from the expected outputs, 1 adds SECONDS, 2 adds NANOSECONDS, 4 plus 8 add DATE and
    // TIME, and 16 adds TIMESTAMP. 32 adds no column, which is why mask 32 and mask 0 give the
    // same text. Only the column name with spaces is quoted.
    EXPECT_EQ(text(loaded, 12), "DATE\tTIME\tDIAG\tDIAG:NOSIGNAL\t\"CO2 Signal Strength\"\n"
                                "2019-06-12\t10:00:00\t1\t1\t99.5\n");
    // TIMESTAMP gives local time followed by the zone's offset from UTC in seconds: +3600 here,
    // -21600 for the west file and +0 for UTC.
    EXPECT_EQ(text(loaded, 49), "SECONDS\tTIMESTAMP\tDIAG\tDIAG:NOSIGNAL\t\"CO2 Signal Strength\"\n"
                                "1560330000\t2019-06-12T10:00:00+3600\t1\t1\t99.5\n");
    EXPECT_EQ(text(westLoaded, 49), "SECONDS\tTIMESTAMP\tDIAG\tDIAG:NOSIGNAL\t\"CO2 Signal Strength\"\n"
                                    "1560355200\t2019-06-12T10:00:00-21600\t0\t0\t12345.678\n");
    EXPECT_EQ(text(utcLoaded, 49), "SECONDS\tTIMESTAMP\tDIAG\tDIAG:NOSIGNAL\t\"CO2 Signal Strength\"\n"
                                   "1560333600\t2019-06-12T10:00:00+0\t0\t0\t86399999\n");
    EXPECT_EQ(text(loaded, 32), "DIAG\tDIAG:NOSIGNAL\t\"CO2 Signal Strength\"\n1\t1\t99.5\n");
    EXPECT_EQ(text(loaded, 0), text(loaded, 32));
    EXPECT_EQ(text(loaded, 3), "SECONDS\tNANOSECONDS\tDIAG\tDIAG:NOSIGNAL\t\"CO2 Signal Strength\"\n"
                               "1560330000\t250000000\t1\t1\t99.5\n");
}

TEST(TextExport, ReadsTheSnapshotTakenAtItsStart)
{
    TempFolder folder;
    LoadedFiles loaded;
    const std::string columns = "SECONDS\tNANOSECONDS\tDIAG\tA";
    loaded.Add(Fixture(folder, "b.data", "UTC", columns, "DATA\t1000\t0\t0\t2\nDATA\t1001\t0\t0\t3\n"));
    const ExportSource source = loaded.Source("Site-A");
    // A file that finishes loading meanwhile joins the shared set, not the
    // export; a removed file's sections live on in the export.
    loaded.Add(Fixture(folder, "a.data", "UTC", columns, "DATA\t500\t0\t0\t1\n"));
    loaded.shared.RemoveFile(folder.File("b.data"));
    ProgressLog log;
    ExportProgress progress = log.Progress();
    const std::string out = folder.File("out.txt");
    // Mask 1 writes SECONDS alone. Only b.data's two rows appear; a.data's row at 500 does not.
    ExportRun(source, progress).Text(out, 0, 1);
    EXPECT_EQ(FileBytes(out), "SECONDS\tDIAG\tDIAG:NOSIGNAL\tA\n1000\t0\t0\t2\n1001\t0\t0\t3\n");
}

TEST(TextWriter, HeaderFitsTheRecordAndEarlyYearsAreZeroFilled)
{
    std::ostringstream out;
    TextWriter writer(out);
    // A mask of 31 asks for all five time columns, in the order SECONDS, NANOSECONDS, DATE, TIME,
    // TIMESTAMP.
    writer.mask = 31;
    // One name is given for three values, so the two unnamed columns get empty headers.
    writer.SetColumns({"a"});
    DataRecord record(3);
    // The year is padded to four digits, giving 0999.
    record.year = 999;
    record.month = 1;
    record.day = 1;
    writer.WriteRecord(record);
    EXPECT_EQ(out.str(), "SECONDS\tNANOSECONDS\tDATE\tTIME\tTIMESTAMP\ta\t\t\n"
                         "0\t0\t0999-01-01\t00:00:00\t0999-01-01T00:00:00\t0\t0\t0\n");
}

TEST(TextWriter, ValuesReadBackAsTheSameNumber)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {400.123, "400.123"},   {0.5, "0.5"},        {12345.678, "12345.678"}, {86399999.0, "86399999"},
        {0.00001, "1e-05"},     {1234567.0, "1234567"}, {0.1, "0.1"},          {1.0 / 3.0, "0.3333333333333333"},
        {-2.5e300, "-2.5e+300"}, {0.0, "0"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"}, {-std::numeric_limits<double>::quiet_NaN(), "nan"},
        {std::numeric_limits<double>::infinity(), "inf"}, {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    // FormatValue writes into the buffer and returns the length. It gives the shortest %g text,
    // from 6 significant digits up, that reads back as the same double; 1/3 needs 16 digits. NaN
    // prints as nan whatever its sign, while infinities keep theirs.
    for (const auto& c : cases) {
        char text[64];
        EXPECT_EQ(std::string(text, TextWriter::FormatValue(c.value, text)), c.text) << c.text;
    }
}

// The rule by its definition: "%.*g" from precision 6 up until it reads back.
std::string ReferenceFormat(double value)
{
    char text[64];
    // Seventeen significant digits read back for any finite double, so the loop always ends with a
    // matching text for the finite values passed in.
    for (int precision = 6; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    return text;
}

TEST(TextWriter, ValuesMatchThePrintfRuleOverManyMagnitudes)
{
    // A fixed seed and an xorshift step with shifts 13, 7 and 17 make the 200000 values the same
    // on every run. ASSERT stops at the first mismatch and names its index.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t r = next();
        double value;
        // Every third value takes the raw 64 bits as a double, which reaches subnormals and
        // extreme exponents; NaN and infinity are skipped.
        if (i % 3 == 0) {
            std::memcpy(&value, &r, sizeof value);  // any bit pattern
            if (!std::isfinite(value))
                continue;
        } else {
            // Decimal data as files hold it: a few digits at some magnitude.
            const int decimals = static_cast<int>(r % 9);
            // The value has up to eight digits (below 100000000) and 0 to 8 decimals. Bit 7 picks
            // the sign, and the result is scaled by 10 to a power from -12 to 11.
            const double scaled = static_cast<double>((r >> 8) % 100000000) / std::pow(10.0, decimals);
            value = (r & 128 ? -scaled : scaled) * std::pow(10.0, static_cast<int>((r >> 40) % 24) - 12);
        }
        char text[64];
        const std::string got(text, TextWriter::FormatValue(value, text));
        ASSERT_EQ(got, ReferenceFormat(value)) << i;
    }
}

TEST(SplitNames, NamesBoundariesAndCollisions)
{
    RecordStamp first;
    first.year = 2024;
    first.month = 6;
    first.day = 1;
    first.hour = 10;
    first.minute = 17;
    SplitNames hours("/home/u/.local/out", 3600);
    // Name appends the first record's stamp: to the minute for an hourly split (T1017) and to the
    // day for a daily one. Each repeat of a name gets -2, -3 and so on.
    EXPECT_EQ(hours.Name(first), "/home/u/.local/out-2024-06-01T1017");
    EXPECT_EQ(hours.Name(first), "/home/u/.local/out-2024-06-01T1017-2");
    EXPECT_EQ(hours.Name(first), "/home/u/.local/out-2024-06-01T1017-3");
    SplitNames days("C:/data.v2/a.b.tob1", 86400);
    // The stamp goes before the extension of the last path part only. The dots in data.v2 and
    // .local are left alone, and out has no extension.
    EXPECT_EQ(days.Name(first), "C:/data.v2/a.b-2024-06-01.tob1");
    EXPECT_EQ(days.Name(first), "C:/data.v2/a.b-2024-06-01-2.tob1");

    // Boundary is the next multiple of the split strictly above the seconds, rounding down for
    // negatives: -1 goes to 0 and -1801 to -1800. For 2147483647 / 1800 = 1193046.47, the result
    // is 1193047 times 1800 = 2147484600, beyond 32 bits.
    const struct {
        std::int64_t seconds;
        std::int32_t split;
        std::int64_t boundary;
    } cases[] = {
        {0, 1800, 1800},
        {1799, 1800, 1800},
        {1800, 1800, 3600},
        {2147483647, 1800, 2147484600},  // 2038-01-19: past the 32-bit range
        {4102444800, 86400, 4102531200},  // 2100-01-01
        {-1, 1800, 0},
        {-1800, 1800, 0},
        {-1801, 1800, -1800},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitNames("x", c.split).Boundary(c.seconds), c.boundary)
            << c.seconds << " / " << c.split;
}

TEST(DiagnosticsExport, TimestampsAndBitPositions)
{
    // Tenths are cut, not rounded, so .999 s prints .9 and stays in the same second. A negative
    // nanosecond part counts back too: -1 s and -0.5 s give 23:59:58.5.
    EXPECT_EQ(DiagnosticsExport::Timestamp(1717243200, 999000000), "2024-06-01 12:00:00.9");
    EXPECT_EQ(DiagnosticsExport::Timestamp(0, 0), "1970-01-01 00:00:00.0");
    EXPECT_EQ(DiagnosticsExport::Timestamp(-1, -500000000), "1969-12-31 23:59:58.5");
    // These cover century years: 2100 has no February 29, and 2000 has one.
    EXPECT_EQ(DiagnosticsExport::Timestamp(4107542400, 0), "2100-03-01 00:00:00.0");
    EXPECT_EQ(DiagnosticsExport::Timestamp(951782400, 0), "2000-02-29 00:00:00.0");

    // For NOSIGNAL, MOTORSPINNING, PUMPON, TOPHEATERON and BOTTOMHEATERON in that order,
    // BitPositions gives the index of that name in the list, or ReadBits when the name is absent.
    // With a duplicate the later index wins, so NOSIGNAL gets 3.
    const std::array<unsigned, 5> inOrder{0, 1, 2, 3, 4};
    EXPECT_EQ(DiagnosticsExport::BitPositions({"NOSIGNAL", "MOTORSPINNING", "PUMPON", "TOPHEATERON", "BOTTOMHEATERON"}),
              inOrder);
    constexpr unsigned Absent = DiagnosticsExport::ReadBits;
    const std::array<unsigned, 5> none{Absent, Absent, Absent, Absent, Absent};
    EXPECT_EQ(DiagnosticsExport::BitPositions({}), none);
    const std::array<unsigned, 5> lastWins{3, Absent, 1, Absent, Absent};
    EXPECT_EQ(DiagnosticsExport::BitPositions({"X", "PUMPON", "NOSIGNAL", "NOSIGNAL"}), lastWins);
}

// Rows at the changes of the watched bits, each looked up by the file's
// DIAG bit names. A file of another model names other bits (CHOPPER,
// DETECTOR, PLL, SYNC): a watched flag it does not name reads 0, and a change
// of the bits it names instead writes no row.
TEST(DiagnosticsExport, RowsAtChangesOfTheWatchedBits)
{
    struct Case {
        const char* name;
        std::string bitNames;
        std::string records;
        std::string rows;
    };
    // In the first case, DIAG 5 sets bits 0 and 2 (NOSIGNAL, PUMPON) and writes a row. 37 adds bit
    // 5, named OTHER, so it writes no row, and 4 clears NOSIGNAL and writes one. The first record,
    // all 0, writes none. SECONDS counts from the first record, so 1560333601.5 gives 1.500000000.
    // In the second case PUMPON is bit 4 (16): DIAG 17 turns PUMP on and 14 turns it off, while 1
    // and 15 change only unwatched bits.
    const Case cases[] = {
        {"the five watched and another",
         "NOSIGNAL\tMOTORSPINNING\tPUMPON\tTOPHEATERON\tBOTTOMHEATERON\tOTHER",
         "DATA\t1560333600\t0\t0\t1\n"
         "DATA\t1560333601\t500000000\t5\t1\n"
         "DATA\t1560333602\t999000000\t37\t1\n"
         "DATA\t1560333603\t0\t4\t1\n",
         "2019-06-12 10:00:01.5\t1.500000000\t5\t1\t0\t1\t0\t0\n"
         "2019-06-12 10:00:03.0\t3.000000000\t4\t0\t0\t1\t0\t0\n"},
        {"another model's names and one watched",
         "CHOPPER\tDETECTOR\tPLL\tSYNC\tPUMPON",
         "DATA\t1560333600\t0\t1\t1\n"
         "DATA\t1560333601\t0\t17\t1\n"
         "DATA\t1560333602\t0\t14\t1\n"
         "DATA\t1560333603\t0\t15\t1\n",
         "2019-06-12 10:00:01.0\t1.000000000\t17\t0\t0\t1\t0\t0\n"
         "2019-06-12 10:00:02.0\t2.000000000\t14\t0\t0\t0\t0\t0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.File("diag.data");
        std::ofstream(path) << "Instrument:\tSite-A\nTimezone:\tUTC\nDATADIAGH\t" + c.bitNames +
                                   "\nDATAH\tSECONDS\tNANOSECONDS\tDIAG\tA\n" + c.records;
        LoadedFiles loaded;
        loaded.Add(path);
        ProgressLog log;
        ExportProgress progress = log.Progress();
        const std::string out = folder.File("diag.txt");
        const ExportSource source = loaded.Source("Site-A");
        DiagnosticsExport run(source, progress);
        run.Run(out);
        // NOSIGNAL, MOTOR, PUMP, TOPHEATER and BOTTOMHEATER head the five watched bits, in
        // BitPositions order.
        EXPECT_EQ(FileBytes(out),
                  "TIMESTAMP\tSECONDS\tDIAG\tNOSIGNAL\tMOTOR\tPUMP\tTOPHEATER\tBOTTOMHEATER\n" + c.rows);
        EXPECT_EQ(run.Notice(), "") << "the data names its bits";
    }
}

// Data that names no DIAG bits (no DATADIAGH line) gives no rows: the export
// says why, for all of the data or for the sections concerned.
TEST(DiagnosticsExport, DataWithoutBitNamesIsSaid)
{
    TempFolder folder;
    // Each file has two records one second apart: DIAG 0, then DIAG 31, which sets bits 0 to 4.
    const auto file = [&](const char* name, const std::string& diagHeader, std::int64_t seconds) {
        const std::string path = folder.File(name);
        std::ofstream(path) << "Instrument:\tSite-A\nTimezone:\tUTC\n" + diagHeader +
                                   "DATAH\tSECONDS\tNANOSECONDS\tDIAG\tA\n"
                            << "DATA\t" << seconds << "\t0\t0\t1\nDATA\t" << seconds + 1 << "\t0\t31\t1\n";
        return path;
    };
    const std::string header = "TIMESTAMP\tSECONDS\tDIAG\tNOSIGNAL\tMOTOR\tPUMP\tTOPHEATER\tBOTTOMHEATER\n";
    const std::string out = folder.File("diag.txt");
    LoadedFiles loaded;
    // Exports the data loaded so far; gives the line for the messages.
    const auto notice = [&] {
        ProgressLog log;
        ExportProgress progress = log.Progress();
        const ExportSource source = loaded.Source("Site-A");
        DiagnosticsExport run(source, progress);
        run.Run(out);
        return run.Notice();
    };
    // With only the unnamed file, no watched bit can be read, so the output holds the header alone
    // and the notice covers all the data.
    loaded.Add(file("unnamed.data", "", 1560333600));
    EXPECT_EQ(notice(), out + ": the data names no DIAG bits, so the watched bits cannot be told: "
                              "NOSIGNAL, MOTOR, PUMP, TOPHEATER and BOTTOMHEATER read 0.");
    EXPECT_EQ(FileBytes(out), header);
    // The named file adds a second section. Its DIAG 31 sets NOSIGNAL and MOTORSPINNING (bits 0
    // and 1), writing one row 101 s after the unnamed file's first record at 1560333600. The
    // notice now counts sections.
    loaded.Add(file("named.data", "DATADIAGH\tNOSIGNAL\tMOTORSPINNING\n", 1560333700));
    EXPECT_EQ(notice(), out + ": 1 of the 2 sections of the data name no DIAG bits, so the watched bits "
                              "cannot be told in their records: NOSIGNAL, MOTOR, PUMP, TOPHEATER and "
                              "BOTTOMHEATER read 0 there.");
    EXPECT_EQ(FileBytes(out), header + "2019-06-12 10:01:41.0\t101.000000000\t31\t1\t1\t0\t0\t0\n");
}

}  // namespace
