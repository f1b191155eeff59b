#pragma once

#include "LogSync.h"

#include <fstream>
#include <string>
#include <vector>

// The log file being written: opened for binary appending, flushed after
// every line so that it is complete up to its last line at any moment, and
// kept on the disk by sync: synced within its interval of a write, at its
// close, and its folder once when the file is new.
class PcLogFile {
public:
    bool Open(const std::string& path, LogSync& sync);
    // Writes line and LF; see WriteLines.
    bool WriteLine(const std::string& line);
    // Writes each line and LF. False when they did not all reach the file (a
    // full disk), and from then on until the next Open: the file is closed
    // and cut back to where these lines began, so that it ends at its last
    // whole line, and removed when Open made it and it holds nothing. When
    // that fails too, Damage() tells what is left.
    bool WriteLines(const std::vector<std::string>& lines);
    // False when the file did not close cleanly; Damage() tells.
    bool Close();
    // What the last failure left wrong in the file, as a sentence; empty when
    // nothing.
    const std::string& Damage() const { return damage; }
    // The system's reason for the last failure to open, write or close, such
    // as "No space left on device"; empty when it gave none.
    const std::string& Reason() const { return reason; }
    // The file's place in its sync while open; 0 when closed.
    LogSync::Id SyncId() const { return syncId; }

private:
    void CutBack();
    // Hands the closed file to its last sync.
    void Release();

    std::ofstream stream;
    std::string path;
    LogSync* sync = nullptr;
    LogSync::Id syncId = 0;
    bool made = false;
    // The bytes of the whole lines in the file; -1 when it cannot be told.
    std::streamoff whole = -1;
    std::string damage;
    std::string reason;
};
