/*
 * Holds one FILE opened for binary append; a null file, from an empty path, makes Write and the
 * destructor do nothing, and each write is flushed before it returns.
 */
#include "LogFile.h"

#include <stdexcept>

LogFile::LogFile(const std::string& path)
{
    if (path.empty())
        return;
    file = std::fopen(path.c_str(), "ab");
    if (!file)
        throw std::runtime_error("cannot open log file " + path);
}

LogFile::~LogFile()
{
    if (file)
        std::fclose(file);
}

void LogFile::Write(const char* data, std::size_t size)
{
    if (!file)
        return;
    std::fwrite(data, 1, size, file);
    std::fflush(file);
}
