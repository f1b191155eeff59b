#include "PcLogFile.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// The text of an errno value; empty for 0, when the system gave no reason.
std::string ReasonOf(int error)
{
    return error == 0 ? std::string() : std::generic_category().message(error);
}

} // namespace

bool PcLogFile::Open(const std::string& newPath, LogSync& logSync)
{
    std::error_code error;
    const bool existed = fs::exists(newPath, error);
    errno = 0;
    std::ofstream opened(newPath, std::ios::binary | std::ios::app);
    if (!opened.is_open()) {
        reason = ReasonOf(errno);
        return false;
    }
    std::string syncReason;
    const LogSync::Id id = logSync.Add(newPath, !existed, syncReason);
    if (id == 0) {
        opened.close();
        if (!existed)
            fs::remove(newPath, error);
        reason = syncReason;
        return false;
    }
    opened.seekp(0, std::ios::end);
    whole = opened.tellp();
    opened.clear();
    stream = std::move(opened);
    path = newPath;
    sync = &logSync;
    syncId = id;
    made = !existed;
    damage.clear();
    reason.clear();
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
        errno = 0;
        stream << line << '\n';
        stream.flush();
        if (!stream.good()) {
            reason = ReasonOf(errno);
            CutBack();
            Release();
            return false;
        }
        written += std::streamoff(line.size()) + 1;
    }
    if (whole >= 0)
        whole += written;
    sync->Written(syncId);
    return true;
}

void PcLogFile::CutBack()
{
    // Closing tries the refused bytes once more; whatever of them goes in is
    // cut off with the rest.
    stream.close();
    if (whole < 0) {
        damage = "Its length was not known, so it could not be cut back and may end in part of a line.";
        return;
    }
    std::error_code error;
    if (made && whole == 0) {
        fs::remove(path, error);
        if (error)
            damage = "It could not be removed (" + error.message() + ").";
        return;
    }
    fs::resize_file(path, std::uintmax_t(whole), error);
    std::error_code sizeError;
    if (error && fs::file_size(path, sizeError) != std::uintmax_t(whole))
        damage = "It could not be cut back to its last whole line and ends in part of one (" + error.message() + ").";
}

void PcLogFile::Release()
{
    if (sync)
        sync->Close(std::exchange(syncId, 0));
    sync = nullptr;
}

bool PcLogFile::Close()
{
    if (!stream.is_open())
        return true;
    errno = 0;
    stream.close();
    Release();
    if (stream.fail()) {
        reason = ReasonOf(errno);
        damage = "It could not be closed: its last lines may not have reached the disk.";
        return false;
    }
    return true;
}
