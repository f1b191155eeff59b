#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace siphon {

// The local file a download writes: created anew (owner only until it is
// complete), or an existing one cut to the bytes it keeps; written in order;
// then given the remote file's time and permissions, less the umask, and
// closed. Every failure throws RemoteSession::Error naming the file.
class LocalTarget {
public:
    LocalTarget(const std::string& path, bool existing, std::uint64_t keep);
    ~LocalTarget();
    LocalTarget(const LocalTarget&) = delete;
    LocalTarget& operator=(const LocalTarget&) = delete;

    // The bytes in the file.
    std::uint64_t Size() const { return size; }
    void Append(const char* bytes, std::size_t length);
    // Stamps the file, syncs it when asked and closes it.
    void Close(std::int64_t modified, std::uint32_t permissions, bool sync);

private:
    [[noreturn]] void Failure(const std::string& what) const;

    // How many new bytes the disk is asked to start writing at once.
    static constexpr std::uint64_t WriteBackEvery = 1 << 20;

    const std::string path;
    int fd = -1;
    std::uint64_t size = 0;
    // The bytes the disk was asked to start writing.
    std::uint64_t writtenBack = 0;
};

} // namespace siphon
