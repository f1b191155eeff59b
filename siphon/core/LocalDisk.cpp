#include "LocalDisk.h"

#include "FileSync.h"
#include "RemoteSession.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace siphon {

namespace {

std::string SyncFailure(const std::string& path, const std::string& reason)
{
    return "Could not sync " + path + ": " + reason;
}

std::string SyncFailure(const std::string& path, int error)
{
    return SyncFailure(path, std::strerror(error));
}

std::string NotInTime(std::chrono::milliseconds limit)
{
    return "the disk did not finish a sync within "
         + std::to_string(std::chrono::ceil<std::chrono::seconds>(limit).count()) + " s";
}

// Opens a copy of its owner's that has no owner read bit, as its remote
// file: the bit is given for the open and taken again, so a sync keeps the
// remote permissions. Granting its owner what the owner may take anyway
// widens nothing.
int OpenUnreadable(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        errno = EACCES;
        return -1;
    }
    const mode_t mode = status.st_mode & 07777;
    if (::chmod(path.c_str(), mode | S_IRUSR) != 0)
        return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    if ((fd >= 0 ? ::fchmod(fd, mode) : ::chmod(path.c_str(), mode)) != 0) {
        const int failed = errno;
        if (fd >= 0)
            ::close(fd);
        errno = failed;
        return -1;
    }
    errno = error;
    return fd;
}

// Syncs the file at path; empty, or why it failed. Read-only: a copy has
// the remote permissions by now, maybe no write bit.
std::string SyncFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = OpenUnreadable(path);
    if (fd < 0)
        return SyncFailure(path, errno);
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    if (::close(fd) != 0 && synced)
        return SyncFailure(path, errno);
    return synced ? std::string() : SyncFailure(path, error);
}

// Runs sync on a thread of its own and waits for it no longer than limit:
// a sync the disk has not ended by then is left to it and named.
std::string Bounded(std::function<std::string()> sync, const std::string& path, std::chrono::milliseconds limit)
{
    struct Answer {
        std::mutex lock;
        std::condition_variable told;
        std::optional<std::string> failure;
    };
    const auto answer = std::make_shared<Answer>();
    std::thread([answer, sync = std::move(sync)] {
        std::string failure = sync();
        const std::lock_guard<std::mutex> guard(answer->lock);
        answer->failure = std::move(failure);
        answer->told.notify_all();
    }).detach();
    std::unique_lock<std::mutex> guard(answer->lock);
    if (!answer->told.wait_for(guard, limit, [&] { return answer->failure.has_value(); }))
        return SyncFailure(path, NotInTime(limit));
    return *answer->failure;
}

// A descriptor of the disk's folder of the sync's own, which it closes.
std::string BoundedOnFolder(int fd, const std::string& folder, std::chrono::milliseconds limit,
                            int (*sync)(int))
{
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return SyncFailure(folder, errno);
    return Bounded(
        [own, folder, sync] {
            const bool synced = sync(own) == 0;
            const int error = errno;
            ::close(own);
            return synced ? std::string() : SyncFailure(folder, error);
        },
        folder, limit);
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
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

} // namespace

// The files waiting for a sync thread, and what their syncs told. A Sync
// that gave up on the files of its round moves on to the next round: what
// the threads tell later of an older one is dropped.
struct LocalDisk::Work {
    struct File {
        std::size_t round;
        std::size_t place;
        std::string path;
    };

    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable synced;
    std::deque<File> waiting;
    std::vector<std::optional<std::string>> failures;
    std::size_t round = 0;
    std::size_t unsynced = 0;
    std::size_t threads = 0;
    bool ending = false;

    // A thread's work: fsyncs the files added until the disk goes.
    static void SyncFiles(const std::shared_ptr<Work>& work)
    {
        std::unique_lock<std::mutex> guard(work->lock);
        for (;;) {
            work->wake.wait(guard, [&] { return work->ending || !work->waiting.empty(); });
            if (work->ending) {
                --work->threads;
                return;
            }
            const File file = std::move(work->waiting.front());
            work->waiting.pop_front();
            guard.unlock();
            std::string failure = SyncFile(file.path);
            guard.lock();
            if (file.round != work->round)
                continue;
            work->failures[file.place] = std::move(failure);
            if (--work->unsynced == 0)
                work->synced.notify_all();
        }
    }
};

LocalDisk::LocalDisk(const std::string& folder, bool eachFile, std::chrono::milliseconds syncTime)
    : folder(folder), syncTime(syncTime), fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      work(std::make_shared<Work>())
{
    if (fd < 0)
        throw RemoteSession::Error("Could not open " + folder + ": " + std::strerror(errno));
    this->eachFile = eachFile || !SyncfsReaches(fd);
}

LocalDisk::~LocalDisk()
{
    {
        const std::lock_guard<std::mutex> guard(work->lock);
        work->ending = true;
    }
    work->wake.notify_all();
    ::close(fd);
}

void LocalDisk::SyncFolder(const std::string& folder)
{
    const std::string path = folder.empty() ? "." : folder;
    const std::string failure = Bounded(
        [path] {
            const int error = ::SyncFolder(path);
            return error == 0 ? std::string() : SyncFailure(path, error);
        },
        path, SyncTime);
    if (!failure.empty())
        throw RemoteSession::Error(failure);
}

void LocalDisk::SyncParents(const std::string& folder)
{
    const std::unique_ptr<char, void (*)(void*)> resolved(::realpath(folder.c_str(), nullptr), &std::free);
    if (!resolved)
        throw RemoteSession::Error("Could not open " + folder + ": " + std::strerror(errno));
    for (std::string path = resolved.get(); path != "/";) {
        const std::size_t slash = path.rfind('/');
        const std::string above = slash == 0 ? "/" : path.substr(0, slash);
        struct stat own {};
        struct stat aboveOwn {};
        if (::stat(path.c_str(), &own) != 0 || ::stat(above.c_str(), &aboveOwn) != 0 || own.st_dev != aboveOwn.st_dev
            || ::access(above.c_str(), W_OK) != 0)
            return;
        SyncFolder(above);
        path = above;
    }
}

void LocalDisk::Add(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0)
        addedBytes += static_cast<std::uint64_t>(status.st_size);
    added.push_back(path);
    const std::lock_guard<std::mutex> guard(work->lock);
    work->failures.emplace_back();
    if (!eachFile || Failed())
        return;
    work->waiting.push_back({work->round, added.size() - 1, path});
    ++work->unsynced;
    if (work->threads < std::min(SyncThreads, work->unsynced)) {
        ++work->threads;
        std::thread(&Work::SyncFiles, work).detach();
    }
    work->wake.notify_one();
}

std::vector<std::string> LocalDisk::Sync()
{
    const auto limit = syncTime + std::chrono::seconds(addedBytes / SyncBytesPerSecond);
    std::vector<std::optional<std::string>> told;
    {
        std::unique_lock<std::mutex> guard(work->lock);
        if (eachFile && !Failed())
            work->synced.wait_for(guard, limit, [this] { return work->unsynced == 0; });
        told = std::move(work->failures);
        work->failures.clear();
        work->waiting.clear();
        work->unsynced = 0;
        ++work->round;
    }
    const std::vector<std::string> paths = std::move(added);
    added.clear();
    addedBytes = 0;
    // The descriptor was opened before the files were written: a write-back
    // error of theirs shows here, once.
    if (!eachFile && !paths.empty() && !Failed()) {
        failure = BoundedOnFolder(fd, folder, limit, &::syncfs);
        failureOfFolder = true;
    }
    if (eachFile && !Failed() && std::any_of(told.begin(), told.end(), [](const auto& one) { return !one; }))
        failure = NotInTime(limit);
    std::vector<std::string> failures;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (told[i])
            failures.push_back(std::move(*told[i]));
        else if (Failed())
            failures.push_back(failureOfFolder ? failure : SyncFailure(paths[i], failure));
        else
            failures.emplace_back();
    }
    return failures;
}

void LocalDisk::SyncEntries() const
{
    const std::string failed = BoundedOnFolder(fd, folder, syncTime, &::fsync);
    if (!failed.empty())
        throw RemoteSession::Error(failed);
}

} // namespace siphon
