#pragma once

#include <functional>
#include <string>

#include "DataRecord.h"

class ExportFile;

// The pace of an export: the caller hears of each file it starts and, once
// per 1001 records, of the time reached, when it may cancel. Keeps the first
// failure of a file.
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

    void Start(const std::string& fileName) const;
    // Counts a written record; false when the export must stop (cancelled,
    // or the file failed).
    bool Count(const DataRecord& record, ExportFile& file);
    // Closes the file, aside, and keeps its failure.
    void Close(ExportFile& file);
    void Fail(const std::string& text);

    bool Stopped() const { return cancelled || !error.empty(); }
    const std::string& Error() const { return error; }

private:
    SetFilename setFilename;
    Update update;
    Aside aside;
    int count = 0;
    bool cancelled = false;
    std::string error;
};
