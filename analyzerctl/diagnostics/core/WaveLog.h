#pragma once

#include "LogWriter.h"

#include <memory>
#include <string>
#include <vector>

// The wave-data log file: a first line, then one line per waveform update,
// LF line ends; the lines are written and kept on the disk by LogWriter's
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
    bool IsOpen() const { return logId != 0; }

    // Told, on the writer's worker thread and possibly after this log has gone,
    // when a file's lines could not be written or synced; see LogWriter.
    void SetFailureHandler(LogWriter::FailureHandler handler) { writer->SetFailureHandler(std::move(handler)); }
    // Whether failure is of the file open now: it is not on the disk whole.
    bool IsOpenFile(const LogWriter::Failure& failure) const { return IsOpen() && failure.id == logId; }

private:
    std::unique_ptr<LogWriter> writer = std::make_unique<LogWriter>();
    LogWriter::Id logId = 0;
};
