#include "ZipEntry.h"

#include <quazip.h>
#include <quazipfileinfo.h>
#include <unzip.h>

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
        if (reached && zip.getCurrentFileInfo(&info) &&
            unzGetFilePos64(zip.getUnzFile(), &position) == UNZ_OK) {
            entry.name = ZipEntryName(info.name, index);
            entry.record = position.pos_in_zip_directory;
            entry.uncompressedSize = info.uncompressedSize;
            entry.readable = true;
        } else {
            entry.name = ZipEntryName(reached ? zip.getCurrentFileName() : QString(), index);
        }
        entries.push_back(entry);
        if (!reached)
            break;
    }
    return entries;
}
