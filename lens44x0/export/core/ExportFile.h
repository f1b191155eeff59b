#pragma once

#include <fstream>
#include <string>
#include <vector>

// One output file of an export, created (or truncated) for writing without
// line-end translation. Keeps the text the user is shown when it fails.
class ExportFile {
public:
    ExportFile();
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    bool Open(const std::string& path);
    std::ostream& Stream() { return stream; }
    // False, with the error set, once a write has failed.
    bool Good();
    // Writes out what is buffered; false, with the error set, when that fails.
    bool Close();
    const std::string& Error() const { return error; }

private:
    std::vector<char> buffer;
    std::ofstream stream;
    std::string path;
    std::string error;
};
