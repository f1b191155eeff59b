#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// Writes appended log files and keeps them on the disk through a power cut,
// without making the writer wait: the writer hands over the file's
// descriptor and then only queues whole lines; a worker thread writes them,
// fsyncs the file at most one interval after a write, once more when the
// writer closes it, and its folder once after the file was created. A write
// that fails cuts the file back to its last whole line; nothing more is
// written to it. A failed write or sync is told once, with its cause, and
// after a failed sync that file is never synced again (a later fsync could
// succeed without the lost bytes).
class LogWriter {
public:
    // A cut loses at most the records of this interval.
    static constexpr std::chrono::seconds Interval{2};
    // How long the program's end waits for a disk, as a hung network or USB
    // mount never answers a sync.
    static constexpr std::chrono::seconds EndBound{60};
    // How long the end still waits for the work on other disks once one of
    // its waits has given up on a disk: the whole end takes about EndBound.
    static constexpr std::chrono::seconds EndGrace{2};

    using Id = std::uint64_t;
    struct Failure {
        enum class Kind { Write, Sync };
        Id id = 0;
        std::string path;
        Kind kind = Kind::Sync;
        std::string reason;
        // A failed write: why the file could not be cut back to its last
        // whole line; empty when it was.
        std::string cutBackReason;
    };
    // Runs on the worker thread, possibly after this object has gone, until
    // the program ends, or on the thread of a wait that gave up: it must hand
    // the failure to its owner's thread.
    using FailureHandler = std::function<void(const Failure&)>;

    explicit LogWriter(std::chrono::milliseconds interval = Interval);
    // Does not wait: the files still open are written, synced, closed and the
    // worker ended meanwhile; the program's end waits for that (EndAll).
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void SetFailureHandler(FailureHandler handler);

    // Appends text to fd, a file of whole lines that holds whole bytes; on
    // a failure cuts the file back to them, so text goes in whole or not at
    // all. 0 when all went in, else the errno of the failure and, in
    // cutBackError, that of a failed cut-back.
    static int AppendWhole(int fd, const std::string& text, std::int64_t& whole, int& cutBackError);

    // Starts keeping path, open for appending as fd, which it now owns and
    // closes; created: the file was made by that opening, so its folder is
    // synced too. 0 with reason set (and fd closed) when its length cannot
    // be told.
    Id Add(const std::string& path, int fd, bool created, std::string& reason);
    // Queues whole lines for the file: written at once on the worker, synced
    // within the interval.
    void Append(Id id, std::string lines);
    // The writer is done with the file: what it queued is written, then a
    // last sync and the close.
    void Close(Id id);
    // Blocks until every write and sync asked for so far has run and its
    // failure has been handed over, or bound has passed; for the program's
    // end. Then each file whose work had not ended, and whose failure was
    // not told already, is handed over as a failed sync (NotInTime) and
    // nothing more of this object is told: the worker is left to the disk.
    void WaitUntilSynced(std::chrono::milliseconds bound = EndBound);
    // When the program's end, whose last waits begin at since, stops waiting
    // for the disks: bound after since, or no more than EndGrace after it
    // once a wait of the end has given up on a disk.
    static std::chrono::steady_clock::time_point EndDeadline(std::chrono::milliseconds bound,
                                                             std::chrono::steady_clock::time_point since);
    // WaitUntilSynced until deadline for the workers of the objects that have
    // gone, but for those that have given up already: their files have been
    // named. The end is over then; NotInTime tells bound.
    static void EndAll(std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds bound);

    // The reason of a sync the disk did not end within bound.
    static std::string NotInTime(std::chrono::milliseconds bound);

    struct State;

private:
    std::shared_ptr<State> state;
    std::thread worker;
};
