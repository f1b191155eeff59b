#pragma once

#include "TempFolder.h"

#include <QProcess>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

// The tests' power-cut disk (power-cut-disk, a FUSE file system that loses
// what was not synced) mounted on a fresh folder for one test and unmounted
// with it. Needs root and /dev/fuse; Mounted() is false otherwise.
class PowerCutDisk {
public:
    PowerCutDisk()
    {
        if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0)
            return;
        disk.setProcessChannelMode(QProcess::ForwardedChannels);
        disk.start(KV_BINARY_DIR "/bin/power-cut-disk", {QString::fromStdString(folder.path)});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!Fuse() && disk.state() != QProcess::NotRunning && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        mounted = Fuse();
    }
    ~PowerCutDisk()
    {
        if (mounted)
            ReleaseFsync();
        if (mounted && QProcess::execute("fusermount3", {"-u", QString::fromStdString(folder.path)}) != 0)
            ::umount2(folder.path.c_str(), MNT_DETACH);
        if (!disk.waitForFinished(10000))
            disk.kill();
        disk.waitForFinished(10000);
    }
    PowerCutDisk(const PowerCutDisk&) = delete;
    PowerCutDisk& operator=(const PowerCutDisk&) = delete;

    bool Mounted() const { return mounted; }
    const std::string& Path() const { return folder.path; }

    // The power goes: every byte and entry not synced is lost.
    bool Cut() const { return Tell("cut"); }
    // The next fsync of a file fails with EIO and loses its bytes not synced.
    bool FailNextFsync() const { return Tell("fail-fsync"); }
    // The next fsync of a folder with entries not yet synced fails with EIO.
    bool FailNextFolderFsync() const { return Tell("fail-folder-fsync"); }
    // The next fsync of a folder with entries not yet synced kills the
    // process asking, before the entries are synced.
    bool KillAtNextFolderFsync() const { return Tell("kill-at-folder-fsync"); }
    // The next write to a file fails with ENOSPC, once.
    bool FailNextWrite() const { return Tell("fail-write"); }
    // Each fsync from now on takes ms longer, while other requests go on.
    bool SlowFsync(int ms) const { return Tell("slow-fsync " + std::to_string(ms)); }
    // From now on no fsync returns, as on a hung mount, until ReleaseFsync.
    bool HangFsync() const { return Tell("hang-fsync"); }
    bool ReleaseFsync() const { return Tell("release-fsync"); }

private:
    bool Fuse() const
    {
        struct statfs status {};
        return ::statfs(folder.path.c_str(), &status) == 0 && status.f_type == FUSE_SUPER_MAGIC;
    }
    bool Tell(const std::string& command) const
    {
        const int fd = ::open((folder.path + "/.power-cut").c_str(), O_WRONLY | O_CLOEXEC);
        const bool told = fd >= 0 && ::write(fd, command.data(), command.size()) == static_cast<ssize_t>(command.size());
        if (fd >= 0)
            ::close(fd);
        return told;
    }

    TempFolder folder;
    QProcess disk;
    bool mounted = false;
};

#define SKIP_WITHOUT_POWER_CUT_DISK(disk)                                                              \
    if (!(disk).Mounted())                                                                             \
    GTEST_SKIP() << "needs root and /dev/fuse to mount the power-cut disk"
