#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// The file a tool appends what it receives to, flushed after every write;
// without a path it writes nothing.
class LogFile {
public:
    // Throws std::runtime_error when the file cannot be opened.
    explicit LogFile(const std::string& path);
    ~LogFile();

    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    void Write(const char* data, std::size_t size);
    void Write(const std::string& text) { Write(text.data(), text.size()); }

private:
    std::FILE* file = nullptr;
};
