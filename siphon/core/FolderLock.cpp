/*
 * Takes an exclusive flock on a local folder opened read-only, without waiting, and turns each
 * failure into a RemoteSession::Error; the destructor's close releases it.
 */
#include "FolderLock.h"

#include "RemoteSession.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace siphon {

FolderLock::FolderLock(const std::string& folder)
    : fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (fd < 0)
        throw RemoteSession::Error("Could not open " + folder + ": " + std::strerror(errno));
    // LOCK_NB makes a lock another descriptor holds fail at once with EWOULDBLOCK instead of
    // blocking.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return;
    // Saved first because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
        throw RemoteSession::Error("another run writes into " + folder + " now");
    throw RemoteSession::Error("Could not lock " + folder + ": " + std::strerror(error));
}

FolderLock::~FolderLock()
{
    ::close(fd);
}

} // namespace siphon
