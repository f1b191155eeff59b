/*
 * A plain append-mode log; Open swaps in the new stream only after it opened, so a failure keeps
 * the old one.
 */
#include "PcLogFile.h"

bool PcLogFile::Open(const std::string& newPath)
{
    std::ofstream opened(newPath, std::ios::binary | std::ios::app);
    if (!opened.is_open())
        return false;
    stream = std::move(opened);
    path = newPath;
    return true;
}

void PcLogFile::WriteLine(const std::string& line)
{
    stream << line << '\n';
    // Flushing after each line keeps the file complete up to the last line written.
    stream.flush();
}

void PcLogFile::Close()
{
    stream.close();
    path.clear();
}
