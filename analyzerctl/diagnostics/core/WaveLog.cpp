#include "WaveLog.h"

#include "WaveData.h"

#include <utility>

bool WaveLog::Open(const std::string& logPath, const std::string& firstLine)
{
    Close();
    file.open(logPath, std::ios::binary | std::ios::trunc);
    if (!file.is_open())
        return false;
    path = logPath;
    std::string reason;
    syncId = sync->Add(logPath, true, reason);
    if (syncId != 0 && WriteText(firstLine + '\n'))
        return true;
    Close();
    return false;
}

bool WaveLog::Write(const std::vector<std::string>& samples)
{
    return file.is_open() && WriteText(WaveLogLine(samples));
}

bool WaveLog::WriteText(const std::string& text)
{
    file << text;
    file.flush();
    sync->Written(syncId);
    return file.good();
}

void WaveLog::Close()
{
    if (file.is_open())
        file.close();
    file.clear();
    if (syncId != 0)
        sync->Close(std::exchange(syncId, 0));
}
