// Whole generated files: layouts, zones and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "DataFileLoad.h"
#include "DataSet.h"
#include "TestFiles.h"
#include "VariableKey.h"

namespace {

using Record = DataGenerator::Record;

// Keeps the generator's record log next to the DataSet the file was loaded into.
struct Loaded {
    GeneratedFile file;
    std::unique_ptr<DataSet> set;
};

Loaded Load(const DataGenerator::Options& options, const TempFolder& folder, const std::string& name)
{
    // The set is made after Generate has written the file, so its name is the path of the written
    // file.
    Loaded loaded{Generate(options, folder.File(name)), nullptr};
    loaded.set = std::make_unique<DataSet>(loaded.file.path);
    LoadDataFile(*loaded.set, loaded.file.path);
    return loaded;
}

// Local DATE and TIME only: through a repeated autumn hour the time runs
// forward (summer time first, winter time after the clock went back), also in
// archives whose entries start inside the repeated hour.
TEST(GeneratedFiles, MethaneLocalTimesOverDaylightSavingChanges)
{
    TempFolder folder;
    const struct {
        const char* name;
        const char* zone;
        std::int64_t start;
    } days[] = {
        {"Toronto spring forward", "America/Toronto", 1710050400},  // 2024-03-10 01:00 EST
        {"Toronto fall back", "America/Toronto", 1730610000},       // 2024-11-03 01:00 EDT
        {"Berlin spring forward", "Europe/Berlin", 1711843200},     // 2024-03-31 01:00 CET
        {"Berlin fall back", "Europe/Berlin", 1729983600},          // 2024-10-27 01:00 CEST
    };
    for (const auto& day : days) {
        // Each day runs once as a plain file and once as an archive.
        for (const char* name : {"CH4-0001-x.txt", "CH4-0001-x.qgx"}) {
            SCOPED_TRACE(std::string(day.name) + " " + name);
            DataGenerator::Options options;
            options.layout = DataGenerator::Layout::Methane;
            options.zone = day.zone;
            options.start = day.start;
            // Two hours and ten minutes, 7800 seconds, so the data runs through the change of the
            // clock around the start.
            options.seconds = 2 * 3600 + 600;
            Loaded loaded = Load(options, folder, name);
            EXPECT_EQ(loaded.set->GetErrorText(), "");
            ASSERT_FALSE(loaded.set->fragments.empty());
            const DataFragment& f = *loaded.set->fragments[0];
            EXPECT_EQ(f.ValueNames(), loaded.file.names.at("DATA0"));
            // The first value's unit must be "msec" for this layout.
            EXPECT_EQ(f.ValueUnits()[0], "msec");
            const auto expected = loaded.file.Accepted("DATA");
            DataSet shared;
            // The sections move into a fresh set before reading, as the viewer's shared set would
            // hold them.
            shared.TakeLoaded(*loaded.set);
            const auto records = ReadRecords(shared, "AB12-0345", "DATA");
            ASSERT_EQ(records.size(), expected.size());
            for (std::size_t k = 0; k < records.size(); ++k) {
                ASSERT_EQ(records[k].time.seconds, expected[k].seconds) << k;
                ASSERT_EQ(records[k].time.nanoseconds, expected[k].nanoseconds) << k;
                ASSERT_EQ(records[k].values, expected[k].values) << k;
            }
            // The summaries made while loading: one block a minute, no minute lost.
            for (const auto& section : shared.fragments)
                EXPECT_LE(section->FirstTime(), section->LastTime());
            std::vector<double> minutes, means;
            const std::string key =
                VariableKey::Build("AB12-0345", "DATA", loaded.file.names.at("DATA0").at(0));
            shared.GetData(key, "", minutes, means, day.start - 60.0, day.start + 1e5);
            // Each section may lose at most one minute block at its edges. With 7800 seconds, 130
            // minutes, and two sections, at least 128 means must come back.
            EXPECT_GE(minutes.size(), static_cast<std::size_t>(options.seconds / 60 - shared.fragments.size()));
            // The last section must end on the generator's last accepted record, so no tail is
            // lost.
            EXPECT_EQ(shared.fragments.back()->LastTime(), expected.back().Time());
        }
    }
}

TEST(GeneratedFiles, PcLogTimesAreUtc)
{
    TempFolder folder;
    DataGenerator::Options options;
    options.layout = DataGenerator::Layout::PcLog;
    // The file name carries no instrument, so the instrument must come from the generated file's
    // content.
    options.instrument = "Field 7";
    options.seconds = 120;
    Loaded loaded = Load(options, folder, "LogFile-2024-05-01T120000.txt");
    ASSERT_EQ(loaded.set->fragments.size(), 1u);
    const DataFragment& f = *loaded.set->fragments[0];
    EXPECT_EQ(f.Instrument(), "Field 7");
    EXPECT_EQ(f.SerialNumber(), "72H-0042");
    EXPECT_EQ(f.Version(), "8.9.5");
    // The zone is flagged unknown, and the record times are still expected to equal the
    // generator's seconds exactly.
    EXPECT_TRUE(f.Zone().unknownZone);
    EXPECT_EQ(f.ValueNames(), loaded.file.names.at("DATA0"));
    EXPECT_EQ(f.ChecksumErrors(), 0u);
    const auto expected = loaded.file.Accepted("DATA");
    const auto records = ReadRecords(*loaded.set, "Field 7", "DATA");
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t k = 0; k < records.size(); ++k) {
        ASSERT_EQ(records[k].time.seconds, expected[k].seconds);
        ASSERT_EQ(records[k].time.nanoseconds, expected[k].nanoseconds);
        ASSERT_EQ(records[k].values, expected[k].values);
        ASSERT_EQ(records[k].diag, expected[k].diag);
    }
}

TEST(GeneratedFiles, AnalyzerKeepsSecondsAndShowsLocalFields)
{
    TempFolder folder;
    DataGenerator::Options options;
    options.zone = "Europe/Berlin";
    options.seconds = 30;
    options.bioSection = true;
    // nanInf puts non-finite values into records, which is why the value loop below compares NaN
    // separately.
    options.nanInf = true;
    Loaded loaded = Load(options, folder, "AB12-0345-x.txt");
    const auto records = ReadRecords(*loaded.set, "AB12-0345", "DATA");
    const auto expected = loaded.file.Accepted("DATA");
    ASSERT_EQ(records.size(), expected.size());
    EXPECT_EQ(records[0].time.seconds, 1714564800);
    EXPECT_EQ(records[0].hour, 14) << "DATE and TIME in local time";
    // 7200 seconds is two hours, so the local hour field is two more than the hour in UTC.
    EXPECT_EQ(records[0].utcOffset, 7200);
    for (std::size_t k = 0; k < records.size(); ++k) {
        for (std::size_t i = 0; i < records[k].values.size(); ++i) {
            const double want = expected[k].values[i];
            if (std::isnan(want))
                ASSERT_TRUE(std::isnan(records[k].values[i])) << k;
            else
                ASSERT_EQ(records[k].values[i], want) << k << " " << i;
        }
    }
    std::vector<std::string> names;
    loaded.set->GetVariableNames("AB12-0345", "DATABIO", names);
    // GetVariableNames for DATABIO must equal the generator's own names for that section, with no
    // DIAG bit names added.
    EXPECT_EQ(names, loaded.file.names.at("DATABIO0")) << "no DIAG bits in DATABIO";
}

// A DIAG field holds 32 bits: names declared beyond them read 0.
TEST(GeneratedFiles, DiagNamesBeyondTheFieldsBits)
{
    TempFolder folder;
    DataGenerator::Options options;
    options.seconds = 60;
    options.diagBitNames.clear();
    // 40 names for a 32-bit DIAG field. Loading must raise no error, and values and DIAG must
    // still match the generator.
    for (int b = 0; b < 40; ++b)
        options.diagBitNames.push_back("BIT" + std::to_string(b));
    Loaded loaded = Load(options, folder, "AB12-0345-bits.txt");
    EXPECT_EQ(loaded.set->GetErrorText(), "");
    const auto records = ReadRecords(*loaded.set, "AB12-0345", "DATA");
    const auto expected = loaded.file.Accepted("DATA");
    ASSERT_EQ(records.size(), expected.size());
    ASSERT_FALSE(records.empty());
    for (std::size_t k = 0; k < records.size(); ++k) {
        ASSERT_EQ(records[k].diag, expected[k].diag) << k;
        ASSERT_EQ(records[k].values, expected[k].values) << k;
    }
}

TEST(GeneratedFiles, DamagedAndIncompleteFiles)
{
    TempFolder folder;
    DataGenerator::Options options;
    options.seconds = 20;

    DataGenerator::Options noLineEnd = options;
    // The last line has no LF. The generator's accepted count plus this unread line must be the
    // 200 DATA lines it wrote.
    noLineEnd.noFinalNewline = true;
    Loaded cut = Load(noLineEnd, folder, "AB12-0345-cut.txt");
    EXPECT_EQ(cut.set->fragments.at(0)->RecordCount(), cut.file.Accepted("DATA").size());
    EXPECT_EQ(cut.file.Accepted("DATA").size() + 1, 200u) << "the last line is not read";
    EXPECT_EQ(cut.set->GetErrorText(), "");

    DataGenerator::Options overlong = options;
    // One line too long to read. The load stops there with 100 records, an "ERROR: " text and
    // exactly one ReadFailed warning.
    overlong.overlongLine = true;
    Loaded damaged = Load(overlong, folder, "AB12-0345-long.txt");
    EXPECT_EQ(damaged.set->fragments.at(0)->RecordCount(), damaged.file.Accepted("DATA").size());
    EXPECT_EQ(damaged.file.Accepted("DATA").size(), 100u);
    EXPECT_EQ(damaged.set->GetErrorText().rfind("ERROR: ", 0), 0u) << damaged.set->GetErrorText();
    ASSERT_EQ(damaged.set->GetWarnings().size(), 1u);
    const LoadWarning& tooLong = damaged.set->GetWarnings()[0];
    EXPECT_EQ(tooLong.kind, LoadWarning::Kind::ReadFailed);
    const std::int64_t last = damaged.file.Accepted("DATA").back().offset;
    const auto lineEnd = ReadAll(damaged.file.path).find('\n', static_cast<std::size_t>(last));
    // The offset where that line starts is the first byte after the LF that ends the last accepted
    // record.
    EXPECT_EQ(tooLong.offset, static_cast<std::int64_t>(lineEnd) + 1) << "the line after the last record";

    DataGenerator::Options nowhere = options;
    // With an unknown zone every header fails, so the file leaves no section at all.
    nowhere.zone = "Nowhere/Atlantis";
    nowhere.statSection = true;
    Loaded lost = Load(nowhere, folder, "AB12-0345-zone.txt");
    EXPECT_TRUE(lost.set->fragments.empty());
    EXPECT_EQ(lost.set->GetErrorText().rfind("ERROR: Unable to open file: ", 0), 0u);
}

TEST(GeneratedFiles, ArchiveWithEveryIrregularity)
{
    TempFolder folder;
    // Every irregularity the generator has, at once, in an archive whose later entries have no
    // header.
    DataGenerator::Options options;
    options.layout = DataGenerator::Layout::Methane;
    options.zone = "America/Toronto";
    options.seconds = 4000;
    options.statSection = true;
    options.bioSection = true;
    options.crlf = true;
    options.badChecksumEvery = 10;
    options.nanInf = true;
    options.gapAt = 100;
    options.gapSeconds = 50;
    options.secondHeader = true;
    options.backwardsAt = 3000;
    options.backwardsSeconds = 100;
    options.entryHeaders = false;
    Loaded loaded = Load(options, folder, "AB12-0345-all.qgx");
    EXPECT_EQ(loaded.set->GetErrorText(), "");
    std::size_t records = 0;
    for (const auto& fragment : loaded.set->fragments) {
        if (fragment->Tag() == "DATA")
            records += fragment->RecordCount();
    }
    EXPECT_EQ(records, loaded.file.Accepted("DATA").size());
    // Counts bad CHK lines over all tags, since the set's total covers DATASTAT and DATABIO as
    // well as DATA.
    const auto bad = std::count_if(loaded.file.records.begin(), loaded.file.records.end(),
                                   [](const Record& r) { return !r.checksumGood; });
    EXPECT_EQ(loaded.set->GetChecksumErrors(), static_cast<std::uint32_t>(bad));
    DataSet shared;
    shared.TakeLoaded(*loaded.set);
    // After the move into the shared set, each tag must read back exactly its accepted records
    // across all its sections.
    for (const char* tag : {"DATA", "DATASTAT", "DATABIO"}) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(ReadRecords(shared, "AB12-0345", tag).size(), loaded.file.Accepted(tag).size());
    }
}

}  // namespace
