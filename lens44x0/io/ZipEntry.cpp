#include "ZipEntry.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTextCodec>
#include <quazip.h>
#include <quazipfileinfo.h>
#include <unzip.h>

#include <algorithm>

namespace {

// The fixed part of an entry's record in the directory, before its name.
constexpr quint64 RecordHeaderBytes = 46;
// The record that ends every zip archive and lists its entries: its
// signature, and its size without and with the longest comment.
const QByteArray EndRecordSignature("PK\x05\x06", 4);
constexpr qint64 EndRecordBytes = 22;
constexpr qint64 EndRecordReach = EndRecordBytes + 0xFFFF;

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

std::string UnopenedArchiveReason(const QString& filename)
{
    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly))
        return "the archive cannot be read (" + file.errorString().toStdString() + ")";
    if (file.size() == 0)
        return "the archive is empty (0 bytes): its copy may have been cut short";
    // Every zip archive begins with "PK": an entry, or the end record of an
    // archive without entries.
    if (!file.read(2).startsWith("PK"))
        return "not an archive the viewer can read";
    const qint64 tail = std::min(file.size(), EndRecordReach);
    if (!file.seek(file.size() - tail))
        return "the archive cannot be read (" + file.errorString().toStdString() + ")";
    const QByteArray end = file.read(tail);
    if (end.size() >= EndRecordBytes && end.lastIndexOf(EndRecordSignature, end.size() - EndRecordBytes) >= 0)
        return "the archive is damaged: the list of its entries cannot be read";
    return "the archive is cut short or damaged: the list of its entries at its end is missing, as after an "
           "interrupted copy";
}
