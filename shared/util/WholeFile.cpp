#include "WholeFile.h"

#include "FileSync.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <locale>
#include <streambuf>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t BufferSize = 1 << 20;
constexpr std::string_view TemporaryEnding = ".tmp";
// Links followed at most, as the system does.
constexpr int MaxLinks = 40;

std::string SystemText(int number)
{
    char text[256];
    // The GNU form returns the text, in text or elsewhere.
    return ::strerror_r(number, text, sizeof text);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file path leads to through symbolic links; it need not exist. 0, or
// the errno of a link that cannot be read or of too many links.
int LinkTarget(const std::string& path, std::string& target)
{
    // target starts as path, so a path that is no link, or does not exist, comes back unchanged
    // with 0.
    target = path;
    for (int links = 0;; ++links) {
        struct stat status {};
        if (::lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return 0;
        // This check follows lstat, so a chain of exactly MaxLinks links still resolves and one
        // more gives ELOOP.
        if (links == MaxLinks)
            return ELOOP;
        char text[PATH_MAX];
        const ssize_t length = ::readlink(target.c_str(), text, sizeof text);
        if (length < 0)
            return errno;
        // readlink truncates without telling, so a result that fills the whole buffer may be cut
        // and is refused.
        if (static_cast<std::size_t>(length) == sizeof text)
            return ENAMETOOLONG;
        const std::string link(text, static_cast<std::size_t>(length));
        // An absolute link text replaces the path; a relative one is joined to the folder of the
        // link that holds it.
        target = !link.empty() && link.front() == '/' ? link : FolderOf(target) + "/" + link;
    }
}

// Whether name is "<file>.<pid>-<n>.tmp" of a process that no longer runs.
bool LeftBehind(std::string_view name, std::string_view file)
{
    // The name must begin with file and a dot, end in ".tmp", and keep a middle part: for file
    // "log", "log.123-4.tmp" goes on to the pid check.
    if (name.size() <= file.size() + 1 + TemporaryEnding.size() || name.compare(0, file.size(), file) != 0
        || name[file.size()] != '.' || !WholeFile::IsTemporary(name))
        return false;
    const std::string_view middle
        = name.substr(file.size() + 1, name.size() - file.size() - 1 - TemporaryEnding.size());
    const char* const last = middle.data() + middle.size();
    pid_t pid = 0;
    unsigned long count = 0;
    const auto pidEnd = std::from_chars(middle.data(), last, pid);
    if (pidEnd.ec != std::errc() || pid <= 0 || pidEnd.ptr == last || *pidEnd.ptr != '-')
        return false;
    const auto countEnd = std::from_chars(pidEnd.ptr + 1, last, count);
    // kill with signal 0 only tests the pid, and ESRCH means no such process; files of running
    // processes, or of ones this process may not signal, are kept.
    return countEnd.ec == std::errc() && countEnd.ptr == last && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Removes the temporary files of path that processes no longer running
// left beside it.
void RemoveLeftovers(const std::string& path)
{
    const std::string folder = FolderOf(path);
    const std::string file = NameOf(path);
    DIR* const entries = ::opendir(folder.c_str());
    // A folder that cannot be listed keeps its leftovers; this cleanup never fails the save.
    if (!entries)
        return;
    while (const dirent* entry = ::readdir(entries)) {
        if (LeftBehind(entry->d_name, file))
            ::unlink((folder + "/" + entry->d_name).c_str());
    }
    ::closedir(entries);
}

// Creates a fresh file beside path, with the permissions a new file gets.
int CreateTemporary(const std::string& path, std::string& temporary)
{
    // count is shared by all threads, so names differ within the process. O_EXCL makes a clash
    // with an existing file retry with the next number.
    static std::atomic<unsigned> count{0};
    for (;;) {
        temporary = path + "." + std::to_string(::getpid()) + "-" + std::to_string(++count)
                  + std::string(TemporaryEnding);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Any error other than EEXIST returns -1 with errno left for the caller.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
}

// Gives the file fd the permission bits mode; only a change is asked for,
// as some disks (vfat) refuse most. 0, or the errno of the failure.
int GiveMode(int fd, mode_t mode)
{
    struct stat made {};
    if (::fstat(fd, &made) != 0)
        return errno;
    return (made.st_mode & 07777) == mode || ::fchmod(fd, mode) == 0 ? 0 : errno;
}

} // namespace

// The put area over the temporary file's descriptor; keeps the error of the
// first write that failed and writes nothing after it.
class WholeFile::Buffer : public std::streambuf {
public:
    // The put area covers the whole vector, so overflow runs only once all BufferSize bytes are
    // filled.
    Buffer() : bytes(BufferSize) { setp(bytes.data(), bytes.data() + bytes.size()); }

    int fd = -1;
    int failure = 0;

    bool Drain()
    {
        const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
        // The put area is reset before writing, so after a failure the stream keeps accepting
        // bytes that are simply dropped.
        setp(bytes.data(), bytes.data() + bytes.size());
        if (failure != 0)
            return false;
        // Draining with no descriptor, as after Discard, counts as EBADF.
        if (fd < 0)
            failure = EBADF;
        else
            failure = WriteAll(fd, std::string_view(bytes.data(), size));
        return failure == 0;
    }

protected:
    int_type overflow(int_type c) override
    {
        if (!Drain())
            return traits_type::eof();
        // The character that overflowed goes into the emptied buffer; eof only drains.
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        // not_eof gives a non-eof value even for eof, which tells the stream the call succeeded.
        return traits_type::not_eof(c);
    }
    int sync() override { return Drain() ? 0 : -1; }

private:
    std::vector<char> bytes;
};

WholeFile::WholeFile(std::string path)
    : path(std::move(path)), buffer(std::make_unique<Buffer>()), stream(std::make_unique<std::ostream>(buffer.get()))
{
    // The classic locale keeps numbers written through the stream free of the user's grouping and
    // decimal marks.
    stream->imbue(std::locale::classic());
}

WholeFile::~WholeFile()
{
    // A file never committed leaves nothing behind: the descriptor is closed and the temporary
    // unlinked.
    Discard();
}

bool WholeFile::Open()
{
    if (const int failure = LinkTarget(path, target))
        return Fail(failure);
    // Leftovers are removed beside the resolved target, where this save's temporary goes too.
    RemoveLeftovers(target);
    struct stat old {};
    // existed decides whether the new file takes the old permission bits, and later which
    // power-cut warning is given.
    outcome.existed = ::stat(target.c_str(), &old) == 0;
    buffer->fd = CreateTemporary(target, temporary);
    if (buffer->fd < 0) {
        // temporary holds the last name tried; it is cleared so that Discard does not unlink a
        // file this call never made.
        temporary.clear();
        return Fail(errno);
    }
    // A new target keeps the mode open gave it from 0666 and the umask.
    if (const int failure = outcome.existed ? GiveMode(buffer->fd, old.st_mode & 07777) : 0) {
        Discard();
        return Fail(failure);
    }
    return true;
}

std::ostream& WholeFile::Stream()
{
    return *stream;
}

bool WholeFile::Good()
{
    if (buffer->failure != 0)
        return Fail(buffer->failure);
    // Any earlier error in outcome makes this false, even one that left the descriptor open.
    return buffer->fd >= 0 && outcome.error.empty();
}

bool WholeFile::Flush()
{
    if (buffer->Drain())
        return true;
    const int failure = buffer->failure;
    Discard();
    return Fail(failure);
}

bool WholeFile::Commit()
{
    if (!Flush())
        return false;
    // The data reaches the disk before the rename, so the target name is never switched to content
    // that a power cut could lose.
    if (::fsync(buffer->fd) != 0) {
        const int failure = errno;
        Discard();
        return Fail(failure);
    }
    // The descriptor is taken out of buffer first, so Discard after a failed close or rename does
    // not close it again.
    const int fd = std::exchange(buffer->fd, -1);
    if (::close(fd) != 0 || std::rename(temporary.c_str(), target.c_str()) != 0) {
        const int failure = errno;
        Discard();
        return Fail(failure);
    }
    // After the rename the temporary name is gone, so Discard has nothing to unlink.
    temporary.clear();
    const int failure = SyncFolder(FolderOf(target));
    // A failed folder sync still leaves the file renamed: folderNotSynced marks that case while
    // the call returns false with the error.
    outcome.folderNotSynced = failure != 0;
    return failure == 0 || Fail(failure);
}

void WholeFile::Discard()
{
    if (buffer->fd >= 0)
        ::close(std::exchange(buffer->fd, -1));
    if (!temporary.empty())
        ::unlink(std::exchange(temporary, std::string()).c_str());
}

bool WholeFile::Fail(int number)
{
    // Only the first error is kept; a zero errno is recorded as EIO.
    if (outcome.error.empty())
        outcome.error = SystemText(number != 0 ? number : EIO);
    return false;
}

WholeFile::Outcome WholeFile::Save(const std::string& path, std::string_view bytes)
{
    WholeFile file(path);
    // Commit reports a write that failed.
    if (file.Open()) {
        file.Stream().write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        file.Commit();
    }
    return file.Result();
}

std::string WholeFile::FolderNotSyncedText(const std::string& path, const Outcome& outcome)
{
    return FolderNotSyncedText({{path, outcome}});
}

std::string WholeFile::FolderNotSyncedText(const std::vector<FileOutcome>& files)
{
    if (files.empty())
        return {};
    const bool one = files.size() == 1;
    // One file is named on the first line, while several are listed after a heading; the error
    // shown is always the first file's.
    std::string text = one ? "Saved to file: " + files.front().path : "Saved to files:";
    for (std::size_t i = one ? 1 : 0; i < files.size(); ++i)
        text += "\n" + files[i].path;
    text += std::string(one ? "\nIts" : "\nTheir") + " folder could not be synced: " + files.front().outcome.error;
    const auto existed
        = std::count_if(files.begin(), files.end(), [](const FileOutcome& file) { return file.outcome.existed; });
    // A power cut may undo the rename: a new file goes, an older one comes back.
    if (existed == 0)
        return text + (one ? "\nA power cut may lose the file." : "\nA power cut may lose the files.");
    if (static_cast<std::size_t>(existed) == files.size())
        return text + (one ? "\nA power cut may bring back the file saved before."
                           : "\nA power cut may bring back the files saved before.");
    return text + "\nA power cut may lose the files that are new and bring back the others saved before.";
}

bool WholeFile::MakeFolders(const std::string& folder, std::string& error)
{
    struct stat status {};
    // An empty path, or any entry that already exists, counts as done.
    if (folder.empty() || ::stat(folder.c_str(), &status) == 0)
        return true;
    std::string trimmed = folder;
    // Trailing slashes are dropped so that FolderOf gives the real parent; "/" itself is kept.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::string parent = FolderOf(trimmed);
    // Parents are made first by recursion, which stops where FolderOf returns its input unchanged.
    if (parent != trimmed && !MakeFolders(parent, error))
        return false;
    // EEXIST counts as made, e.g. when another process created the folder meanwhile. Each folder
    // that mkdir makes, or finds existing, is then synced into its parent so the entry lasts
    // through a power cut.
    const int failure = ::mkdir(trimmed.c_str(), 0777) != 0 && errno != EEXIST ? errno : SyncFolder(parent);
    if (failure != 0) {
        error = SystemText(failure);
        return false;
    }
    return true;
}

bool WholeFile::IsTemporary(std::string_view name)
{
    // The name must be longer than ".tmp", so ".tmp" alone is not a temporary.
    return name.size() > TemporaryEnding.size()
        && name.compare(name.size() - TemporaryEnding.size(), TemporaryEnding.size(), TemporaryEnding) == 0;
}
