#include "DataFileLoad.h"

#include <gtest/gtest.h>

#include <QString>

#include <stdexcept>
#include <utility>

#include "FileLoad.h"
#include "VariableKey.h"

namespace {

bool IsArchive(const std::string& path)
{
    const QString name = QString::fromStdString(path);
    return name.endsWith(".qgx", Qt::CaseInsensitive) || name.endsWith(".zip", Qt::CaseInsensitive);
}

void AddRecords(DataFragment& section, double t0, double t1, DataFragment::Source& source,
                std::vector<DataRecord>& records)
{
    for (DataFragment::Context cursor(&section, t0, t1, source); !cursor.Current().values.empty(); cursor.Next())
        records.push_back(cursor.Current());
}

}  // namespace

void LoadDataFile(DataSet& set, const std::string& path)
{
    LoadDataFile(QString::fromStdString(path), set);
}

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

Blocks ReadBlocks(DataFragment& section, const std::string& name, int level, const std::string& statistic)
{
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
    auto keep = [&](const DataGenerator::Record& record) {
        if (!record.names.empty())
            file.names.emplace(record.tag + std::to_string(record.section), record.names);
        file.records.push_back(record);
    };
    const bool written = IsArchive(path) ? generator.WriteArchive(path, keep) : generator.WriteFile(path, keep);
    if (!written)
        throw std::runtime_error("cannot write " + path);
    return file;
}
