#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// Keeps appended log files on the disk through a power cut, without making
// the writer wait: a worker thread fsyncs each file handed to it at most one
// interval after a write, once more when the writer closes it, and its folder
// once after the file was created. A failed sync is told once, with its
// cause, and that file is never synced again (a later fsync could succeed
// without the lost bytes).
class LogSync {
public:
    // A cut loses at most the records of this interval.
    static constexpr std::chrono::seconds Interval{2};

    using Id = std::uint64_t;
    struct Failure {
        Id id = 0;
        std::string path;
        std::string reason;
    };
    // Runs on the worker thread, possibly after this object has gone, until
    // the program ends: it must hand the failure to its owner's thread.
    using FailureHandler = std::function<void(const Failure&)>;

    explicit LogSync(std::chrono::milliseconds interval = Interval);
    // Does not wait: the files still open are synced, closed and the worker
    // ended meanwhile; the program's end waits for that.
    ~LogSync();
    LogSync(const LogSync&) = delete;
    LogSync& operator=(const LogSync&) = delete;

    void SetFailureHandler(FailureHandler handler);

    // Starts keeping path, just opened by the writer; created: the file was
    // made by that opening, so its folder is synced too. 0 with reason set
    // when the file cannot be opened for syncing.
    Id Add(const std::string& path, bool created, std::string& reason);
    // Bytes were written to the file: they are synced within the interval.
    void Written(Id id);
    // The writer has closed the file, or is done with it: a last sync.
    void Close(Id id);
    // Blocks until every sync asked for so far has run and its failure has
    // been handed over; for the program's end.
    void WaitUntilSynced();

    struct State;

private:
    std::shared_ptr<State> state;
    std::thread worker;
};
