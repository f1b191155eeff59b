#include "FileLoad.h"

#include <QFile>
#include <QFileInfo>
#include <quazip.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "DataSet.h"
#include "EntryReader.h"
#include "LineLoad.h"
#include "LineReader.h"
#include "ParallelLoad.h"
#include "ZipEntry.h"

namespace {

class ReaderLines : public LineSource {
public:
    // The lines of a plain file.
    explicit ReaderLines(LineReader& reader) : reader(&reader) {}
    // The lines of the entries that ReadEntry reads.
    ReaderLines() = default;

    // Reads entry of the archive filename through entries; an entry whose
    // record could not be read is skipped.
    void ReadEntry(EntryReader& entries, const QString& filename, const ZipEntry& entry)
    {
        place = {entry.name.toStdString(), entry.index, entry.record};
        unreadable = !entry.readable;
        reader = &entries.ReadEntry(filename, entry);
    }

    // An entry that declares a size beyond the 64-bit range (the reader
    // sees it negative) is skipped: where its data ends is not known.
    bool ReadLine() override { return !Skipped() && reader->ReadLine(); }
    const char* LineBegin() const override { return reader->LineBegin(); }
    const char* LineEnd() const override { return reader->LineEnd(); }
    std::int64_t LineOffset() const override { return reader->LineOffset(); }
    std::string ErrorText() const override
    {
        if (unreadable)
            return "Skipped " + place.name + ": it cannot be read";
        if (ImpossibleSize())
            return "Skipped " + place.name + ": it declares an impossible size";
        switch (reader->GetStatus()) {
        case LineReader::Status::Ok:
            return std::string();
        case LineReader::Status::CrcError:
            return "CRC error in " + place.name + ": its data may be damaged";
        case LineReader::Status::SizeError:
            return "Size error in " + place.name + ": it declares no bytes but holds some";
        default:
            return reader->GetErrorText();
        }
    }
    std::int64_t ErrorOffset() const override { return Skipped() ? -1 : reader->GetErrorOffset(); }
    SubFile Entry() const override { return place; }
    // The bytes the entry holds as far as the load can count them.
    std::int64_t Size() const { return Skipped() ? 0 : reader->DeviceSize(); }

private:
    bool ImpossibleSize() const { return reader->DeviceSize() < 0; }
    bool Skipped() const { return unreadable || ImpossibleSize(); }

    LineReader* reader = nullptr;
    SubFile place;
    bool unreadable = false;
};

// Readers that the threads of one parallel load pass on from piece to
// piece, each with its buffer; make builds one when none is free.
template <typename Reader>
class ReaderPool {
public:
    explicit ReaderPool(std::function<std::unique_ptr<Reader>()> make) : make(std::move(make)) {}

    std::unique_ptr<Reader> Take()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!readers.empty()) {
                std::unique_ptr<Reader> reader = std::move(readers.back());
                readers.pop_back();
                return reader;
            }
        }
        return make();
    }

    void Give(std::unique_ptr<Reader> reader)
    {
        reader->Release();
        std::lock_guard<std::mutex> lock(mutex);
        readers.push_back(std::move(reader));
    }

private:
    const std::function<std::unique_ptr<Reader>()> make;
    std::mutex mutex;
    std::vector<std::unique_ptr<Reader>> readers;
};

// The lines of a plain file that start from start up to end. The reader
// starts one byte early and drops the line that this byte ends or lies in.
// A line the length of the reader's look-back, or a file whose size is not
// size, ends the lines with an error: a single reader might have read them
// otherwise.
class ChunkLines : public LineSource {
public:
    ChunkLines(ReaderPool<LineReader>& pool, const QString& filename, std::int64_t size, std::int64_t start,
               std::int64_t end)
        : pool(pool), reader(pool.Take()), end(end)
    {
        reader->Read(std::make_unique<QFile>(filename), filename.toStdString(), start - 1);
        if (reader->DeviceSize() != size)
            problem = "The file changed while it was read";
        else if (start > 0)
            reader->ReadLine();
    }
    ~ChunkLines() override { pool.Give(std::move(reader)); }
    ChunkLines(const ChunkLines&) = delete;
    ChunkLines& operator=(const ChunkLines&) = delete;

    bool ReadLine() override
    {
        if (!problem.empty() || !reader->ReadLine() || reader->LineOffset() >= end)
            return false;
        if (reader->LineEnd() - reader->LineBegin() >= LineReader::kLookBack - 1) {
            problem = "Long line";
            return false;
        }
        return true;
    }
    const char* LineBegin() const override { return reader->LineBegin(); }
    const char* LineEnd() const override { return reader->LineEnd(); }
    std::int64_t LineOffset() const override { return reader->LineOffset(); }
    std::string ErrorText() const override
    {
        if (!problem.empty())
            return problem;
        return reader->GetStatus() == LineReader::Status::Ok ? std::string() : reader->GetErrorText();
    }
    std::int64_t ErrorOffset() const override { return reader->GetErrorOffset(); }
    SubFile Entry() const override { return SubFile(); }

private:
    ReaderPool<LineReader>& pool;
    std::unique_ptr<LineReader> reader;
    const std::int64_t end;
    std::string problem;
};

// The lines of one archive entry, read through a reader of the pool.
class EntryLines : public LineSource {
public:
    EntryLines(ReaderPool<EntryReader>& pool, const QString& filename, const ZipEntry& entry)
        : pool(pool), reader(pool.Take())
    {
        lines.ReadEntry(*reader, filename, entry);
    }
    ~EntryLines() override { pool.Give(std::move(reader)); }
    EntryLines(const EntryLines&) = delete;
    EntryLines& operator=(const EntryLines&) = delete;

    bool ReadLine() override { return lines.ReadLine(); }
    const char* LineBegin() const override { return lines.LineBegin(); }
    const char* LineEnd() const override { return lines.LineEnd(); }
    std::int64_t LineOffset() const override { return lines.LineOffset(); }
    std::string ErrorText() const override { return lines.ErrorText(); }
    std::int64_t ErrorOffset() const override { return lines.ErrorOffset(); }
    SubFile Entry() const override { return lines.Entry(); }

private:
    ReaderPool<EntryReader>& pool;
    std::unique_ptr<EntryReader> reader;
    ReaderLines lines;
};

// Plain files from this size on load in chunks of ChunkBytes on several
// threads.
constexpr std::int64_t ChunkBytes = 1024 * 1024 - 64 * 1024;
constexpr std::int64_t ParallelFrom = 8 * ChunkBytes;
// Archives whose entries are on average smaller than a chunk load on one
// thread: an entry a thread reads costs it more in opening, handing over and
// opening a section of its own than its lines save the feeding thread.
constexpr std::int64_t ParallelEntryBytes = ChunkBytes;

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

// Runs the parallel load: whether the file loaded, or none when it did not
// suit and the target is ready for the sequential load.
std::optional<bool> RunParallel(ParallelLoad& load, DataSet& target, const LineLoadCallbacks& callbacks)
{
    switch (load.Run(target, callbacks)) {
    case ParallelLoad::Result::Loaded:
        return true;
    case ParallelLoad::Result::Cancelled:
        return false;
    case ParallelLoad::Result::Unsuitable:
        break;
    }
    target.RestartLoad();
    return std::nullopt;
}

bool IsArchiveName(const QString& filename)
{
    return filename.endsWith(".qgx", Qt::CaseInsensitive) || filename.endsWith(".zip", Qt::CaseInsensitive);
}

// The entries a load reads: all but the ".metadata" ones. Those whose
// record cannot be read stay, to be reported.
std::vector<ZipEntry> LoadedEntries(QuaZip& zip)
{
    std::vector<ZipEntry> entries = ReadZipDirectory(zip);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const ZipEntry& entry) {
                                     return entry.readable && entry.name.endsWith(".metadata", Qt::CaseInsensitive);
                                 }),
                  entries.end());
    return entries;
}

// The uncompressed size an entry declares; 0 for a size beyond the 64-bit
// range, as such an entry is not read.
std::int64_t DeclaredSize(const ZipEntry& entry)
{
    return entry.uncompressedSize > quint64(INT64_MAX) ? 0 : static_cast<std::int64_t>(entry.uncompressedSize);
}

// The entries as pieces of a parallel load, with the sizes of the entries
// before them.
std::vector<ParallelLoad::Piece> EntryPieces(const std::vector<ZipEntry>& entries)
{
    std::vector<ParallelLoad::Piece> pieces;
    std::int64_t before = 0;
    for (const ZipEntry& entry : entries) {
        ParallelLoad::Piece piece;
        piece.end = DeclaredSize(entry);
        piece.entry = {entry.name.toStdString(), entry.index, entry.record};
        piece.before = before;
        before = AddSizes(before, piece.end);
        pieces.push_back(piece);
    }
    return pieces;
}

bool LoadArchive(const QString& filename, DataSet& target, const FileLoadCallbacks& callbacks, int threads,
                 std::atomic<int>* freeThreads)
{
    QuaZip zip(filename);
    if (!zip.open(QuaZip::mdUnzip)) {
        target.SetUnreadable(UnopenedArchiveReason(filename));
        return true;
    }
    // One walk through the directory; each entry is then opened at its record.
    const std::vector<ZipEntry> entries = LoadedEntries(zip);
    std::vector<ParallelLoad::Piece> pieces = EntryPieces(entries);
    const std::int64_t total = pieces.empty() ? 0 : AddSizes(pieces.back().before, pieces.back().end);
    PercentSteps steps(callbacks, total);
    LineLoadCallbacks lineCallbacks{callbacks.cancelled, [&](std::int64_t done) { steps.Read(done); }};
    const auto count = static_cast<std::int64_t>(pieces.size());
    if (threads > 1 && (!freeThreads || *freeThreads > 0) && count > 1 && total >= ParallelFrom &&
        total / count >= ParallelEntryBytes) {
        // Entries are the pieces of a parallel load, both in archive order.
        ReaderPool<EntryReader> pool([] { return std::make_unique<EntryReader>(); });
        ParallelLoad load(
            [&](const ParallelLoad::Piece& piece) {
                const auto entry = std::lower_bound(
                    entries.begin(), entries.end(), piece.entry.index,
                    [](const ZipEntry& e, int index) { return e.index < index; });
                return std::make_unique<EntryLines>(pool, filename, *entry);
            },
            std::move(pieces), true, threads, freeThreads);
        if (const std::optional<bool> ended = RunParallel(load, target, lineCallbacks))
            return *ended;
    }
    std::int64_t before = 0;
    EntryReader reader;
    ReaderLines lines;
    for (const ZipEntry& entry : entries) {
        if (callbacks.cancelled && callbacks.cancelled())
            return false;
        lines.ReadEntry(reader, filename, entry);
        const bool loaded = LoadLines(lines, target, lineCallbacks, before);
        before = AddSizes(before, lines.Size());
        reader.Release();
        if (!loaded)
            return false;
    }
    return true;
}

}  // namespace

bool LoadDataFile(const QString& filename, DataSet& target, const FileLoadCallbacks& callbacks, int threads,
                  std::atomic<int>* freeThreads)
{
    const QFileInfo info(filename);
    if (!info.exists() || !info.isFile() || !info.isReadable()) {
        target.SetUnreadable("the file cannot be read");
        return !(callbacks.cancelled && callbacks.cancelled());
    }
    if (IsArchiveName(filename))
        return LoadArchive(filename, target, callbacks, threads, freeThreads);
    PercentSteps steps(callbacks, info.size());
    const LineLoadCallbacks lineCallbacks{callbacks.cancelled, [&](std::int64_t done) { steps.Read(done); }};
    // Without a free thread when it starts, a load stays on its own.
    if (threads > 1 && info.size() >= ParallelFrom && (!freeThreads || *freeThreads > 0)) {
        ReaderPool<LineReader> pool([] { return std::make_unique<LineReader>(); });
        const std::int64_t size = info.size();
        ParallelLoad load(
            [&](const ParallelLoad::Piece& chunk) {
                return std::make_unique<ChunkLines>(pool, filename, size, chunk.start, chunk.end);
            },
            ParallelLoad::Chunks(size, ChunkBytes), false, threads, freeThreads);
        if (const std::optional<bool> ended = RunParallel(load, target, lineCallbacks))
            return *ended;
    }
    LineReader reader(filename, QString(), 0);
    ReaderLines lines(reader);
    return LoadLines(lines, target, lineCallbacks);
}
