#include "LocalDisk.h"

#include "RemoteSession.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace siphon {

namespace {

std::string SyncFailure(const std::string& path, int error)
{
    return "Could not sync " + path + ": " + std::strerror(error);
}

// Syncs the file or folder at path; empty, or why it failed.
std::string SyncPath(const std::string& path, int flags)
{
    const int fd = ::open(path.empty() ? "." : path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return SyncFailure(path, errno);
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    if (::close(fd) != 0 && synced)
        return SyncFailure(path, errno);
    return synced ? std::string() : SyncFailure(path, error);
}

// Whether one syncfs writes the files of the descriptor's file system.
bool SyncfsReaches(int fd)
{
    struct statfs disk {};
    if (::fstatfs(fd, &disk) != 0)
        return false;
    switch (static_cast<unsigned long>(disk.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:  // vfat too
    case EXFAT_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

} // namespace

LocalDisk::LocalDisk(const std::string& folder, bool eachFile)
    : folder(folder), fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (fd < 0)
        throw RemoteSession::Error("Could not open " + folder + ": " + std::strerror(errno));
    this->eachFile = eachFile || !SyncfsReaches(fd);
}

LocalDisk::~LocalDisk()
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        ending = true;
    }
    wake.notify_all();
    for (std::thread& thread : threads)
        thread.join();
    ::close(fd);
}

void LocalDisk::SyncFolder(const std::string& folder)
{
    const std::string failure = SyncPath(folder, O_RDONLY | O_DIRECTORY);
    if (!failure.empty())
        throw RemoteSession::Error(failure);
}

void LocalDisk::Add(const std::string& path)
{
    const std::lock_guard<std::mutex> guard(lock);
    const std::size_t place = added++;
    failures.emplace_back();
    if (!eachFile)
        return;
    waiting.emplace_back(place, path);
    ++unsynced;
    if (threads.size() < std::min(SyncThreads, unsynced))
        threads.emplace_back(&LocalDisk::SyncFiles, this);
    wake.notify_one();
}

void LocalDisk::SyncFiles()
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        wake.wait(guard, [this] { return ending || !waiting.empty(); });
        if (waiting.empty())
            return;
        const auto [place, path] = std::move(waiting.front());
        waiting.pop_front();
        guard.unlock();
        // Read-only: the copy has the remote permissions by now, maybe no write bit.
        std::string failure = SyncPath(path, O_RDONLY | O_NOFOLLOW);
        guard.lock();
        failures[place] = std::move(failure);
        if (--unsynced == 0)
            synced.notify_all();
    }
}

std::vector<std::string> LocalDisk::Sync()
{
    std::unique_lock<std::mutex> guard(lock);
    synced.wait(guard, [this] { return unsynced == 0; });
    std::vector<std::string> told = std::move(failures);
    failures.clear();
    added = 0;
    guard.unlock();
    // The descriptor was opened before the files were written: a write-back
    // error of theirs shows here, once.
    if (!eachFile && !told.empty() && ::syncfs(fd) != 0)
        std::fill(told.begin(), told.end(), SyncFailure(folder, errno));
    return told;
}

void LocalDisk::SyncEntries() const
{
    if (::fsync(fd) != 0)
        throw RemoteSession::Error(SyncFailure(folder, errno));
}

} // namespace siphon
