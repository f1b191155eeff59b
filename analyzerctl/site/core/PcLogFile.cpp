#include "PcLogFile.h"

bool PcLogFile::Open(const std::string& path)
{
    std::ofstream opened(path, std::ios::binary | std::ios::app);
    if (!opened.is_open())
        return false;
    stream = std::move(opened);
    return true;
}

bool PcLogFile::WriteLine(const std::string& line)
{
    stream << line << '\n';
    stream.flush();
    return stream.good();
}

void PcLogFile::Close()
{
    stream.close();
}
