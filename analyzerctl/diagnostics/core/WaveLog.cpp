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
    syncId = sync->Add(path, fd, true, reason);
    if (syncId == 0)
        return false;
    sync->Append(syncId, firstLine + '\n');
    return true;
}

void WaveLog::Write(const std::vector<std::string>& samples)
{
    if (IsOpen())
        sync->Append(syncId, WaveLogLine(samples));
}

void WaveLog::Close()
{
    if (syncId != 0)
        sync->Close(std::exchange(syncId, 0));
}
