#include "LineReader.h"

#include <quazip.h>
#include <quazipfile.h>
#include <unzip.h>
#include <zlib.h>

#include <QFile>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "ZipEntry.h"

namespace {

// A buffer of kBufferSize bytes whose pages that reads fill are mapped in one
// call, rather than one fault each when the first reads fill them.
std::unique_ptr<char[]> NewBuffer()
{
    std::unique_ptr<char[]> buffer(new char[size_t(LineReader::kBufferSize)]);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.get()) + LineReader::kLookBack;
    const auto from = (begin + page - 1) / page * page;
    const auto to = (begin + static_cast<std::uintptr_t>(LineReader::kBlockSize)) / page * page;
    if (from < to)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    return buffer;
}

// Whether the open entry, which declares no bytes, holds some all the same:
// a stored one declares data of its own, a deflated one inflates to bytes.
bool HoldsBytes(QuaZipFile& entry)
{
    QuaZip& zip = *entry.getZip();
    unzFile file = zip.getUnzFile();
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    if (info.compression_method != Z_DEFLATED)
        return info.compression_method == 0 && info.compressed_size != 0;
    // The data may run past its declared compressed size: read from its start
    // through a device of its own, or the archive's when it has no name.
    QFile named(zip.getZipName());
    QIODevice* archive = zip.getIoDevice();
    if (!archive && named.open(QIODevice::ReadOnly))
        archive = &named;
    const auto start = static_cast<qint64>(unzGetCurrentFileZStreamPos64(file));
    char input[4096];
    const qint64 got = archive && archive->seek(start) ? archive->read(input, sizeof input) : -1;
    if (got <= 0)
        return false;
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    Bytef output = 0;
    stream.next_in = reinterpret_cast<Bytef*>(input);
    stream.avail_in = static_cast<uInt>(got);
    stream.next_out = &output;
    stream.avail_out = 1;
    inflate(&stream, Z_NO_FLUSH);
    const bool holds = stream.avail_out == 0;
    inflateEnd(&stream);
    return holds;
}

}  // namespace

LineReader::LineReader(const QString& fileName, const QString& entryName, qint64 startOffset)
    : buffer(NewBuffer()),
      name((entryName.isEmpty() ? fileName : fileName + " (" + entryName + ")").toStdString())
{
    if (entryName.isEmpty()) {
        device = std::make_unique<QFile>(fileName);
        Open(startOffset);
        return;
    }
    // The entry is read from an archive of the reader's own: closing it then
    // keeps the result of the CRC check.
    archive = std::make_unique<QuaZip>(fileName);
    const bool found = archive->open(QuaZip::mdUnzip) && archive->setCurrentFile(entryName);
    device = std::make_unique<QuaZipFile>(archive.get());
    if (found)
        Open(startOffset);
    else
        Fail(Status::OpenFailed, "Unable to open " + name, -1);
}

LineReader::LineReader() : buffer(NewBuffer()) {}

void LineReader::Read(std::unique_ptr<QIODevice> source, const std::string& sourceName, qint64 startOffset)
{
    Start(std::move(source), sourceName);
    Open(startOffset);
}

void LineReader::ReadEntry(QuaZip& zip, const ZipEntry& entry, const std::string& sourceName, qint64 startOffset)
{
    // Straight to the entry's record, rather than a walk through the ones before.
    unz64_file_pos position{entry.record, static_cast<ZPOS64_T>(entry.index)};
    const bool found = entry.readable && (zip.hasCurrentFile() || zip.goToFirstFile()) &&
                       unzGoToFilePos64(zip.getUnzFile(), &position) == UNZ_OK &&
                       ZipEntryName(zip.getCurrentFileName(), entry.index) == entry.name;
    Start(std::make_unique<QuaZipFile>(&zip), sourceName);
    if (found)
        Open(startOffset);
    else
        Fail(Status::OpenFailed, "Unable to open " + name, -1);
}

void LineReader::Start(std::unique_ptr<QIODevice> source, const std::string& sourceName)
{
    device = std::move(source);
    name = sourceName;
    deviceSize = 0;
    status = Status::Ok;
    errorText.clear();
    errorOffset = -1;
    Clear();
}

void LineReader::Release()
{
    device.reset();
    Clear();
}

void LineReader::Open(qint64 startOffset)
{
    if (!device->open(QIODevice::ReadOnly)) {
        Fail(Status::OpenFailed, "Unable to open " + name, -1);
        return;
    }
    deviceSize = device->size();
    const qint64 start = std::max<qint64>(startOffset, 0);
    if (start >= deviceSize) {
        // Nothing to read, but an entry that declares no bytes and holds some
        // tells so as it closes.
        CheckEnd();
        return;
    }
    SkipTo(start);
    if (status == Status::Ok)
        Refill(start);
}

LineReader::~LineReader() = default;

qint64 LineReader::LineOffset() const
{
    return base + (lineBegin - buffer.get());
}

void LineReader::SkipTo(qint64 offset)
{
    if (offset <= 0)
        return;
    if (!device->isSequential()) {
        if (!device->seek(offset))
            Fail(Status::ReadError, "Read error in " + name, offset);
        return;
    }
    // A zip entry cannot seek: read and drop the bytes before the offset.
    qint64 skipped = 0;
    while (skipped < offset) {
        const qint64 r = device->read(buffer.get(), std::min(offset - skipped, kBufferSize));
        if (r < 0) {
            Fail(Status::ReadError, "Read error in " + name, skipped);
            return;
        }
        if (r == 0)
            return;
        skipped += r;
    }
}

bool LineReader::Refill(qint64 offset)
{
    char* const start = buffer.get();
    const qint64 keep = dataEnd ? base + (dataEnd - start) - offset : 0;
    const char* keepFrom = dataEnd ? dataEnd - keep : nullptr;
    const qint64 readFrom = offset + keep;
    Clear();
    if (offset >= deviceSize || readFrom >= deviceSize) {
        CheckEnd();
        return false;
    }
    if (keep > kLookBack) {
        Fail(Status::LineTooLong, "Line too long in " + name, offset);
        return false;
    }
    if (keep > 0)
        std::memmove(start + kLookBack - keep, keepFrom, size_t(keep));

    qint64 got = 0;
    while (got < kBlockSize) {
        const qint64 r = device->read(start + kLookBack + got, kBlockSize - got);
        if (r < 0) {
            Fail(Status::ReadError, "Read error in " + name, readFrom + got);
            return false;
        }
        if (r == 0)
            break;
        got += r;
    }
    if (got == 0) {
        Fail(Status::ReadError, "Unexpected end of data in " + name, readFrom);
        return false;
    }

    base = offset - (kLookBack - keep);
    next = start + kLookBack - keep;
    // Bytes beyond the size at opening (a file that grew) are not read.
    dataEnd = start + kLookBack + std::min(got, deviceSize - readFrom);
    return true;
}

// The device was read to its size: a zip entry checks its CRC as it closes.
void LineReader::CheckEnd()
{
    auto* entry = qobject_cast<QuaZipFile*>(device.get());
    if (!entry)
        return;
    const bool undeclared = deviceSize == 0 && HoldsBytes(*entry);
    entry->close();
    if (entry->getZipError() == UNZ_CRCERROR)
        Fail(Status::CrcError, "CRC error in " + name, -1);
    else if (undeclared)
        Fail(Status::SizeError, "Size error in " + name, -1);
    else if (entry->getZipError() != UNZ_OK)
        Fail(Status::ReadError, "Read error in " + name, -1);
}

bool LineReader::ScanLine()
{
    lineBegin = next;
    if (next == dataEnd)
        return false;
    const char* lf = static_cast<const char*>(std::memchr(next, '\n', size_t(dataEnd - next)));
    if (!lf) {
        next = dataEnd;
        return false;
    }
    lineEnd = (lf > lineBegin && lf[-1] == '\r') ? lf - 1 : lf;
    next = lf + 1;
    return true;
}

bool LineReader::ReadLine()
{
    if (!dataEnd)
        return false;
    // A line longer than the rest of the buffer takes one refill per block;
    // Refill fails it once it outgrows the look-back, or the data ends early.
    while (!ScanLine()) {
        if (!Refill(LineOffset()))
            return false;
    }
    return true;
}

void LineReader::Clear()
{
    base = 0;
    dataEnd = nullptr;
    lineBegin = nullptr;
    lineEnd = nullptr;
    next = nullptr;
}

void LineReader::Fail(Status why, const std::string& what, qint64 offset)
{
    status = why;
    errorText = what;
    errorOffset = offset;
    if (offset >= 0)
        errorText += " at offset " + std::to_string(offset);
    const QString detail = device->errorString();
    if (why != Status::LineTooLong && !detail.isEmpty() && detail != "Unknown error")
        errorText += ": " + detail.toStdString();
    Clear();
}
