/*
 * POSIX helpers for durable writes: a write loop, the folder of a path, and a folder fsync.
 */
#include "FileSync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int WriteAll(int fd, std::string_view bytes, std::size_t& written)
{
    written = 0;
    while (written < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            return errno;
        // A write that takes nothing becomes ENOSPC, so the loop cannot spin.
        if (wrote == 0)
            return ENOSPC;
        written += static_cast<std::size_t>(wrote);
    }
    return 0;
}

int WriteAll(int fd, std::string_view bytes)
{
    std::size_t written = 0;
    return WriteAll(fd, bytes, written);
}

std::string FolderOf(const std::string& path)
{
    // "/var/log/a" gives "/var/log", "/a" gives "/", and "a" gives ".".
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // An fsync error is kept in preference to one from close.
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    // Linux closes the descriptor also when close is interrupted.
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        return errno;
    return error;
}
