#pragma once

#include <fstream>
#include <string>
#include <vector>

// The wave-data log file: a first line, then one line per waveform update,
// LF line ends, each line flushed.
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

private:
    bool WriteText(const std::string& text);

    std::ofstream file;
    std::string path;
};
