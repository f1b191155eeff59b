/*
 * Opens plain files and zip entries through one shared LineReader, reopening the archive only when
 * another archive name is asked for.
 */
#include "EntryReader.h"

#include <QFile>
#include <quazip.h>

#include "ZipEntry.h"

EntryReader::EntryReader() = default;

EntryReader::~EntryReader()
{
    // The entry's device refers to the archive: it goes first.
    reader.Release();
}

LineReader& EntryReader::Read(const QString& fileName, qint64 startOffset)
{
    reader.Read(std::make_unique<QFile>(fileName), fileName.toStdString(), startOffset);
    return reader;
}

LineReader& EntryReader::ReadEntry(const QString& fileName, const ZipEntry& entry, qint64 startOffset)
{
    // The reader's device refers to the old archive, so it is released before that archive is
    // replaced.
    if (!archive || archiveName != fileName) {
        reader.Release();
        archive = std::make_unique<QuaZip>(fileName);
        archive->open(QuaZip::mdUnzip);
        archiveName = fileName;
    }
    ZipEntry found = entry;
    // An archive that failed to open marks the entry unreadable, so the reader reports it as not
    // opened.
    found.readable = entry.readable && archive->isOpen();
    reader.ReadEntry(*archive, found, (fileName + " (" + entry.name + ")").toStdString(), startOffset);
    return reader;
}

void EntryReader::Release()
{
    reader.Release();
}
