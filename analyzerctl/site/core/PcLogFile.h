#pragma once

#include "LogWriter.h"

#include <cstdint>
#include <string>
#include <vector>

// The log file being written: opened for appending with its header written
// at once, then handed to writer, whose worker writes the records queued to it
// (each whole: a refused one is cut off), syncs it within its interval of a
// write and at its close, and its folder once when the file is new. The
// worker tells a failure to write or sync through its failure handler.
class PcLogFile {
public:
    // Opens path and writes each header line and LF. False when the file
    // cannot be opened or does not take the whole header (a full disk): it
    // is cut back to what it held, and removed when Open made it. When that
    // fails too, Damage() tells what is left.
    bool Open(const std::string& path, const std::vector<std::string>& header, LogWriter& writer);
    // Queues line and LF for the worker; nothing while closed.
    void WriteLine(const std::string& line);
    // Hands the file to its last write and sync.
    void Close();
    // What the last failure to open left wrong in the file, as a sentence;
    // empty when nothing.
    const std::string& Damage() const { return damage; }
    // The system's reason for the last failure to open, such as "No space
    // left on device"; empty when it gave none.
    const std::string& Reason() const { return reason; }
    // The file's place in its writer while open; 0 when closed.
    LogWriter::Id LogId() const { return logId; }

    // The damage of a record cut back as a failed write asks when the cut
    // failed for reason.
    static std::string CutBackDamage(const std::string& reason);

private:
    LogWriter* writer = nullptr;
    LogWriter::Id logId = 0;
    std::string damage;
    std::string reason;
};
