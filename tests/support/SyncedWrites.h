#pragma once

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <string>

// Every fsync and rename of the test program passes through here on its way
// to the system, so a test can see what was synced and renamed, and when,
// and fail a sync.
// Include it in one source file of a test program.

inline std::function<void(const std::string& syncedPath)> onFsync;
inline std::function<void(const std::string& from, const std::string& to)> onRename;
// The error an fsync of the path fails with, as a failing disk tells it; 0
// lets it sync.
inline std::function<int(const std::string& syncedPath)> fsyncError;

extern "C" int fsync(int fd)
{
    if (onFsync || fsyncError) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
        const std::string path = length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
        if (onFsync)
            onFsync(path);
        if (const int error = fsyncError ? fsyncError(path) : 0) {
            errno = error;
            return -1;
        }
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int rename(const char* from, const char* to)
{
    if (onRename)
        onRename(from, to);
    return static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}
