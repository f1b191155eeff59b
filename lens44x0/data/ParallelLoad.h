#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LineLoad.h"

class DataSet;

// Loads the lines of one plain data file, or of every entry of an archive, on
// several threads into exactly what LoadLines gives. A plain file is cut into
// chunks of lines, an archive into its entries; helper threads read pieces
// ahead and parse their record lines with the sections known when they took
// the piece, while the calling thread feeds the pieces to the set in order
// and parses afresh every line whose section has changed since to one that
// reads it otherwise (a section that an entry's own header lines open with
// the same columns does not). Helpers also sum runs of good records of one
// statistics block; a run that fills a block of its own from the block's
// start is added as a whole.
class ParallelLoad {
public:
    enum class Result { Loaded, Cancelled, Unsuitable };

    // What one thread reads at a time: the lines of a plain file that start
    // from start up to end, or the lines of one archive entry, with the
    // bytes of the entries before it.
    struct Piece {
        std::int64_t start = 0;
        std::int64_t end = 0;
        SubFile entry;
        std::int64_t before = 0;
    };
    // A source of the lines of a piece, its error text with them (null when
    // it cannot be opened).
    using PieceOpener = std::function<std::unique_ptr<LineSource>(const Piece& piece)>;

    // The pieces of a plain file of size bytes, chunkBytes long but for a
    // shorter first one, which holds the headers that the others wait for.
    static std::vector<Piece> Chunks(std::int64_t size, std::int64_t chunkBytes);

    // entries: the pieces are archive entries, each fed as LoadLines feeds
    // it (a read failure becomes a warning); else chunks of a plain file.
    // threads counts the calling thread. With freeThreads, threads shared
    // with other work: a helper holds one of them while it reads a piece and
    // ends when none is free.
    ParallelLoad(PieceOpener open, std::vector<Piece> pieces, bool entries, int threads,
                 std::atomic<int>* freeThreads = nullptr);

    // Unsuitable when a piece could not be opened, or a chunk of a plain file
    // not read to its end as a single reader would have read it (a read
    // failure, an over-long line): target is then partly loaded and must be
    // loaded again from the start.
    Result Run(DataSet& target, const LineLoadCallbacks& callbacks);

private:
    PieceOpener open;
    std::vector<Piece> pieces;
    bool entries;
    int threads;
    std::atomic<int>* freeThreads;
};
