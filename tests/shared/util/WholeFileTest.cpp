#include "WholeFile.h"

#include "PowerCutDisk.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// The names in a folder.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

} // namespace

// Each save on the power-cut disk, then the cut: the file holds the old bytes
// or the new ones, and no temporary file is left beside it.
TEST(WholeFile, ACutLeavesTheOldFileOrTheNewOneWhole)
{
    {
        PowerCutDisk probe;
        SKIP_WITHOUT_POWER_CUT_DISK(probe);
    }
    const std::string big(3 << 20, 'b');
    struct Case {
        const char* what;
        const char* name;
        std::string old;  // empty: no file before
        std::string bytes;
        std::function<bool(const PowerCutDisk&)> fault;
        bool saved;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a new file", "new.txt", "", "new bytes", {}, true, ""},
        {"over an older one", "over.txt", "old bytes", "new bytes", {}, true, ""},
        {"larger than the buffer", "big.txt", "old bytes", big, {}, true, ""},
        {"an empty file over an older one", "empty.txt", "old bytes", "", {}, true, ""},
        {"a failed fsync", "sync.txt", "old bytes", "new bytes", &PowerCutDisk::FailNextFsync, false,
         "Input/output error"},
        {"a full disk", "full.txt", "old bytes", big, &PowerCutDisk::FailNextWrite, false,
         "No space left on device"},
        {"a missing folder", "none/file.txt", "", "new bytes", {}, false, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PowerCutDisk disk;
        ASSERT_TRUE(disk.Mounted());
        const std::string path = disk.Path() + "/" + c.name;
        if (!c.old.empty()) {
            std::string error;
            ASSERT_TRUE(WholeFile::Save(path, c.old, error)) << error;
        }
        if (c.fault) {
            ASSERT_TRUE(c.fault(disk));
        }
        std::string error;
        EXPECT_EQ(WholeFile::Save(path, c.bytes, error), c.saved);
        EXPECT_EQ(error, c.error);
        ASSERT_TRUE(disk.Cut());
        const std::string kept = c.saved ? c.bytes : c.old;
        EXPECT_EQ(ReadAll(path), kept);
        EXPECT_EQ(std::filesystem::exists(path), c.saved || !c.old.empty());
        EXPECT_EQ(Names(disk.Path()).size(), c.saved || !c.old.empty() ? 1u : 0u) << "no temporary file stays";
    }
}

TEST(WholeFile, ADiscardedFileLeavesTheOldOneAndNoTemporary)
{
    PowerCutDisk disk;
    SKIP_WITHOUT_POWER_CUT_DISK(disk);
    const std::string path = disk.Path() + "/kept.txt";
    std::string error;
    ASSERT_TRUE(WholeFile::Save(path, "old", error));
    {
        WholeFile file(path);
        ASSERT_TRUE(file.Open());
        file.Stream() << "half of it";
        ASSERT_TRUE(file.Flush());
        EXPECT_EQ(Names(disk.Path()).size(), 2u);
        EXPECT_TRUE(WholeFile::IsTemporary(Names(disk.Path())[0] == "kept.txt" ? Names(disk.Path())[1]
                                                                                : Names(disk.Path())[0]));
    }
    EXPECT_EQ(Names(disk.Path()), std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(ReadAll(path), "old");
}

TEST(WholeFile, NewFoldersAreKeptByACut)
{
    PowerCutDisk disk;
    SKIP_WITHOUT_POWER_CUT_DISK(disk);
    const std::string folder = disk.Path() + "/a/b/";
    std::string error;
    ASSERT_TRUE(WholeFile::MakeFolders(folder, error)) << error;
    ASSERT_TRUE(WholeFile::MakeFolders(folder, error)) << "an existing folder is fine";
    ASSERT_TRUE(WholeFile::Save(folder + "f", "bytes", error)) << error;
    ASSERT_TRUE(disk.Cut());
    EXPECT_EQ(ReadAll(folder + "f"), "bytes");
    EXPECT_FALSE(WholeFile::MakeFolders(folder + "f/c", error));
    EXPECT_EQ(error, "Not a directory");
}
