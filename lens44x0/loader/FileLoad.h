#pragma once

#include <QString>

#include <atomic>
#include <functional>

class DataSet;

struct FileLoadCallbacks {
    // Asked before every line and every archive entry; true ends the load.
    std::function<bool()> cancelled;
    // The share of the file read, 1 to 99, each time it rises.
    std::function<void(int percent)> progress;
};

// Loads a plain data file, or every entry of a ".qgx" or ".zip" archive but
// the ".metadata" ones, in archive order, into target. A file that cannot be
// read, or an archive that cannot be opened, loads as nothing, and target
// keeps why (DataSet::GetNoRecordsReason). False when cancelled. A large
// plain file loads on up to threads threads, the calling one included, into
// the same result; with freeThreads, the others only while free ones are
// left (see ParallelLoad).
bool LoadDataFile(const QString& filename, DataSet& target, const FileLoadCallbacks& callbacks = {},
                  int threads = 1, std::atomic<int>* freeThreads = nullptr);
