#pragma once

#include "TempFolder.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

// A tmpfs of a few kilobytes mounted on a folder, to be filled up: a disk
// that runs full under a writer. Only root can mount one; Mounted() is false
// otherwise and the test is skipped.
class SmallTmpfs {
public:
    // Mounts on mountPoint, an existing folder, or on a fresh one when empty.
    explicit SmallTmpfs(std::size_t bytes, std::string mountPoint = {})
        : path(mountPoint.empty() ? folder.path : std::move(mountPoint))
    {
        const std::string options = "size=" + std::to_string(bytes);
        mounted = ::geteuid() == 0 && !path.empty()
               && ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallTmpfs()
    {
        if (mounted)
            ::umount2(path.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool Mounted() const { return mounted; }
    std::string File(const std::string& name) const { return path + "/" + name; }

    // Takes every free byte with the file name; removing it frees them again.
    void Fill(const std::string& name) const
    {
        const int fd = ::open(File(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        const std::string block(4096, '#');
        for (std::size_t left = block.size(); left > 0;) {
            const ssize_t written = ::write(fd, block.data(), left);
            if (written <= 0)
                left /= 2;
        }
        ::close(fd);
    }
    void Free(const std::string& name) const { ::unlink(File(name).c_str()); }

private:
    TempFolder folder;
    std::string path;
    bool mounted = false;
};

#define SKIP_WITHOUT_SMALL_TMPFS(fs)                                                                   \
    if (!(fs).Mounted())                                                                               \
    GTEST_SKIP() << "needs root to mount a small tmpfs that fills"
