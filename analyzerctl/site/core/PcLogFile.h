#pragma once

#include <fstream>
#include <string>

// The log file being written: opened for binary appending, flushed after
// every line so that it is complete up to its last line at any moment.
class PcLogFile {
public:
    // Opens path; on success the file written before is closed, on failure
    // it stays the one written.
    bool Open(const std::string& path);
    // Writes line and LF; false when they did not all reach the file (a full
    // disk), and from then on until the next Open.
    bool WriteLine(const std::string& line);
    void Close();

private:
    std::ofstream stream;
};
