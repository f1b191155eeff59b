#include "FolderMirror.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace siphon {

namespace {

bool SafeName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

LocalCopy Inspect(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return {};
    return {true, S_ISREG(status.st_mode), static_cast<std::uint64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec)};
}

// Up to length bytes of a local file from offset; empty when it does not read.
std::string ReadLocal(const std::string& path, std::uint64_t offset, std::uint64_t length)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string bytes(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        const ssize_t read = ::pread(fd, &bytes[done], length - done, static_cast<off_t>(offset + done));
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            break;
        done += static_cast<std::size_t>(read);
    }
    ::close(fd);
    bytes.resize(done);
    return bytes;
}

[[noreturn]] void LocalFailure(const std::string& what)
{
    throw RemoteSession::Error(what + ": " + std::strerror(errno));
}

} // namespace

MirrorAction ChooseMirrorAction(const LocalCopy& local, const RemoteSession::RemoteFile& remote,
                                const std::function<bool()>& beginsRemote)
{
    if (!local.exists)
        return MirrorAction::Fetch;
    if (!local.regular)
        return MirrorAction::Keep;
    if (local.size < remote.size && beginsRemote())
        return MirrorAction::Resume;
    if (remote.modified > local.modified)
        return MirrorAction::Replace;
    return MirrorAction::Keep;
}

void FolderMirror::Run(const std::string& remoteFolder, const std::string& localFolder)
{
    if (::mkdir(localFolder.c_str(), 0755) != 0 && errno != EEXIST)
        LocalFailure("Could not create " + localFolder);
    struct stat folder {};
    if (::lstat(localFolder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        throw RemoteSession::Error(localFolder + " is not a folder");
    for (const RemoteSession::RemoteFile& entry : session.ReadDirectory(remoteFolder, true)) {
        if (!SafeName(entry.name))
            continue;
        const std::string remote = remoteFolder + (remoteFolder.back() == '/' ? "" : "/") + entry.name;
        const std::string local = localFolder + "/" + entry.name;
        if (entry.folder)
            Run(remote, local);
        else
            File(remote, local, entry);
    }
}

bool FolderMirror::BeginsRemote(const std::string& remote, const std::string& local, std::uint64_t localSize)
{
    const std::uint64_t from = localSize > CheckedOverlap ? localSize - CheckedOverlap : 0;
    const std::string mine = ReadLocal(local, from, localSize - from);
    return mine.size() == localSize - from && session.ReadRange(remote, from, mine.size()) == mine;
}

void FolderMirror::File(const std::string& remote, const std::string& local, const RemoteSession::RemoteFile& entry)
{
    const LocalCopy copy = Inspect(local);
    const std::string folder = local.substr(0, local.rfind('/'));
    switch (ChooseMirrorAction(copy, entry, [&] { return BeginsRemote(remote, local, copy.size); })) {
    case MirrorAction::Fetch:
        session.Download(remote, local);
        ++counts.fetched;
        break;
    case MirrorAction::Resume:
        session.Download(remote, local, copy.size);
        ++counts.resumed;
        break;
    case MirrorAction::Replace: {
        const std::string temporary = folder + "/." + entry.name + ".siphon-part";
        ::unlink(temporary.c_str());
        try {
            session.Download(remote, temporary);
        } catch (...) {
            ::unlink(temporary.c_str());
            throw;
        }
        if (::rename(temporary.c_str(), local.c_str()) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            errno = error;
            LocalFailure("Could not replace " + local);
        }
        SshSession::SyncFolder(folder);
        ++counts.replaced;
        break;
    }
    case MirrorAction::Keep:
        break;
    }
}

} // namespace siphon
