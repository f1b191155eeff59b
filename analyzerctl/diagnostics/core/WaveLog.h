#pragma once

#include "LogSync.h"

#include <memory>
#include <string>
#include <vector>

// The wave-data log file: a first line, then one line per waveform update,
// LF line ends; the lines are written and kept on the disk by LogSync's
// worker.
class WaveLog {
public:
    // Creates or truncates path and queues firstLine as Write queues lines;
    // false when the file cannot be opened.
    bool Open(const std::string& path, const std::string& firstLine);
    // Queues the samples as received, joined by ","; a failure to write them
    // is told through the failure handler.
    void Write(const std::vector<std::string>& samples);
    void Close();
    bool IsOpen() const { return syncId != 0; }

    // Told, on the sync's worker thread and possibly after this log has gone,
    // when a file's lines could not be written or synced; see LogSync.
    void SetSyncFailureHandler(LogSync::FailureHandler handler) { sync->SetFailureHandler(std::move(handler)); }
    // Whether failure is of the file open now: it is not on the disk whole.
    bool IsOpenFile(const LogSync::Failure& failure) const { return IsOpen() && failure.id == syncId; }

private:
    std::unique_ptr<LogSync> sync = std::make_unique<LogSync>();
    LogSync::Id syncId = 0;
};
