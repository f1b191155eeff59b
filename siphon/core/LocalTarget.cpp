/*
 * Writes a download's local file through a raw descriptor. The constructor either creates the file
 * exclusively with owner-only permissions, or opens an existing one and cuts it to the kept bytes.
 * Append writes in order and asks the kernel to start writing back each MiB as it gathers. Close
 * stamps the remote time and permissions, fsyncs when asked and closes. Each failure throws
 * RemoteSession::Error with the path and the errno text.
 */
#include "LocalTarget.h"

#include "FileSync.h"
#include "RemoteSession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

namespace siphon {

namespace {

// What the process's umask takes away from a new file's permissions.
mode_t CreationMask()
{
    // Computed once per process on first use; the Umask value is octal, so "Umask:\t0022" parses
    // as 022, and a status without that line gives 022.
    static const mode_t mask = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Umask:", 0) == 0)
                return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
        }
        return static_cast<mode_t>(022);
    }();
    return mask;
}

} // namespace

LocalTarget::LocalTarget(const std::string& path, bool existing, std::uint64_t keep)
    : path(path), size(keep), writtenBack(keep)
{
    // A new file must not exist yet (O_EXCL), so a file or link already at the path makes the
    // create fail instead of being written through.
    fd = existing ? ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC)
                  : ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        Failure(existing ? "Could not open" : "Could not create");
    // Cuts away anything past keep and writes on from there: keep 4096 on a 10000-byte file leaves
    // 4096 bytes, and the next Append writes at 4096.
    if (existing
        && (::ftruncate(fd, static_cast<off_t>(keep)) != 0 || ::lseek(fd, static_cast<off_t>(keep), SEEK_SET) < 0)) {
        // errno is kept across close so Failure reports the truncate or seek error; the descriptor
        // is closed here because a throwing constructor runs no destructor.
        const int error = errno;
        ::close(fd);
        errno = error;
        Failure("Could not write");
    }
}

LocalTarget::~LocalTarget()
{
    if (fd >= 0)
        ::close(fd);
}

void LocalTarget::Failure(const std::string& what) const
{
    throw RemoteSession::Error(what + " " + path + ": " + std::strerror(errno));
}

void LocalTarget::Append(const char* bytes, std::size_t length)
{
    if (const int error = WriteAll(fd, std::string_view(bytes, length))) {
        errno = error;
        Failure("Could not write");
    }
    // With 300 KiB appends, the fourth brings size 1200 KiB past writtenBack and starts write-back
    // of those 1200 KiB at once.
    size += length;
    // The disk starts on what is written while the rest comes, so the sync
    // that the file waits for before it is relied on has less left to do.
    if (size - writtenBack >= WriteBackEvery) {
        ::sync_file_range(fd, static_cast<off_t>(writtenBack), static_cast<off_t>(size - writtenBack),
                          SYNC_FILE_RANGE_WRITE);
        writtenBack = size;
    }
}

void LocalTarget::Close(std::int64_t modified, std::uint32_t permissions, bool sync)
{
    // Access and modification times both become the remote time, in whole seconds.
    const timespec times[2] = {{static_cast<time_t>(modified), 0}, {static_cast<time_t>(modified), 0}};
    // The umask is applied by hand because fchmod ignores it: 0777 with umask 022 gives 0755.
    if (::futimens(fd, times) != 0 || ::fchmod(fd, permissions & ~CreationMask()) != 0 || (sync && ::fsync(fd) != 0))
        Failure("Could not sync");
    // fd is set to -1 before close, so the destructor never closes it again, even when close
    // fails.
    if (::close(std::exchange(fd, -1)) != 0)
        Failure("Could not close");
}

} // namespace siphon
