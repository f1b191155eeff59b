#pragma once

#include <functional>
#include <string>
#include <vector>

#include "DataRecord.h"
#include "WholeFile.h"

class ExportFile;

// The pace of an export: the caller hears of each file it starts and, once
// per 1001 records, of the time reached, when it may cancel. Keeps the first
// failure of a file, which stops the export, the files not written after it,
// and the files in place whose folder could not be synced, which stop
// nothing.
class ExportProgress {
public:
    static constexpr int RecordsPerUpdate = 1000;

    using SetFilename = std::function<void(const std::string& fileName)>;
    // False once the user has cancelled.
    using Update = std::function<bool(double t)>;
    // Runs work, which may wait long on a slow disk, away from the caller's
    // thread and returns once it is done; empty runs it in place.
    using Aside = std::function<void(const std::function<void()>& work)>;

    ExportProgress(SetFilename setFilename, Update update, Aside aside = {});

    void Start(const std::string& fileName);
    // Counts a written record; false when the export must stop (cancelled,
    // or the file failed).
    bool Count(const DataRecord& record, ExportFile& file);
    // Counts a record passed over, unwritten, after a failure: the caller
    // hears of the time reached while the files not written are named.
    void Pass(const DataRecord& record);
    // Closes the file, aside, and keeps its failure.
    void Close(ExportFile& file);
    // The failure of the file last started.
    void Fail(const std::string& text);
    // A file that the export would have written after its failure.
    void NotWritten(const std::string& fileName);

    bool Cancelled() const { return cancelled; }
    bool Stopped() const { return cancelled || !failure.empty(); }
    // What the user is told once the export has ended; empty when every
    // file it wrote is saved.
    std::string Error() const;

private:
    // Whether this record is the one of an update.
    bool Paced();

    SetFilename setFilename;
    Update update;
    Aside aside;
    int count = 0;
    bool cancelled = false;
    std::string started;
    std::string failure;
    // The file that failed, then those after it.
    std::vector<std::string> notWritten;
    std::vector<WholeFile::FileOutcome> unsynced;
};
