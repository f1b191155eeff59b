/*
 * Test support for loading and rereading data files. Generate writes a file with DataGenerator and
 * logs every record it produced, and GeneratedFile::Accepted filters that log down to what a
 * reader should keep. LoadDataFile and ParseText fill a DataSet through the viewer's loader or
 * line by line. ReadRecords and ExpectRereadsAgree then walk sections with DataFragment::Context
 * cursors over a DataFragment::Source that can be shared between sections. ReadBlocks queries a
 * section's statistics through GetData, and ExpectSameWarnings compares the load warnings of two
 * sets.
 */
#include "DataFileLoad.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "FileLoad.h"
#include "VariableKey.h"

namespace {

// Decides by extension alone, case-insensitively: ".qgx" and ".zip" are written and read as
// archives, and any other path as a plain file.
bool IsArchive(const std::string& path)
{
    const QString name = QString::fromStdString(path);
    return name.endsWith(".qgx", Qt::CaseInsensitive) || name.endsWith(".zip", Qt::CaseInsensitive);
}

// Appends to records without clearing it. The caller supplies the Source, so several sections can
// be read through one Source in turn.
void AddRecords(DataFragment& section, double t0, double t1, DataFragment::Source& source,
                std::vector<DataRecord>& records)
{
    for (DataFragment::Context cursor(&section, t0, t1, source); !cursor.AtEnd(); cursor.Next())
        records.push_back(cursor.Current());
}

// Compares every field a cursor fills, including the local date and time fields and the UTC
// offset, not just the time and values.
void ExpectSameRecords(const std::vector<DataRecord>& got, const std::vector<DataRecord>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(got[k].time.seconds, want[k].time.seconds);
        EXPECT_EQ(got[k].time.nanoseconds, want[k].time.nanoseconds);
        EXPECT_EQ(got[k].utcOffset, want[k].utcOffset);
        EXPECT_EQ(got[k].year, want[k].year);
        EXPECT_EQ(got[k].month, want[k].month);
        EXPECT_EQ(got[k].day, want[k].day);
        EXPECT_EQ(got[k].hour, want[k].hour);
        EXPECT_EQ(got[k].minute, want[k].minute);
        EXPECT_EQ(got[k].second, want[k].second);
        EXPECT_EQ(got[k].diag, want[k].diag);
        ASSERT_EQ(got[k].values.size(), want[k].values.size());
        for (std::size_t i = 0; i < got[k].values.size(); ++i) {
            // Two NaNs count as equal. For example, got NaN against want NaN is skipped, while got
            // NaN against want 1.0 reaches EXPECT_EQ and fails.
            if (!(std::isnan(got[k].values[i]) && std::isnan(want[k].values[i]))) {
                EXPECT_EQ(got[k].values[i], want[k].values[i]) << i;
            }
        }
    }
}

}  // namespace

// Only swaps the argument order for the loader's own LoadDataFile(QString, DataSet&).
void LoadDataFile(DataSet& set, const std::string& path)
{
    LoadDataFile(QString::fromStdString(path), set);
}

// Splits text on LF and passes each line without its LF, together with the byte offset where the
// line starts. For "A\nBC", "A" is passed at offset 0 and "BC" at offset 2. A final line without
// LF is still passed. Text ending in LF makes no extra empty line, because the loop stops when
// start reaches text.size(). CR is left in the line.
void ParseText(DataSet& set, const std::string& text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        set.ParseLine(static_cast<std::int64_t>(start), text.data() + start, text.data() + end);
        start = end + 1;
    }
}

std::vector<DataRecord> ReadRecords(DataFragment& section, double t0, double t1)
{
    DataFragment::Source source;
    std::vector<DataRecord> records;
    AddRecords(section, t0, t1, source, records);
    return records;
}

// Walks the matching sections in the set's order through one Source, so the result is section
// after section rather than sorted by time across sections.
std::vector<DataRecord> ReadRecords(const DataSet& set, const std::string& instrument, const std::string& tag,
                                    double t0, double t1)
{
    DataFragment::Source source;
    std::vector<DataRecord> records;
    for (const auto& section : set.fragments) {
        if (section->Instrument() == instrument && section->Tag() == tag)
            AddRecords(*section, t0, t1, source, records);
    }
    return records;
}

// Reads every section in four ways. Alone over the whole line, the count must match RecordCount
// and the first and last times must match FirstTime and LastTime. Alone from the middle record's
// time, it must match the tail of the first read. Then all sections are read in order and in
// reverse through one shared Source. The first reads are returned by section.
std::vector<std::vector<DataRecord>> ExpectRereadsAgree(const DataSet& set)
{
    const double from = -HUGE_VAL;
    const double to = HUGE_VAL;
    std::vector<std::vector<DataRecord>> alone;
    for (const auto& section : set.fragments) {
        SCOPED_TRACE(section->Tag() + " from " + std::to_string(section->FirstTime()));
        alone.push_back(ReadRecords(*section, from, to));
        const std::vector<DataRecord>& records = alone.back();
        EXPECT_EQ(records.size(), section->RecordCount()) << "the records the section loaded";
        if (records.empty())
            continue;
        EXPECT_EQ(records.front().Seconds(), section->FirstTime());
        EXPECT_EQ(records.back().Seconds(), section->LastTime());
        // find_if is needed because equal times can come before the middle index. With times 1, 2,
        // 2, 3, 4, the middle index 2 has time 2, and a read from 2 must start at index 1. This
        // needs times within a section that never go back.
        const double middle = records[records.size() / 2].Seconds();
        const auto later = std::find_if(records.begin(), records.end(),
                                        [&](const DataRecord& r) { return r.Seconds() >= middle; });
        SCOPED_TRACE("from the middle record");
        ExpectSameRecords(ReadRecords(*section, middle, to), std::vector<DataRecord>(later, records.end()));
    }
    // This Source is not reset between the forward and reverse loops, so the reverse pass starts
    // from whatever state the forward pass left.
    DataFragment::Source shared;
    for (std::size_t k = 0; k < set.fragments.size(); ++k) {
        SCOPED_TRACE("in order through one source, section " + std::to_string(k));
        std::vector<DataRecord> records;
        AddRecords(*set.fragments[k], from, to, shared, records);
        ExpectSameRecords(records, alone[k]);
    }
    for (std::size_t k = set.fragments.size(); k-- > 0;) {
        SCOPED_TRACE("in reverse through one source, section " + std::to_string(k));
        std::vector<DataRecord> records;
        AddRecords(*set.fragments[k], from, to, shared, records);
        ExpectSameRecords(records, alone[k]);
    }
    return alone;
}

Blocks ReadBlocks(DataFragment& section, const std::string& name, int level, const std::string& statistic)
{
    // Per-level query lengths in seconds. Each span goes with its level index; the header comment
    // says the span is what makes GetData pick that level.
    const double spans[DataFragment::LevelCount] = {1e5, 1e6, 5e6, 1e8};
    Blocks blocks;
    // The first block can end on the level's mark before the first record.
    const double from = section.FirstTime() - static_cast<double>(DataFragment::LevelSeconds[level]);
    DataFragment::Source source;
    section.GetData(VariableKey::Build(section.Instrument(), section.Tag(), name), statistic, blocks.times,
                    blocks.values, from, from + spans[level], source);
    return blocks;
}

void ExpectSameWarnings(const DataSet& a, const DataSet& b)
{
    ASSERT_EQ(a.GetWarnings().size(), b.GetWarnings().size());
    for (std::size_t i = 0; i < a.GetWarnings().size(); ++i) {
        EXPECT_EQ(a.GetWarnings()[i].kind, b.GetWarnings()[i].kind);
        EXPECT_EQ(a.GetWarnings()[i].entry, b.GetWarnings()[i].entry);
        EXPECT_EQ(a.GetWarnings()[i].offset, b.GetWarnings()[i].offset);
        EXPECT_EQ(a.GetWarnings()[i].text, b.GetWarnings()[i].text);
    }
}

// Keeps a generator record only if it is of the tag, was delivered, has a good CHK, and belongs to
// the given section when section is zero or more. A negative section takes the tag from every
// section.
std::vector<DataGenerator::Record> GeneratedFile::Accepted(const std::string& tag, int section) const
{
    std::vector<DataGenerator::Record> out;
    for (const auto& record : records) {
        if (record.tag == tag && record.delivered && record.checksumGood &&
            (section < 0 || record.section == section))
            out.push_back(record);
    }
    return out;
}

GeneratedFile Generate(const DataGenerator::Options& options, const std::string& path)
{
    GeneratedFile file;
    file.path = path;
    DataGenerator generator(options);
    // std::map::emplace leaves an existing key alone, so the first record carrying names for a tag
    // and section decides that entry of file.names.
    auto keep = [&](const DataGenerator::Record& record) {
        if (!record.names.empty())
            file.names.emplace(record.tag + std::to_string(record.section), record.names);
        file.records.push_back(record);
    };
    const bool written = IsArchive(path) ? generator.WriteArchive(path, keep) : generator.WriteFile(path, keep);
    // A failed write throws rather than returning a GeneratedFile with nothing written behind its
    // path.
    if (!written)
        throw std::runtime_error("cannot write " + path);
    return file;
}
