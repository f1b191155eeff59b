#pragma once

#include "InstrumentClock.h"
#include "ModelKind.h"
#include "LogFileName.h"
#include "PcLogFile.h"
#include "SplitCountdown.h"

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Item;
class xtree;

// One PC logging run: writes a record of the chosen items' values from the
// live tree for every received data line and starts the next file at the
// clock boundaries of the file duration. The PC's local time is injected.
class PcLogSession {
public:
    using LocalClock = std::function<std::tm()>;

    // What the user chose for a run.
    struct Run {
        std::string path;
        int durationMinutes = 0;
        std::vector<Item*> items;
        std::string comments;
    };

    PcLogSession(const xtree* tree, ModelKind modelKind, LocalClock localNow = SystemLocalTime);

    // A file that failed: its path, what the failure left wrong in it
    // (PcLogFile::Damage), empty when nothing, and the system's reason
    // (PcLogFile::Reason).
    struct Failure {
        std::string path;
        std::string damage;
        std::string reason;
    };

    // Told the path of each file that has opened, its header in.
    std::function<void(const std::string& path)> onFileOpened;
    // Told that the next file could not be opened or did not take its whole
    // header (it is left as it was then, none when it was new): the run goes
    // on in the file before and tries again at the next change of the minute.
    std::function<void(const Failure& failure)> onSplitFailed;
    // Told when a write of records to the file failed (a full disk), on the
    // owner's thread through LogFailed: the file is closed, ending at its
    // last whole record, and the records are lost until a file opens again,
    // tried at each change of the minute as a failed split is, whatever the
    // file duration. A failed split is told once until a file opens again,
    // and not after this failure; a failure that leaves damage is told each
    // time. Also told when a file did not sync.
    std::function<void(const Failure& failure)> onWriteFailed;

    // Opens the first file and starts the run. False, with nothing running,
    // when the file cannot be opened; failure then tells it.
    bool Start(const Run& run, Failure& failure);
    void Stop();
    bool Running() const { return logging; }
    // Writes one record, after starting the next file when it is due. Throws
    // xmlError when the tree lacks a node it reads.
    void LogRecord();

    // Told, on the writer's worker thread and possibly after this session has
    // gone, when a file's records could not be written or synced; the owner
    // hands it to LogFailed on its own thread.
    void SetFailureHandler(LogWriter::FailureHandler handler) { writer->SetFailureHandler(std::move(handler)); }
    // Records did not reach a file or the disk: told through onWriteFailed.
    // When records still go to that file, it is given up (a file that failed
    // a sync is never trusted again).
    void LogFailed(const LogWriter::Failure& failure);
    // What a failed write or sync tells.
    static Failure FailureOf(const LogWriter::Failure& failure);
    // Blocks until the records so far are written, the files closed so far
    // are on the disk and their failures handed over; for the program's end.
    void WaitUntilSynced() { writer->WaitUntilSynced(); }

    // The file records go to; empty while none takes them.
    const std::string& WrittenPath() const { return writtenPath; }

private:
    static std::tm SystemLocalTime();

    std::string NodeValue(const char* path) const;
    std::optional<ClockTime> InstrumentTime() const;
    std::string NextFilePath() const;
    bool OpenNextFile(Failure& failure);
    // Hands the file to its last write and sync.
    void CloseFile();
    // The header lines and the column line.
    std::vector<std::string> HeaderLines() const;
    void Report(const std::function<void(const Failure&)>& report, const Failure& failure);

    const xtree* tree;
    ModelKind modelKind;
    LocalClock localNow;
    std::string columnLine;
    bool logging = false;
    // A failure has been told since a file last opened.
    bool reported = false;
    std::string writtenPath;
    SplitCountdown countdown;
    std::optional<LogFileName> fileName;
    std::vector<Item*> chosenItems;
    std::string comments;
    std::unique_ptr<LogWriter> writer = std::make_unique<LogWriter>();
    PcLogFile file;
};
