#include "DataFileLoad.h"

#include <QString>
#include <QStringList>
#include <quazip/quazip.h>

#include <stdexcept>

#include "LineReader.h"

namespace {

void LoadEntry(DataSet& set, const std::string& path, const QString& entry)
{
    LineReader reader(QString::fromStdString(path), entry, 0);
    set.SetSubFile(entry.toStdString());
    while (reader.ReadLine())
        set.ParseLine(reader.LineOffset(), reader.LineBegin(), reader.LineEnd());
    if (reader.GetStatus() != LineReader::Status::Ok)
        set.AddReadError(reader.GetErrorText());
}

bool IsArchive(const std::string& path)
{
    const QString name = QString::fromStdString(path);
    return name.endsWith(".qgx", Qt::CaseInsensitive) || name.endsWith(".zip", Qt::CaseInsensitive);
}

}  // namespace

void LoadDataFile(DataSet& set, const std::string& path)
{
    if (!IsArchive(path)) {
        LoadEntry(set, path, QString());
        return;
    }
    QuaZip zip(QString::fromStdString(path));
    if (!zip.open(QuaZip::mdUnzip))
        throw std::runtime_error("cannot open archive " + path);
    const QStringList entries = zip.getFileNameList();
    zip.close();
    for (const QString& entry : entries) {
        if (!entry.endsWith(".metadata", Qt::CaseInsensitive))
            LoadEntry(set, path, entry);
    }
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
