#pragma once

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>

// Every fsync and rename of the test program passes through here on its way
// to the system, so a test can see what was synced and renamed, and when,
// and fail a sync.
// Include it in one source file of a test program.

// A hook that a test sets and clears while the program's threads (a log's
// worker, a save aside) may be calling it: setting it waits for the calls
// under way, so a hook replaced is never called again.
template <typename Signature>
class SyncHook;

template <typename Result, typename... Args>
class SyncHook<Result(Args...)> {
public:
    SyncHook& operator=(std::function<Result(Args...)> function)
    {
        const std::unique_lock<std::shared_mutex> lock(mutex);
        hook = std::move(function);
        return *this;
    }
    explicit operator bool() const
    {
        const std::shared_lock<std::shared_mutex> lock(mutex);
        return static_cast<bool>(hook);
    }
    // What the hook returns; Result() when none is set.
    Result operator()(Args... args) const
    {
        const std::shared_lock<std::shared_mutex> lock(mutex);
        if (!hook)
            return Result();
        return hook(args...);
    }

private:
    mutable std::shared_mutex mutex;
    std::function<Result(Args...)> hook;
};

inline SyncHook<void(const std::string& syncedPath)> onFsync;
inline SyncHook<void(const std::string& from, const std::string& to)> onRename;
// The error an fsync of the path fails with, as a failing disk tells it; 0
// lets it sync.
inline SyncHook<int(const std::string& syncedPath)> fsyncError;

extern "C" int fsync(int fd)
{
    if (onFsync || fsyncError) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
        const std::string path = length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
        onFsync(path);
        if (const int error = fsyncError(path)) {
            errno = error;
            return -1;
        }
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int rename(const char* from, const char* to)
{
    onRename(from, to);
    return static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}
