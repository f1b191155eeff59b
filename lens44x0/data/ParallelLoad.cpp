#include "ParallelLoad.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DataSet.h"

namespace {

// The record of a line that went with a run whose later lines took its slot.
constexpr std::uint32_t NoRecord = UINT32_MAX;

// One line of a chunk: for a record line of a ready section, the fields read
// ahead; for another line, its text in the chunk's copy from begin on. Kept
// small, as every line of a chunk has one: a line fits a reader's buffer, and
// a piece's records would outgrow memory long before their count passes 32 bits.
struct ChunkLine {
    std::int64_t offset = 0;
    std::size_t begin = 0;
    const DataFragment* readBy = nullptr;
    std::uint32_t length = 0;
    // Its slot in the chunk's records, or NoRecord.
    std::uint32_t record = NoRecord;
    // On the first line of a run: its index in the chunk's runs.
    std::int32_t run = -1;
    std::int16_t section = -1;
    FieldsRead read = FieldsRead::Bad;
};

// A run of a chunk with the offsets of its lines, for progress, and the
// count of chunk lines that stand for them: one each, or for a run expected
// to be taken whole, one each for the first RunLines and one for the latest.
struct ChunkRun {
    RecordRun run;
    std::vector<std::int64_t> offsets;
    std::size_t chunkLines = 0;

    void Start(std::uint32_t valueCount)
    {
        run.Start(valueCount);
        offsets.clear();
        chunkLines = 0;
    }
};

struct Chunk {
    std::string text;
    std::vector<ChunkLine> lines;
    // Kept with their value slots from chunk to chunk.
    std::vector<DataRecord> records;
    // The first runCount are this chunk's; all keep their vectors from chunk to chunk.
    std::vector<ChunkRun> runs;
    std::size_t runCount = 0;
    bool opened = true;
    std::string error;
    std::int64_t errorOffset = -1;

    void Clear()
    {
        text.clear();
        lines.clear();
        runCount = 0;
        opened = true;
        error.clear();
        errorOffset = -1;
    }
};

// What the threads share, under one lock.
class ChunkQueue {
public:
    ChunkQueue(std::size_t count, std::size_t window) : count(count), window(window) {}

    // The next chunk to read and the sections to read it with, or false when
    // no chunk is left or the load stops. The chunk to feed next may always
    // be taken; the others only once some section is ready and within the
    // window ahead of the feeding. A helper waits for one; the feeding thread
    // does not.
    bool Take(std::size_t& index, DataSet::ReadySections& sections, std::unique_ptr<Chunk>& chunk, bool wait)
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (true) {
            if (stopped || next == count)
                return false;
            if (next == fed || (anyReady && next < fed + window))
                break;
            if (!wait)
                return false;
            takeable.wait(lock);
        }
        index = next++;
        sections = ready;
        if (spare.empty()) {
            chunk = std::make_unique<Chunk>();
        } else {
            chunk = std::move(spare.back());
            spare.pop_back();
        }
        return true;
    }

    void Put(std::size_t index, std::unique_ptr<Chunk> chunk)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done[index] = std::move(chunk);
        }
        arrived.notify_one();
    }

    // The chunk to feed next once read; null when the load stops. The
    // feeding thread reads chunks itself rather than wait.
    using Reader = std::function<void(std::size_t, DataSet::ReadySections, std::unique_ptr<Chunk>)>;
    std::unique_ptr<Chunk> Next(const Reader& read)
    {
        while (true) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (stopped)
                    return nullptr;
                const auto found = done.find(fed);
                if (found != done.end()) {
                    std::unique_ptr<Chunk> chunk = std::move(found->second);
                    done.erase(found);
                    return chunk;
                }
            }
            std::size_t index = 0;
            DataSet::ReadySections sections{};
            std::unique_ptr<Chunk> chunk;
            if (Take(index, sections, chunk, false)) {
                read(index, sections, std::move(chunk));
                continue;
            }
            std::unique_lock<std::mutex> lock(mutex);
            if (!stopped && done.find(fed) == done.end())
                arrived.wait(lock);
        }
    }

    // The chunk was fed; the set's ready sections serve the chunks taken next.
    void Fed(std::unique_ptr<Chunk> chunk, const DataSet::ReadySections& sections)
    {
        bool firstReady = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++fed;
            ready = sections;
            const bool wasReady = anyReady;
            anyReady = std::any_of(ready.begin(), ready.end(), [](const DataFragment* f) { return f != nullptr; });
            firstReady = anyReady && !wasReady;
            chunk->Clear();
            spare.push_back(std::move(chunk));
        }
        // One more chunk fits the window; once the first section is ready, all of it.
        if (firstReady)
            takeable.notify_all();
        else
            takeable.notify_one();
    }

    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopped = true;
        }
        takeable.notify_all();
        arrived.notify_all();
    }

private:
    std::mutex mutex;
    // Helpers wait for a chunk they may take, the feeding thread for the next one read.
    std::condition_variable takeable;
    std::condition_variable arrived;
    const std::size_t count;
    const std::size_t window;
    std::size_t next = 0;
    std::size_t fed = 0;
    bool stopped = false;
    bool anyReady = false;
    DataSet::ReadySections ready{};
    std::map<std::size_t, std::unique_ptr<Chunk>> done;
    std::vector<std::unique_ptr<Chunk>> spare;
};

// The first chunk, read before any section is known and fed line by line:
// enough for the headers, so that the helpers soon have sections to read with.
constexpr std::int64_t FirstChunkBytes = 64 * 1024;

// Runs shorter than this are fed line by line.
constexpr std::size_t RunLines = 16;

// The bytes of the shortest record line worth reserving room for, and the
// most lines reserved for one piece: room is reserved, and grown only where
// lines are shorter.
constexpr std::int64_t ReservedLineBytes = 128;
constexpr std::int64_t MostReservedLines = 1 << 16;

// No good record of the section read yet, or one timed by the local clock.
constexpr std::int64_t UnknownBlock = INT64_MAX;

// The end of the one-minute block that a record time goes to when records
// come in time order.
std::int64_t BlockOf(TimeValue time)
{
    const std::int64_t length = DataFragment::LevelSeconds[0];
    if (time.seconds % length == 0 && time.nanoseconds <= 0)
        return time.seconds;
    return DataFragment::MultipleAtOrBefore(time.seconds, length) + length;
}

// Reads the fields of the record lines of one chunk and copies its other
// lines. Good records of one section and one block that follow each other
// are summed as runs, which spares the feeding thread their values.
// A run that opens a later block than the section's last record here is
// expected to be taken whole: past RunLines lines only its latest line and
// record are kept, and the feeding thread reads the lines again should it not
// take it.
// Room for the lines and records is reserved from bytes, the size of the piece.
void ReadChunk(LineSource* source, const DataSet::ReadySections& sections, std::int64_t bytes, Chunk& chunk)
{
    if (!source) {
        chunk.opened = false;
        return;
    }
    const auto reserved = static_cast<std::size_t>(std::min(bytes / ReservedLineBytes, MostReservedLines));
    chunk.lines.reserve(reserved);
    chunk.records.reserve(reserved);
    // Slots handed out so far, and the one the next record is read into:
    // the first free one, or the slot the line before gave up.
    std::size_t records = 0;
    std::size_t reading = 0;
    // The run being summed: its first line, or none.
    std::size_t runStart = 0;
    bool inRun = false;
    bool expectWhole = false;
    std::array<std::int64_t, DataSet::RecordSections> lastBlock;
    lastBlock.fill(UnknownBlock);
    auto endRun = [&] {
        if (inRun && chunk.runs[chunk.runCount - 1].run.count < RunLines) {
            chunk.lines[runStart].run = -1;
            --chunk.runCount;
        }
        inRun = false;
    };
    while (source->ReadLine()) {
        ChunkLine line;
        line.offset = source->LineOffset();
        const char* begin = source->LineBegin();
        const char* end = source->LineEnd();
        line.length = static_cast<std::uint32_t>(end - begin);
        line.section = static_cast<std::int16_t>(DataSet::RecordSection(begin, end));
        const DataFragment* section =
            line.section >= 0 ? sections[static_cast<std::size_t>(line.section)] : nullptr;
        if (!section) {
            endRun();
            line.begin = chunk.text.size();
            chunk.text.append(begin, end);
            chunk.lines.push_back(line);
            continue;
        }
        if (reading == chunk.records.size())
            chunk.records.emplace_back();
        DataRecord& record = chunk.records[reading];
        record.values.resize(section->ValueCount());
        record.diag = 0;
        line.readBy = section;
        line.read = section->ReadFields(begin, end, record);
        line.record = static_cast<std::uint32_t>(reading);
        if (reading == records)
            ++records;
        reading = records;
        std::int64_t& sectionBlock = lastBlock[static_cast<std::size_t>(line.section)];
        if (line.read != FieldsRead::Good || !section->StampsAlone(record)) {
            endRun();
            if (line.read == FieldsRead::Good)
                sectionBlock = UnknownBlock;
        } else {
            const std::int64_t block = BlockOf(record.time);
            const ChunkLine* first = inRun ? &chunk.lines[runStart] : nullptr;
            if (!first || first->readBy != section ||
                BlockOf(chunk.runs[chunk.runCount - 1].run.first.time) != block) {
                endRun();
                if (chunk.runCount == chunk.runs.size())
                    chunk.runs.emplace_back();
                chunk.runs[chunk.runCount++].Start(section->ValueCount());
                runStart = chunk.lines.size();
                line.run = static_cast<std::int32_t>(chunk.runCount - 1);
                inRun = true;
                expectWhole = block > sectionBlock;
            }
            sectionBlock = block;
            ChunkRun& current = chunk.runs[chunk.runCount - 1];
            current.run.Add(line.offset, line.length, record);
            current.offsets.push_back(line.offset);
            if (expectWhole && current.run.count > RunLines) {
                // The run stays a run: the line before gives up its record's
                // slot for the next one, and past the first line after
                // RunLines, its place to this one.
                ChunkLine& before = chunk.lines.back();
                reading = before.record;
                if (current.run.count > RunLines + 1) {
                    before = line;
                    continue;
                }
                before.record = NoRecord;
            }
        }
        chunk.lines.push_back(line);
        if (inRun)
            ++chunk.runs[chunk.runCount - 1].chunkLines;
    }
    endRun();
    chunk.error = source->ErrorText();
    chunk.errorOffset = source->ErrorOffset();
}

// Hands lines to the set in file order, asks for cancelling before each and
// reports progress as LoadLines does.
class Feeder {
public:
    Feeder(DataSet& target, const LineLoadCallbacks& callbacks) : target(target), callbacks(callbacks) {}

    bool Cancelled() const { return callbacks.cancelled && callbacks.cancelled(); }

    // The lines that follow belong to piece; the count of lines for progress
    // starts again with each entry, as in LoadLines.
    void Start(const ParallelLoad::Piece& piece, bool entry)
    {
        before = piece.before;
        if (!entry)
            return;
        lines = 0;
        target.SetSubFile(piece.entry);
    }

    void Line(std::int64_t offset, const char* begin, const char* end)
    {
        target.ParseLine(offset, begin, end);
        Count(offset);
    }

    // The lines of a run that starts at line, as a whole when the set takes
    // them so; they are counted then, as if fed one by one.
    DataSet::RunFed ReadRun(const ChunkLine& line, const ChunkRun& run, DataRecord& last)
    {
        const DataSet::RunFed fed = target.ParseReadRun(line.section, line.readBy, run.run, last);
        if (fed == DataSet::RunFed::Taken)
            CountRun(run.offsets);
        return fed;
    }

    // False when the fields were read for a section that the line no longer goes to.
    bool ReadLine(const ChunkLine& line, DataRecord& record)
    {
        if (!target.ParseReadLine(line.section, line.offset, line.length, line.readBy, line.read, record))
            return false;
        Count(line.offset);
        return true;
    }

private:
    void Count(std::int64_t offset)
    {
        if (++lines < LineLoadCallbacks::ProgressLines)
            return;
        lines = 0;
        if (callbacks.progress)
            callbacks.progress(AddSizes(before, offset));
    }

    // Count for each line of a run at offsets, in one step between reports.
    void CountRun(const std::vector<std::int64_t>& offsets)
    {
        const std::size_t count = offsets.size();
        std::size_t counted = 0;
        while (true) {
            const auto untilReport = static_cast<std::size_t>(LineLoadCallbacks::ProgressLines - lines);
            if (count - counted < untilReport) {
                lines += static_cast<int>(count - counted);
                return;
            }
            counted += untilReport;
            lines = 0;
            if (callbacks.progress)
                callbacks.progress(AddSizes(before, offsets[counted - 1]));
        }
    }

    DataSet& target;
    const LineLoadCallbacks& callbacks;
    int lines = 0;
    std::int64_t before = 0;
};

// One of the free threads, when there is one (always without a count).
bool TakeThread(std::atomic<int>* freeThreads)
{
    if (!freeThreads)
        return true;
    int free = freeThreads->load();
    while (free > 0) {
        if (freeThreads->compare_exchange_weak(free, free - 1))
            return true;
    }
    return false;
}

}  // namespace

std::vector<ParallelLoad::Piece> ParallelLoad::Chunks(std::int64_t size, std::int64_t chunkBytes)
{
    std::vector<Piece> chunks;
    const std::int64_t step = std::max<std::int64_t>(chunkBytes, 1);
    for (std::int64_t start = 0; start < size;) {
        Piece chunk;
        chunk.start = start;
        chunk.end = std::min(size, start + (start == 0 ? std::min(step, FirstChunkBytes) : step));
        chunks.push_back(chunk);
        start = chunk.end;
    }
    return chunks;
}

ParallelLoad::ParallelLoad(PieceOpener open, std::vector<Piece> pieces, bool entries, int threads,
                           std::atomic<int>* freeThreads)
    : open(std::move(open)),
      pieces(std::move(pieces)),
      entries(entries),
      threads(std::max(threads, 1)),
      freeThreads(freeThreads)
{
}

ParallelLoad::Result ParallelLoad::Run(DataSet& target, const LineLoadCallbacks& callbacks)
{
    const std::size_t count = pieces.size();
    // Twice the threads ahead: helpers go on while the feeding thread reads a chunk itself.
    ChunkQueue queue(count, 2 * static_cast<std::size_t>(threads));

    auto read = [&](std::size_t index, DataSet::ReadySections sections, std::unique_ptr<Chunk> chunk) {
        {
            const std::unique_ptr<LineSource> source = open(pieces[index]);
            ReadChunk(source.get(), sections, pieces[index].end - pieces[index].start, *chunk);
        }
        queue.Put(index, std::move(chunk));
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i) {
        helpers.emplace_back([&] {
            std::size_t index = 0;
            DataSet::ReadySections sections{};
            std::unique_ptr<Chunk> chunk;
            while (TakeThread(freeThreads)) {
                const bool taken = queue.Take(index, sections, chunk, true);
                if (taken)
                    read(index, sections, std::move(chunk));
                if (freeThreads)
                    ++*freeThreads;
                if (!taken)
                    return;
            }
        });
    }

    Result result = Result::Loaded;
    if (!entries)
        target.SetSubFile(SubFile());
    Feeder feeder(target, callbacks);
    // Feeds the lines of a piece; from a line read for a section it no longer
    // goes to, or one whose record was not kept, the piece's lines are read
    // again and parsed here (the read failure is then the one of that reading).
    auto feed = [&](const Piece& piece, Chunk& chunk) {
        feeder.Start(piece, entries);
        for (std::size_t k = 0; k < chunk.lines.size(); ++k) {
            const ChunkLine& line = chunk.lines[k];
            if (feeder.Cancelled())
                return Result::Cancelled;
            if (!line.readBy) {
                const char* text = chunk.text.data() + line.begin;
                feeder.Line(line.offset, text, text + line.length);
                continue;
            }
            if (line.run >= 0) {
                const ChunkRun& run = chunk.runs[static_cast<std::size_t>(line.run)];
                if (feeder.ReadRun(line, run, chunk.records[chunk.lines[k + run.chunkLines - 1].record]) ==
                    DataSet::RunFed::Taken) {
                    // Asked for each further line, as when they go one by one.
                    for (std::size_t i = 1; i < run.run.count; ++i) {
                        if (feeder.Cancelled())
                            return Result::Cancelled;
                    }
                    k += run.chunkLines - 1;
                    continue;
                }
            }
            if (line.record != NoRecord && feeder.ReadLine(line, chunk.records[line.record]))
                continue;
            const std::unique_ptr<LineSource> source = open(piece);
            if (!source)
                return Result::Unsuitable;
            while (source->ReadLine()) {
                if (source->LineOffset() < line.offset)
                    continue;
                if (feeder.Cancelled())
                    return Result::Cancelled;
                feeder.Line(source->LineOffset(), source->LineBegin(), source->LineEnd());
            }
            chunk.error = source->ErrorText();
            chunk.errorOffset = source->ErrorOffset();
            break;
        }
        if (chunk.error.empty())
            return Result::Loaded;
        if (!entries)
            return Result::Unsuitable;
        target.AddReadError(chunk.error, chunk.errorOffset);
        return Result::Loaded;
    };
    for (std::size_t fed = 0; fed < count && result == Result::Loaded; ++fed) {
        std::unique_ptr<Chunk> chunk = queue.Next(read);
        if (feeder.Cancelled())
            result = Result::Cancelled;
        else
            result = chunk->opened ? feed(pieces[fed], *chunk) : Result::Unsuitable;
        queue.Fed(std::move(chunk), target.GetReadySections());
    }
    if (result == Result::Loaded && feeder.Cancelled())
        result = Result::Cancelled;
    queue.Stop();
    for (std::thread& helper : helpers)
        helper.join();
    return result;
}
