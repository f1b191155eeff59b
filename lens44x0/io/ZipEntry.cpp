#include "ZipEntry.h"

#include <QFileInfo>
#include <QIODevice>
#include <QTextCodec>
#include <quazip.h>
#include <quazipfileinfo.h>
#include <unzip.h>

namespace {

// The fixed part of an entry's record in the directory, before its name.
constexpr quint64 RecordHeaderBytes = 46;

quint64 ArchiveSize(const QuaZip& zip)
{
    const QIODevice* device = zip.getIoDevice();
    return static_cast<quint64>(device ? device->size() : QFileInfo(zip.getZipName()).size());
}

// The stored name of the current entry of zip, whose record starts at
// record; empty when the name its record declares runs past the archive's
// end or cannot be read.
QString StoredName(QuaZip& zip, quint64 record)
{
    unz_file_info64 declared{};
    if (unzGetCurrentFileInfo64(zip.getUnzFile(), &declared, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        record + RecordHeaderBytes + declared.size_filename > ArchiveSize(zip))
        return QString();
    QByteArray name(static_cast<int>(declared.size_filename), '\0');
    if (unzGetCurrentFileInfo64(zip.getUnzFile(), nullptr, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                nullptr, 0) != UNZ_OK)
        return QString();
    return (declared.flag & UNZ_ENCODING_UTF8) ? QString::fromUtf8(name) : zip.getFileNameCodec()->toUnicode(name);
}

}  // namespace

QString ZipEntryName(const QString& stored, int index)
{
    return stored.isEmpty() ? QString("entry %1").arg(index + 1) : stored;
}

std::vector<ZipEntry> ReadZipDirectory(QuaZip& zip)
{
    std::vector<ZipEntry> entries;
    const int count = zip.getEntriesCount();
    QuaZipFileInfo64 info;
    for (int index = 0; index < count; ++index) {
        ZipEntry entry;
        entry.index = index;
        const bool reached = index == 0 ? zip.goToFirstFile() : zip.goToNextFile();
        unz64_file_pos position{};
        const bool placed = reached && unzGetFilePos64(zip.getUnzFile(), &position) == UNZ_OK;
        if (placed && zip.getCurrentFileInfo(&info)) {
            entry.name = ZipEntryName(info.name, index);
            entry.record = position.pos_in_zip_directory;
            entry.uncompressedSize = info.uncompressedSize;
            entry.readable = true;
        } else {
            entry.name = ZipEntryName(placed ? StoredName(zip, position.pos_in_zip_directory) : QString(), index);
        }
        entries.push_back(entry);
        if (!reached)
            break;
    }
    return entries;
}
