#pragma once

#include <QString>
#include <QtGlobal>

#include <string>
#include <vector>

class QuaZip;

// One entry of a zip archive's directory, as one walk through it found it.
struct ZipEntry {
    QString name;                  // as ZipEntryName gives it
    int index = 0;                 // in archive order, from 0
    quint64 record = 0;            // where its record starts in the directory
    quint64 uncompressedSize = 0;  // as declared
    bool readable = false;         // false when its record could not be read
};

// The name an entry goes by: the one stored, or "entry N" (N counted from
// 1) when it has none or it cannot be read.
QString ZipEntryName(const QString& stored, int index);

// The entries of an opened archive in archive order, from one walk through
// its directory. An entry whose record cannot be read is listed unreadable;
// where the walk cannot go on, the entry it stopped at is the last one.
std::vector<ZipEntry> ReadZipDirectory(QuaZip& zip);

// Why an archive that cannot be opened cannot be read, in words for the user:
// empty, or begun as a zip archive but without the record at its end that
// lists its entries (cut short, as by an interrupted copy), or with that
// record but damaged, or no zip archive at all.
std::string UnopenedArchiveReason(const QString& filename);
