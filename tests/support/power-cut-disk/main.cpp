// A disk that loses at a power cut what was not synced, for siphon's tests:
// a FUSE file system held in memory. Each file's bytes and attributes stay
// at a cut only as its last fsync saw them, and each folder's entries only
// as its last fsync saw them; a new file or folder is there after a cut once
// its folder was synced, empty until it was synced itself. syncfs does not
// reach it (FUSE sends no such request), as it does not reach ntfs-3g, sshfs
// or rclone mounts.
//   power-cut-disk MOUNTPOINT   (runs until unmounted: fusermount3 -u)
// Writing to MOUNTPOINT/.power-cut controls it; the write returns once done:
//   "cut"          the power goes: everything not synced is lost
//   "fail-fsync"   the next fsync of a file fails with EIO, and its bytes
//                  not yet synced are lost, as a disk's write-back error
//   "fail-folder-fsync"    the next fsync of a folder with entries not yet
//                  synced fails with EIO and leaves them not synced
//   "kill-at-folder-fsync" the next fsync of a folder with entries not yet
//                  synced kills the process asking (SIGKILL) and leaves
//                  them not synced: a kill between a rename and its
//                  folder's sync
//   "fail-write"   the next write to a file fails with ENOSPC, once, as a
//                  disk that runs full
//   "slow-fsync MS"  from now on each fsync of a file or folder takes MS
//                  milliseconds more, while other requests go on, as on a
//                  slow USB disk ("slow-fsync 0" ends it)
//   "hang-fsync"   from now on no fsync of a file or folder returns, while
//                  other requests go on, as on a hung network or USB mount
//                  (the kernel keeps a held folder locked: lookups in it,
//                  this control file's too when it is the top, wait as well)
//   "release-fsync"  the fsyncs held by hang-fsync go on, and later ones too
// The file system answers one request at a time, but for a slow or held
// fsync's wait.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <thread>
#include <vector>

namespace {

const char* const Control = "/.power-cut";

struct Attributes {
    mode_t mode = 0;
    timespec modified{};
    timespec accessed{};
};

struct Node {
    bool folder = false;
    Attributes now;
    Attributes kept;
    std::string bytes;
    std::string keptBytes;
    std::map<std::string, std::shared_ptr<Node>> entries;
    std::map<std::string, std::shared_ptr<Node>> keptEntries;
};

std::shared_ptr<Node> root;
bool failNextFsync = false;
// What the next fsync of a folder with entries not yet synced does instead.
enum class FolderFault { None, Fail, Kill };
FolderFault nextFolderFsync = FolderFault::None;
bool failNextWrite = false;
std::atomic<int> slowFsyncMs{0};
std::mutex hangMutex;
std::condition_variable hangChanged;
bool hangFsync = false;
// Taken by every request: the file system answers one at a time.
std::mutex requests;

template <auto Request, typename... Arguments>
int OneAtATime(Arguments... arguments)
{
    std::lock_guard<std::mutex> lock(requests);
    return Request(arguments...);
}

void HangFsync(bool hang)
{
    std::lock_guard<std::mutex> lock(hangMutex);
    hangFsync = hang;
    hangChanged.notify_all();
}

// A slow or held fsync waits before it takes its turn.
template <auto Request, typename... Arguments>
int AfterSlowFsync(Arguments... arguments)
{
    {
        std::unique_lock<std::mutex> lock(hangMutex);
        hangChanged.wait(lock, [] { return !hangFsync; });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(slowFsyncMs.load()));
    return OneAtATime<Request>(arguments...);
}

timespec Now()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

std::shared_ptr<Node> MakeNode(bool folder, mode_t mode)
{
    auto node = std::make_shared<Node>();
    node->folder = folder;
    node->now.mode = mode;
    node->now.modified = node->now.accessed = Now();
    // Before its first sync a file is empty, with what it was made with.
    node->kept = node->now;
    return node;
}

std::vector<std::string> Parts(const std::string& path)
{
    std::vector<std::string> parts;
    for (std::size_t at = 1; at < path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

std::shared_ptr<Node> Find(const std::string& path)
{
    std::shared_ptr<Node> node = root;
    for (const std::string& part : Parts(path)) {
        if (!node->folder)
            return nullptr;
        const auto found = node->entries.find(part);
        if (found == node->entries.end())
            return nullptr;
        node = found->second;
    }
    return node;
}

// The folder of path and the last name in it; nullptr when the folder is not there.
std::shared_ptr<Node> Parent(const std::string& path, std::string& name)
{
    const std::size_t slash = path.rfind('/');
    name = path.substr(slash + 1);
    const std::shared_ptr<Node> parent = Find(slash == 0 ? "/" : path.substr(0, slash));
    return parent && parent->folder ? parent : nullptr;
}

void Cut(Node& node)
{
    node.now = node.kept;
    node.bytes = node.keptBytes;
    node.entries = node.keptEntries;
    for (auto& [name, child] : node.entries)
        Cut(*child);
}

int Command(const char* text, size_t size)
{
    const std::string command(text, size);
    if (command.rfind("cut", 0) == 0)
        Cut(*root);
    else if (command.rfind("fail-fsync", 0) == 0)
        failNextFsync = true;
    else if (command.rfind("fail-folder-fsync", 0) == 0)
        nextFolderFsync = FolderFault::Fail;
    else if (command.rfind("kill-at-folder-fsync", 0) == 0)
        nextFolderFsync = FolderFault::Kill;
    else if (command.rfind("fail-write", 0) == 0)
        failNextWrite = true;
    else if (command.rfind("slow-fsync ", 0) == 0)
        slowFsyncMs = std::atoi(command.c_str() + 11);
    else if (command.rfind("hang-fsync", 0) == 0)
        HangFsync(true);
    else if (command.rfind("release-fsync", 0) == 0)
        HangFsync(false);
    else
        return -EINVAL;
    return static_cast<int>(size);
}

int GetAttr(const char* path, struct stat* status, fuse_file_info*)
{
    std::memset(status, 0, sizeof *status);
    if (std::strcmp(path, Control) == 0) {
        status->st_mode = S_IFREG | 0200;
        status->st_nlink = 1;
        return 0;
    }
    const std::shared_ptr<Node> node = Find(path);
    if (!node)
        return -ENOENT;
    status->st_mode = (node->folder ? S_IFDIR : S_IFREG) | (node->now.mode & 07777);
    status->st_nlink = node->folder ? 2 : 1;
    status->st_size = static_cast<off_t>(node->bytes.size());
    status->st_blocks = static_cast<blkcnt_t>((node->bytes.size() + 511) / 512);
    status->st_mtim = status->st_ctim = node->now.modified;
    status->st_atim = node->now.accessed;
    return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    const std::shared_ptr<Node> node = Find(path);
    if (!node || !node->folder)
        return -ENOTDIR;
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    for (const auto& [name, child] : node->entries)
        fill(buffer, name.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
}

int Add(const char* path, bool folder, mode_t mode)
{
    std::string name;
    const std::shared_ptr<Node> parent = Parent(path, name);
    if (!parent)
        return -ENOENT;
    if (parent->entries.count(name))
        return -EEXIST;
    parent->entries[name] = MakeNode(folder, mode);
    parent->now.modified = Now();
    return 0;
}

int MakeDir(const char* path, mode_t mode)
{
    return Add(path, true, mode);
}

int Create(const char* path, mode_t mode, fuse_file_info* file)
{
    file->direct_io = 1;
    return Add(path, false, mode);
}

int Open(const char* path, fuse_file_info* file)
{
    file->direct_io = 1;
    if (std::strcmp(path, Control) == 0)
        return 0;
    const std::shared_ptr<Node> node = Find(path);
    if (!node)
        return -ENOENT;
    if (file->flags & O_TRUNC)
        node->bytes.clear();
    return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*)
{
    const std::shared_ptr<Node> node = Find(path);
    if (!node || node->folder)
        return -ENOENT;
    if (static_cast<std::size_t>(offset) >= node->bytes.size())
        return 0;
    const std::size_t length = std::min(size, node->bytes.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, node->bytes.data() + offset, length);
    return static_cast<int>(length);
}

int Write(const char* path, const char* bytes, size_t size, off_t offset, fuse_file_info*)
{
    if (std::strcmp(path, Control) == 0)
        return Command(bytes, size);
    const std::shared_ptr<Node> node = Find(path);
    if (!node || node->folder)
        return -ENOENT;
    if (failNextWrite) {
        failNextWrite = false;
        return -ENOSPC;
    }
    const std::size_t end = static_cast<std::size_t>(offset) + size;
    if (node->bytes.size() < end)
        node->bytes.resize(end, '\0');
    std::memcpy(node->bytes.data() + offset, bytes, size);
    node->now.modified = Now();
    return static_cast<int>(size);
}

int Truncate(const char* path, off_t size, fuse_file_info*)
{
    if (std::strcmp(path, Control) == 0)
        return 0;
    const std::shared_ptr<Node> node = Find(path);
    if (!node || node->folder)
        return -ENOENT;
    node->bytes.resize(static_cast<std::size_t>(size), '\0');
    node->now.modified = Now();
    return 0;
}

int Remove(const char* path, bool folder)
{
    std::string name;
    const std::shared_ptr<Node> parent = Parent(path, name);
    const auto found = parent ? parent->entries.find(name) : decltype(parent->entries.end())();
    if (!parent || found == parent->entries.end())
        return -ENOENT;
    if (found->second->folder != folder)
        return folder ? -ENOTDIR : -EISDIR;
    if (folder && !found->second->entries.empty())
        return -ENOTEMPTY;
    parent->entries.erase(found);
    parent->now.modified = Now();
    return 0;
}

int Unlink(const char* path)
{
    return Remove(path, false);
}

int RemoveDir(const char* path)
{
    return Remove(path, true);
}

int Rename(const char* from, const char* to, unsigned int flags)
{
    if (flags & ~RENAME_NOREPLACE)
        return -EINVAL;
    std::string fromName;
    std::string toName;
    const std::shared_ptr<Node> fromParent = Parent(from, fromName);
    const std::shared_ptr<Node> toParent = Parent(to, toName);
    if (!fromParent || !toParent || !fromParent->entries.count(fromName))
        return -ENOENT;
    const std::shared_ptr<Node> node = fromParent->entries[fromName];
    const auto existing = toParent->entries.find(toName);
    if (existing != toParent->entries.end()) {
        if (flags & RENAME_NOREPLACE)
            return -EEXIST;
        if (existing->second->folder != node->folder)
            return node->folder ? -ENOTDIR : -EISDIR;
    }
    fromParent->entries.erase(fromName);
    toParent->entries[toName] = node;
    fromParent->now.modified = toParent->now.modified = Now();
    return 0;
}

int ChangeMode(const char* path, mode_t mode, fuse_file_info*)
{
    const std::shared_ptr<Node> node = Find(path);
    if (!node)
        return -ENOENT;
    node->now.mode = mode & 07777;
    return 0;
}

int ChangeOwner(const char* path, uid_t, gid_t, fuse_file_info*)
{
    return Find(path) ? 0 : -ENOENT;
}

int SetTimes(const char* path, const timespec times[2], fuse_file_info*)
{
    const std::shared_ptr<Node> node = Find(path);
    if (!node)
        return -ENOENT;
    const timespec now = Now();
    const auto take = [&](const timespec& given, timespec& kept) {
        if (given.tv_nsec == UTIME_NOW)
            kept = now;
        else if (given.tv_nsec != UTIME_OMIT)
            kept = given;
    };
    take(times[0], node->now.accessed);
    take(times[1], node->now.modified);
    return 0;
}

int Fsync(const char* path, int, fuse_file_info*)
{
    const std::shared_ptr<Node> node = Find(path);
    if (!node)
        return -ENOENT;
    if (failNextFsync) {
        failNextFsync = false;
        node->bytes = node->keptBytes;
        node->now = node->kept;
        return -EIO;
    }
    node->keptBytes = node->bytes;
    node->kept = node->now;
    return 0;
}

int FsyncDir(const char* path, int, fuse_file_info*)
{
    const std::shared_ptr<Node> node = Find(path);
    if (!node || !node->folder)
        return -ENOENT;
    if (nextFolderFsync != FolderFault::None && node->entries != node->keptEntries) {
        const FolderFault fault = std::exchange(nextFolderFsync, FolderFault::None);
        if (fault == FolderFault::Kill)
            ::kill(fuse_get_context()->pid, SIGKILL);
        return -EIO;
    }
    node->keptEntries = node->entries;
    node->kept = node->now;
    return 0;
}

int StatFs(const char*, struct statvfs* disk)
{
    std::memset(disk, 0, sizeof *disk);
    disk->f_bsize = disk->f_frsize = 4096;
    disk->f_blocks = disk->f_bfree = disk->f_bavail = 1 << 20;
    disk->f_files = disk->f_ffree = 1 << 20;
    disk->f_namemax = 255;
    return 0;
}

void* Init(fuse_conn_info*, fuse_config* config)
{
    // Every question comes here: nothing is cached in the kernel that a cut
    // would leave behind.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->direct_io = 1;
    config->use_ino = 0;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: power-cut-disk MOUNTPOINT\n"
                             "commands written to MOUNTPOINT/.power-cut: cut, fail-fsync, fail-folder-fsync, "
                             "kill-at-folder-fsync, fail-write, slow-fsync MS, hang-fsync, release-fsync\n");
        return 2;
    }
    root = MakeNode(true, 0755);
    fuse_operations operations{};
    operations.init = Init;
    operations.getattr = OneAtATime<GetAttr>;
    operations.readdir = OneAtATime<ReadDir>;
    operations.mkdir = OneAtATime<MakeDir>;
    operations.create = OneAtATime<Create>;
    operations.open = OneAtATime<Open>;
    operations.read = OneAtATime<Read>;
    operations.write = OneAtATime<Write>;
    operations.truncate = OneAtATime<Truncate>;
    operations.unlink = OneAtATime<Unlink>;
    operations.rmdir = OneAtATime<RemoveDir>;
    operations.rename = OneAtATime<Rename>;
    operations.chmod = OneAtATime<ChangeMode>;
    operations.chown = OneAtATime<ChangeOwner>;
    operations.utimens = OneAtATime<SetTimes>;
    operations.fsync = AfterSlowFsync<Fsync>;
    operations.fsyncdir = AfterSlowFsync<FsyncDir>;
    operations.statfs = OneAtATime<StatFs>;
    // A slow fsync waits on a thread of its own.
    char* arguments[] = {argv[0], argv[1], const_cast<char*>("-f"), const_cast<char*>("-omax_idle_threads=8"), nullptr};
    return fuse_main(4, arguments, &operations, nullptr);
}
