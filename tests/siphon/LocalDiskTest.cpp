#include "LocalDisk.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// A copy is given the remote permissions before it is synced: one without a
// write or read bit is synced all the same, by its owner too (not only by
// root), and keeps its permissions.
TEST(LocalDiskTest, ACopyWithoutWriteOrReadBitsIsSyncedFileByFile)
{
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    ASSERT_EQ(::chmod(folder.path.c_str(), 0777), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::getuid() == 0 && ::setuid(65534) != 0)
            ::_exit(2);
        for (const mode_t mode : {0444, 0200, 0000}) {
            const std::string file = folder.File("copy" + std::to_string(mode) + ".qgx");
            folder.Write("copy" + std::to_string(mode) + ".qgx", "bytes");
            if (::chmod(file.c_str(), mode) != 0)
                ::_exit(2);
            siphon::LocalDisk disk(folder.path, true);
            disk.Add(file);
            struct stat status {};
            if (disk.Sync() != std::vector<std::string>{""} || ::stat(file.c_str(), &status) != 0
                || (status.st_mode & 07777) != mode)
                ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A disk that does not end a sync (here a FIFO, whose open waits for a
// writer) is waited for no longer than the bound, and not again.
TEST(LocalDiskTest, ASyncTheDiskDoesNotEndIsNamedOnceTheBoundHasPassed)
{
    TempFolder folder;
    const std::string hung = folder.File("hung.qgx");
    ASSERT_EQ(::mkfifo(hung.c_str(), 0600), 0);
    folder.Write("whole.qgx", "bytes");
    const std::string notSynced = ": the disk did not finish a sync within 1 s";
    {
        siphon::LocalDisk disk(folder.path, true, std::chrono::milliseconds(100));
        disk.Add(hung);
        EXPECT_EQ(disk.Sync(), std::vector<std::string>{"Could not sync " + hung + notSynced});
        disk.Add(folder.File("whole.qgx"));
        EXPECT_EQ(disk.Sync(), std::vector<std::string>{"Could not sync " + folder.File("whole.qgx") + notSynced});
    }
    // Lets the sync left behind end.
    const int writer = ::open(hung.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0)
        ::close(writer);
}

} // namespace
