#include "WholeFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <locale>
#include <streambuf>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t BufferSize = 1 << 20;
constexpr std::string_view TemporaryEnding = ".tmp";

std::string SystemText(int number)
{
    char text[256];
    // The GNU form returns the text, in text or elsewhere.
    return ::strerror_r(number, text, sizeof text);
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates a fresh file beside path, with the permissions a new file gets.
int CreateTemporary(const std::string& path, std::string& temporary)
{
    static std::atomic<unsigned> count{0};
    for (;;) {
        temporary = path + "." + std::to_string(::getpid()) + "-" + std::to_string(++count)
                  + std::string(TemporaryEnding);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
}

bool SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    const int failure = errno;
    ::close(fd);
    errno = failure;
    return synced;
}

bool WriteAll(int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

// The put area over the temporary file's descriptor; keeps the error of the
// first write that failed and writes nothing after it.
class WholeFile::Buffer : public std::streambuf {
public:
    Buffer() : bytes(BufferSize) { setp(bytes.data(), bytes.data() + bytes.size()); }

    int fd = -1;
    int failure = 0;

    bool Drain()
    {
        const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
        setp(bytes.data(), bytes.data() + bytes.size());
        if (failure != 0)
            return false;
        if (fd < 0)
            failure = EBADF;
        else if (!WriteAll(fd, bytes.data(), size))
            failure = errno;
        return failure == 0;
    }

protected:
    int_type overflow(int_type c) override
    {
        if (!Drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return Drain() ? 0 : -1; }

private:
    std::vector<char> bytes;
};

WholeFile::WholeFile(std::string path)
    : path(std::move(path)), buffer(std::make_unique<Buffer>()), stream(std::make_unique<std::ostream>(buffer.get()))
{
    stream->imbue(std::locale::classic());
}

WholeFile::~WholeFile()
{
    Discard();
}

bool WholeFile::Open()
{
    buffer->fd = CreateTemporary(path, temporary);
    if (buffer->fd >= 0)
        return true;
    temporary.clear();
    return Fail(errno);
}

std::ostream& WholeFile::Stream()
{
    return *stream;
}

bool WholeFile::Good()
{
    if (buffer->failure != 0)
        return Fail(buffer->failure);
    return buffer->fd >= 0 && error.empty();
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
    if (::fsync(buffer->fd) != 0) {
        const int failure = errno;
        Discard();
        return Fail(failure);
    }
    const int fd = std::exchange(buffer->fd, -1);
    if (::close(fd) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int failure = errno;
        Discard();
        return Fail(failure);
    }
    temporary.clear();
    return SyncFolder(FolderOf(path)) || Fail(errno);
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
    if (error.empty())
        error = SystemText(number != 0 ? number : EIO);
    return false;
}

bool WholeFile::Save(const std::string& path, std::string_view bytes, std::string& error)
{
    WholeFile file(path);
    // Commit reports a write that failed.
    const bool saved
        = file.Open() && (file.Stream().write(bytes.data(), static_cast<std::streamsize>(bytes.size())), file.Commit());
    error = file.Error();
    return saved;
}

bool WholeFile::MakeFolders(const std::string& folder, std::string& error)
{
    struct stat status {};
    if (folder.empty() || ::stat(folder.c_str(), &status) == 0)
        return true;
    std::string trimmed = folder;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::string parent = FolderOf(trimmed);
    if (parent != trimmed && !MakeFolders(parent, error))
        return false;
    if ((::mkdir(trimmed.c_str(), 0777) != 0 && errno != EEXIST) || !SyncFolder(parent)) {
        error = SystemText(errno);
        return false;
    }
    return true;
}

bool WholeFile::IsTemporary(std::string_view name)
{
    return name.size() > TemporaryEnding.size()
        && name.compare(name.size() - TemporaryEnding.size(), TemporaryEnding.size(), TemporaryEnding) == 0;
}
