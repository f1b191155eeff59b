/*
 * Packs generated analyzer records into a zip archive of many small entries. WriteManyEntryArchive
 * generates one analyzer file per part and copies that file's header lines into every entry. It
 * groups the file's records recordsPerEntry at a time into entries named part-0.data, part-1.data
 * and onward, written through WriteEntry, and deletes each generated file after use.
 * WriteBenchArchive wraps it with a progress line and an error message.
 */
#include "ManyEntryArchive.h"

#include <QString>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "BenchFiles.h"

namespace {

// Entries written from one generated file at a time, to keep the text on
// disk small.
constexpr int EntriesPerPart = 1000;

bool WriteEntry(QuaZip& zip, const std::string& name, const std::string& text)
{
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(QString::fromStdString(name))))
        return false;
    const bool written = entry.write(text.data(), static_cast<qint64>(text.size())) ==
                         static_cast<qint64>(text.size());
    entry.close();
    // Succeeds only when the whole text was written and closing the entry left no zip error.
    return written && entry.getZipError() == 0;
}

}  // namespace

std::string WriteManyEntryArchive(const std::string& folder, int entries, int recordsPerEntry)
{
    const std::string path = folder + "/AB12-0345-" + std::to_string(entries) + "-entries.qgx";
    QuaZip zip(QString::fromStdString(path));
    if (!zip.open(QuaZip::mdCreate))
        return std::string();
    bool ok = true;
    int written = 0;
    for (int part = 1; ok && written < entries; ++part) {
        // Each part is long enough for EntriesPerPart entries at 20 records a second: 1000 × 150 /
        // 20 = 7500 s, i.e. 150000 records; parts are generated until entries have been written.
        const std::int64_t seconds = static_cast<std::int64_t>(EntriesPerPart) * recordsPerEntry / 20;
        const std::string text = GenerateAnalyzerFile(folder, seconds, part);
        std::ifstream in(text, std::ios::binary);
        // The lines before the first record head every entry.
        std::string header;
        bool inHeader = true;
        std::string entry;
        // records, entry and header restart with each part, so records at the end of a part that
        // do not fill an entry are dropped.
        int records = 0;
        for (std::string line; ok && written < entries && std::getline(in, line);) {
            line += '\n';
            // Header lines last until the first line starting with "DATA\t"; once that is seen,
            // inHeader stays false.
            inHeader = inHeader && line.compare(0, 5, "DATA\t") != 0;
            if (inHeader) {
                header += line;
                continue;
            }
            // Each entry begins with its own copy of the header.
            if (records == 0)
                entry = header;
            entry += line;
            if (++records < recordsPerEntry)
                continue;
            ok = WriteEntry(zip, "part-" + std::to_string(written) + ".data", entry);
            ++written;
            records = 0;
        }
        // An empty path means generation failed, which also ends the loop.
        ok = ok && !text.empty();
        std::remove(text.c_str());
    }
    zip.close();
    return ok && written == entries && zip.getZipError() == 0 ? path : std::string();
}

std::string WriteBenchArchive(const std::string& folder, int entries)
{
    std::printf("writing an archive of %d entries of %d records ...\n", entries, BenchArchiveRecords);
    const std::string archive = WriteManyEntryArchive(folder, entries, BenchArchiveRecords);
    if (archive.empty())
        std::fprintf(stderr, "cannot write an archive in %s\n", folder.c_str());
    return archive;
}
