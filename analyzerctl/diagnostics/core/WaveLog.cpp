/*
 * Keeps one log file open at a time through a LogWriter id: Open queues the first line, Write
 * queues each update's line, and Close hands the id back.
 */
#include "WaveLog.h"

#include "WaveData.h"

#include <fcntl.h>

#include <utility>

bool WaveLog::Open(const std::string& path, const std::string& firstLine)
{
    Close();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    std::string reason;
    logId = writer->Add(path, fd, true, reason);
    if (logId == 0)
        return false;
    writer->Append(logId, firstLine + '\n');
    return true;
}

void WaveLog::Write(const std::vector<std::string>& samples)
{
    if (IsOpen())
        writer->Append(logId, WaveLogLine(samples));
}

void WaveLog::Close()
{
    if (logId != 0)
        writer->Close(std::exchange(logId, 0));
}
