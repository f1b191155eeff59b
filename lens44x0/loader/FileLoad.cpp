#include "FileLoad.h"

#include <QFileInfo>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

#include <algorithm>
#include <memory>

#include "DataSet.h"
#include "LineLoad.h"
#include "LineReader.h"

namespace {

class ReaderLines : public LineSource {
public:
    explicit ReaderLines(LineReader& reader) : reader(reader) {}

    // The entry that the reader reads now.
    void SetEntry(const QString& name, int index)
    {
        entryName = name.toStdString();
        entryIndex = index;
    }

    bool ReadLine() override { return reader.ReadLine(); }
    const char* LineBegin() const override { return reader.LineBegin(); }
    const char* LineEnd() const override { return reader.LineEnd(); }
    std::int64_t LineOffset() const override { return reader.LineOffset(); }
    std::string ErrorText() const override
    {
        return reader.GetStatus() == LineReader::Status::Ok ? std::string() : reader.GetErrorText();
    }
    std::int64_t ErrorOffset() const override { return reader.GetErrorOffset(); }
    std::string EntryName() const override { return entryName; }
    int EntryIndex() const override { return entryIndex; }

private:
    LineReader& reader;
    std::string entryName;
    int entryIndex = -1;
};

// Turns the bytes read into rising percentages of total; a total of 0 (an
// archive whose entries declare no size) gives none, a file that grew stops
// short of 100.
class PercentSteps {
public:
    PercentSteps(const FileLoadCallbacks& callbacks, std::int64_t total) : callbacks(callbacks), total(total) {}

    void Read(std::int64_t done)
    {
        if (total <= 0 || !callbacks.progress)
            return;
        // done * 100 overflows only for sizes near the 64-bit limit, where
        // dividing the total first loses nothing visible.
        const std::int64_t percent =
            std::min<std::int64_t>(done > INT64_MAX / 100 ? done / (total / 100) : done * 100 / total, 99);
        if (percent <= reported)
            return;
        reported = percent;
        callbacks.progress(static_cast<int>(percent));
    }

private:
    const FileLoadCallbacks& callbacks;
    const std::int64_t total;
    std::int64_t reported = 0;
};

bool IsArchiveName(const QString& filename)
{
    return filename.endsWith(".qgx", Qt::CaseInsensitive) || filename.endsWith(".zip", Qt::CaseInsensitive);
}

// The entry of the archive's current file when a load reads it.
bool ReadableEntry(QuaZip& zip, QuaZipFileInfo64& entry)
{
    return zip.getCurrentFileInfo(&entry) && !entry.name.endsWith(".metadata", Qt::CaseInsensitive);
}

std::int64_t ArchiveSize(QuaZip& zip)
{
    std::int64_t total = 0;
    QuaZipFileInfo64 entry;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        if (ReadableEntry(zip, entry))
            total = AddSizes(total, static_cast<std::int64_t>(std::min<quint64>(entry.uncompressedSize, INT64_MAX)));
    }
    return total;
}

bool LoadArchive(const QString& filename, DataSet& target, const FileLoadCallbacks& callbacks)
{
    QuaZip zip(filename);
    if (!zip.open(QuaZip::mdUnzip))
        return true;
    PercentSteps steps(callbacks, ArchiveSize(zip));
    LineLoadCallbacks lineCallbacks{callbacks.cancelled, [&](std::int64_t done) { steps.Read(done); }};
    std::int64_t before = 0;
    QuaZipFileInfo64 entry;
    LineReader reader;
    ReaderLines lines(reader);
    int index = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile(), ++index) {
        if (callbacks.cancelled && callbacks.cancelled())
            return false;
        if (!ReadableEntry(zip, entry))
            continue;
        reader.Read(std::make_unique<QuaZipFile>(&zip), (filename + " (" + entry.name + ")").toStdString());
        lines.SetEntry(entry.name, index);
        const bool loaded = LoadLines(lines, target, lineCallbacks, before);
        before = AddSizes(before, reader.DeviceSize());
        reader.Release();
        if (!loaded)
            return false;
    }
    return true;
}

}  // namespace

bool LoadDataFile(const QString& filename, DataSet& target, const FileLoadCallbacks& callbacks)
{
    const QFileInfo info(filename);
    if (!info.exists() || !info.isFile() || !info.isReadable())
        return !(callbacks.cancelled && callbacks.cancelled());
    if (IsArchiveName(filename))
        return LoadArchive(filename, target, callbacks);
    PercentSteps steps(callbacks, info.size());
    LineReader reader(filename, QString(), 0);
    ReaderLines lines(reader);
    return LoadLines(lines, target, {callbacks.cancelled, [&](std::int64_t done) { steps.Read(done); }});
}
