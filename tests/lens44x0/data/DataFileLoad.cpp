#include "DataFileLoad.h"

#include <QString>
#include <QStringList>
#include <quazip/quazip.h>

#include <cstdlib>
#include <filesystem>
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

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "viewer-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    path = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}
