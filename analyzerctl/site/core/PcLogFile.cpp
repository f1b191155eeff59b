#include "PcLogFile.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

bool PcLogFile::Open(const std::string& newPath)
{
    std::error_code error;
    const bool existed = fs::exists(newPath, error);
    std::ofstream opened(newPath, std::ios::binary | std::ios::app);
    if (!opened.is_open())
        return false;
    opened.seekp(0, std::ios::end);
    whole = opened.tellp();
    opened.clear();
    stream = std::move(opened);
    path = newPath;
    made = !existed;
    return true;
}

bool PcLogFile::WriteLine(const std::string& line)
{
    return WriteLines({line});
}

bool PcLogFile::WriteLines(const std::vector<std::string>& lines)
{
    if (!stream.is_open())
        return false;
    std::streamoff written = 0;
    for (const std::string& line : lines) {
        stream << line << '\n';
        stream.flush();
        if (!stream.good()) {
            CutBack();
            return false;
        }
        written += std::streamoff(line.size()) + 1;
    }
    if (whole >= 0)
        whole += written;
    return true;
}

void PcLogFile::CutBack()
{
    stream.close();
    if (whole < 0)
        return;
    std::error_code error;
    if (made && whole == 0)
        fs::remove(path, error);
    else
        fs::resize_file(path, std::uintmax_t(whole), error);
}

void PcLogFile::Close()
{
    stream.close();
}
