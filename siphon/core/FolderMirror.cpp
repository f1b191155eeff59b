#include "FolderMirror.h"

#include "SshSession.h"

#include <QCryptographicHash>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace siphon {

namespace {

constexpr std::size_t LocalBlock = 256 * 1024;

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

[[noreturn]] void LocalFailure(const std::string& what)
{
    throw RemoteSession::Error(what + ": " + std::strerror(errno));
}

class LocalFile {
public:
    LocalFile(const std::string& path, int flags) : fd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0644)) {}
    ~LocalFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;

    const int fd;
};

// Hands the first length bytes of a local file to sink; false when the file
// does not read or is shorter.
template <typename Sink>
bool ReadLocal(const std::string& path, std::uint64_t length, Sink sink)
{
    const LocalFile in(path, O_RDONLY);
    if (in.fd < 0)
        return false;
    std::vector<char> block(LocalBlock);
    for (std::uint64_t done = 0; done < length;) {
        const ssize_t read = ::pread(in.fd, block.data(), std::min<std::uint64_t>(block.size(), length - done),
                                     static_cast<off_t>(done));
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return false;
        sink(block.data(), static_cast<std::size_t>(read));
        done += static_cast<std::uint64_t>(read);
    }
    return true;
}

// A new file holding the first length bytes of another.
void CopyLocal(const std::string& from, const std::string& to, std::uint64_t length)
{
    const LocalFile out(to, O_WRONLY | O_CREAT | O_EXCL);
    if (out.fd < 0)
        LocalFailure("Could not create " + to);
    const bool read = ReadLocal(from, length, [&](const char* bytes, std::size_t size) {
        for (std::size_t done = 0; done < size;) {
            const ssize_t written = ::write(out.fd, bytes + done, size - done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                if (written == 0)
                    errno = ENOSPC;
                LocalFailure("Could not write " + to);
            }
            done += static_cast<std::size_t>(written);
        }
    });
    if (!read)
        throw RemoteSession::Error("Could not read " + from + ": it changed while it was copied");
}

// The lowercase hexadecimal digest at the start of a hash tool's output, or
// nothing when the output does not begin with one of that length.
std::string Digest(const std::string& output, std::size_t digits)
{
    if (output.size() < digits || (output.size() > digits && output[digits] != ' '))
        return {};
    const std::string digest = output.substr(0, digits);
    return digest.find_first_not_of("0123456789abcdef") == std::string::npos ? digest : std::string();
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

std::string PrefixHashCommand(const std::string& remote, std::uint64_t length, const std::string& tool)
{
    std::string quoted = "'";
    for (char c : remote)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return "head -c " + std::to_string(length) + " -- " + quoted + "' | " + tool;
}

std::string FolderMirror::TemporaryFileOf(const std::string& local)
{
    const std::size_t slash = local.rfind('/');
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = slash == std::string::npos ? 0 : slash + 1; i < local.size(); ++i)
        hash = (hash ^ static_cast<unsigned char>(local[i])) * 1099511628211ull;
    char name[32];
    std::snprintf(name, sizeof name, ".siphon-%016llx.part", static_cast<unsigned long long>(hash));
    return local.substr(0, slash == std::string::npos ? 0 : slash + 1) + name;
}

void FolderMirror::Run(const std::string& remoteFolder, const std::string& localFolder)
{
    Entry(remoteFolder, [&] { Folder(remoteFolder, localFolder); });
}

void FolderMirror::Entry(const std::string& path, const std::function<void()>& work)
{
    try {
        work();
    } catch (const RemoteSession::Error& error) {
        if (!session.IsConnected())
            throw;
        skipped.push_back({path, error.what()});
    }
}

void FolderMirror::Folder(const std::string& remoteFolder, const std::string& localFolder)
{
    if (::mkdir(localFolder.c_str(), 0755) == 0) {
        const std::size_t slash = localFolder.rfind('/');
        SshSession::SyncFolder(slash == std::string::npos ? std::string() : localFolder.substr(0, slash + 1));
    } else if (errno != EEXIST) {
        LocalFailure("Could not create " + localFolder);
    }
    struct stat folder {};
    if (::lstat(localFolder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        throw RemoteSession::Error("the local " + localFolder + " is in the way: it is not a folder");
    std::vector<Finished> finished;
    for (const RemoteSession::RemoteFile& entry : session.ReadDirectory(remoteFolder, true)) {
        if (entry.name == "." || entry.name == "..")
            continue;
        const std::string remote = remoteFolder + (remoteFolder.back() == '/' ? "" : "/") + entry.name;
        if (!SafeName(entry.name)) {
            skipped.push_back({remote, "the name leaves its folder"});
            continue;
        }
        const std::string local = localFolder + "/" + entry.name;
        if (entry.folder)
            Entry(remote, [&] { Folder(remote, local); });
        else
            Entry(remote, [&] { File(remote, local, entry, finished); });
        if (finished.size() >= PublishedTogether)
            Publish(localFolder, finished);
    }
    Publish(localFolder, finished);
}

void FolderMirror::Publish(const std::string& localFolder, std::vector<Finished>& finished)
{
    if (finished.empty())
        return;
    const LocalFile folder(localFolder, O_RDONLY | O_DIRECTORY);
    if (folder.fd < 0 || ::syncfs(folder.fd) != 0)
        LocalFailure("Could not sync " + localFolder);
    for (const Finished& file : finished) {
        if (::rename(file.part.c_str(), file.local.c_str()) != 0) {
            skipped.push_back({file.remote, "Could not replace " + file.local + ": " + std::strerror(errno)});
            continue;
        }
        ++(file.action == MirrorAction::Fetch    ? counts.fetched
           : file.action == MirrorAction::Resume ? counts.resumed
                                                 : counts.replaced);
    }
    finished.clear();
    SshSession::SyncFolder(localFolder);
}

bool FolderMirror::BeginsRemote(const std::string& remote, const std::string& local, std::uint64_t length)
{
    if (length == 0)
        return true;
    const std::pair<HashTool, const char*> tools[] = {{HashTool::Sha256, "sha256sum"}, {HashTool::Md5, "md5sum"}};
    for (const auto& [tool, name] : tools) {
        if (hashTool != HashTool::Unknown && hashTool != tool)
            continue;
        const QCryptographicHash::Algorithm algorithm
            = tool == HashTool::Sha256 ? QCryptographicHash::Sha256 : QCryptographicHash::Md5;
        const std::size_t digits = static_cast<std::size_t>(QCryptographicHash::hashLength(algorithm)) * 2;
        std::string theirs;
        try {
            theirs = Digest(session.Run(PrefixHashCommand(remote, length, name)).out, digits);
        } catch (const RemoteSession::Error&) {
            if (!session.IsConnected())
                throw;
            // A hash that does not come in time shows nothing: the file is fetched whole.
            return false;
        }
        if (theirs.empty()) {
            if (hashTool == tool)
                return false;
            continue;
        }
        hashTool = tool;
        QCryptographicHash mine(algorithm);
        const bool read = ReadLocal(local, length, [&](const char* bytes, std::size_t size) {
            mine.addData(bytes, static_cast<int>(size));
        });
        return read && mine.result().toHex().toStdString() == theirs;
    }
    hashTool = HashTool::None;
    return false;
}

void FolderMirror::File(const std::string& remote, const std::string& local, const RemoteSession::RemoteFile& entry,
                        std::vector<Finished>& finished)
{
    const LocalCopy copy = Inspect(local);
    if (copy.exists && !copy.regular)
        throw RemoteSession::Error("the local " + local + " is in the way: it is not a regular file");
    const MirrorAction action
        = ChooseMirrorAction(copy, entry, [&] { return BeginsRemote(remote, local, copy.size); });
    const std::string part = TemporaryFileOf(local);
    const LocalCopy partial = Inspect(part);
    if (action == MirrorAction::Keep) {
        // A part of another version of the file.
        if (partial.exists)
            ::unlink(part.c_str());
        return;
    }
    const std::uint64_t resumable = action == MirrorAction::Resume ? copy.size : 0;
    std::uint64_t from = 0;
    if (partial.regular && partial.size > resumable && partial.size <= entry.size
        && BeginsRemote(remote, part, partial.size)) {
        from = partial.size;
    } else {
        if (partial.exists && ::unlink(part.c_str()) != 0)
            LocalFailure("Could not remove " + part);
        if (resumable > 0) {
            CopyLocal(local, part, resumable);
            from = resumable;
        }
    }
    RemoteSession::DownloadOptions options;
    options.resumeFrom = from;
    options.listed = &entry;
    options.sync = false;
    session.Download(remote, part, options);
    finished.push_back({remote, part, local, action});
}

} // namespace siphon
