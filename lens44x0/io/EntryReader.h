#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

#include "LineReader.h"

class QuaZip;
struct ZipEntry;

// Reads one plain file or archive entry after another through one line
// reader and its buffer, keeping the archive it read last open for its next
// entry. What one Read gives is valid until the next Read or Release.
class EntryReader {
public:
    EntryReader();
    ~EntryReader();
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    // The lines of the plain file fileName from startOffset.
    LineReader& Read(const QString& fileName, qint64 startOffset = 0);
    // The lines of entry of the archive fileName from startOffset, the entry
    // opened at its record in the directory.
    LineReader& ReadEntry(const QString& fileName, const ZipEntry& entry, qint64 startOffset = 0);
    // Closes the file or entry; the archive stays open.
    void Release();

private:
    LineReader reader;
    std::unique_ptr<QuaZip> archive;
    QString archiveName;
};
