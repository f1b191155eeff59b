#include "ZipEntry.h"

#include <quazip.h>
#include <quazipfileinfo.h>
#include <unzip.h>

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
            entry.name = info.name;
            entry.record = position.pos_in_zip_directory;
            entry.uncompressedSize = info.uncompressedSize;
            entry.readable = true;
        } else if (reached) {
            entry.name = zip.getCurrentFileName();
        }
        entries.push_back(entry);
        if (!reached)
            break;
    }
    return entries;
}
