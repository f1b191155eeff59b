#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

// Marks a file or a folder append-only for as long as it lives: the file can
// be appended to but not cut back, the folder takes new files but lets none
// be removed. Only root can mark one; Marked() is false otherwise.
class AppendOnly {
public:
    explicit AppendOnly(std::string path) : path(std::move(path)) { marked = ::geteuid() == 0 && Mark(true); }
    ~AppendOnly()
    {
        if (marked)
            Mark(false);
    }
    AppendOnly(const AppendOnly&) = delete;
    AppendOnly& operator=(const AppendOnly&) = delete;

    bool Marked() const { return marked; }

private:
    bool Mark(bool on) const
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }

    std::string path;
    bool marked = false;
};
