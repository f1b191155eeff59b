#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "LineLoad.h"

class DataSet;

// Loads the lines of one plain data file on several threads into exactly what
// LoadLines gives. The file is cut into chunks of lines; helper threads read
// the chunks ahead and parse their record lines with the sections known when
// they took the chunk, while the calling thread feeds the chunks to the set
// in file order and parses afresh every line whose section has changed since.
class ParallelLoad {
public:
    enum class Result { Loaded, Cancelled, Unsuitable };

    // A source of the lines that start at an offset from start up to end;
    // its error text ends the parallel load (null when it cannot be opened).
    using ChunkOpener = std::function<std::unique_ptr<LineSource>(std::int64_t start, std::int64_t end)>;

    // threads counts the calling thread; chunkBytes is the length of a chunk.
    // With freeThreads, threads shared with other work: a helper holds one of
    // them while it reads a chunk and ends when none is free.
    ParallelLoad(ChunkOpener open, std::int64_t size, int threads, std::int64_t chunkBytes,
                 std::atomic<int>* freeThreads = nullptr);

    // Unsuitable when a chunk could not be read to its end as a single
    // reader would have read it (a read failure, an over-long line): target
    // is then partly loaded and must be loaded again from the start.
    Result Run(DataSet& target, const LineLoadCallbacks& callbacks);

private:
    ChunkOpener open;
    std::int64_t size;
    int threads;
    std::int64_t chunkBytes;
    std::atomic<int>* freeThreads;
};
