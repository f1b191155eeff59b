#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace siphon {

// A local file opened without following a link, closed with this.
class LocalFile {
public:
    LocalFile(const std::string& path, int flags) : fd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600)) {}
    ~LocalFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;

    // Hands the first length bytes of the file at path to sink, block by
    // block; false when the file does not read or is shorter.
    template <typename Sink>
    static bool Read(const std::string& path, std::uint64_t length, Sink sink)
    {
        const LocalFile in(path, O_RDONLY);
        if (in.fd < 0)
            return false;
        std::vector<char> block(Block);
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

    const int fd;

private:
    static constexpr std::size_t Block = 256 * 1024;
};

} // namespace siphon
