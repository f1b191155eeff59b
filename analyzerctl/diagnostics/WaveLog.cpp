/*
 * Writes a wave log. Open truncates the file and writes a header line; Write appends one formatted
 * line per sample set and flushes each time.
 */
#include "WaveLog.h"

#include "WaveData.h"

bool WaveLog::Open(const std::string& path, const std::string& firstLine)
{
    Close();
    file.open(path, std::ios::binary | std::ios::trunc);
    if (!file.is_open())
        return false;
    file << firstLine << '\n';
    file.flush();
    return true;
}

void WaveLog::Write(const std::vector<std::string>& samples)
{
    // Writes after a failed Open are dropped without error.
    if (!file.is_open())
        return;
    file << WaveLogLine(samples);
    file.flush();
}

void WaveLog::Close()
{
    if (file.is_open())
        file.close();
}
