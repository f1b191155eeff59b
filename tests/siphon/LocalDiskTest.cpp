#include "LocalDisk.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A copy is given the remote permissions before it is synced: one without a
// write bit is synced all the same, by its owner too (not only by root).
TEST(LocalDiskTest, ACopyWithoutWriteBitsIsSyncedFileByFile)
{
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    ASSERT_EQ(::chmod(folder.path.c_str(), 0777), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::getuid() == 0 && ::setuid(65534) != 0)
            ::_exit(2);
        folder.Write("read-only.qgx", "bytes");
        if (::chmod(folder.File("read-only.qgx").c_str(), 0444) != 0)
            ::_exit(2);
        siphon::LocalDisk disk(folder.path, true);
        disk.Add(folder.File("read-only.qgx"));
        const std::vector<std::string> failures = disk.Sync();
        ::_exit(failures == std::vector<std::string>{""} ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
