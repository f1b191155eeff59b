#pragma once

#include "LogSync.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

// The wave-data log file: a first line, then one line per waveform update,
// LF line ends, each line flushed; kept on the disk as LogSync keeps a log.
class WaveLog {
public:
    // Creates or truncates path and writes firstLine; false when the file
    // cannot be opened or written.
    bool Open(const std::string& path, const std::string& firstLine);
    // The samples as received, joined by ","; false when they did not all
    // reach the file (a full disk).
    bool Write(const std::vector<std::string>& samples);
    void Close();
    bool IsOpen() const { return file.is_open(); }
    const std::string& Path() const { return path; }

    // Told, on the sync's worker thread and possibly after this log has gone,
    // when a file did not sync; see LogSync.
    void SetSyncFailureHandler(LogSync::FailureHandler handler) { sync->SetFailureHandler(std::move(handler)); }
    // Whether failure is of the file open now: it is not on the disk whole.
    bool IsOpenFile(const LogSync::Failure& failure) const { return IsOpen() && failure.id == syncId; }

private:
    bool WriteText(const std::string& text);

    std::ofstream file;
    std::string path;
    std::unique_ptr<LogSync> sync = std::make_unique<LogSync>();
    LogSync::Id syncId = 0;
};
