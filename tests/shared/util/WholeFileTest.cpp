/*
 * Tests WholeFile's saves on a disk whose power can be cut, checking that a save leaves either the
 * old bytes or the new ones and no temporary file beside them. The table-driven test writes an old
 * file, arms at most one fault on a fresh disk, saves again, cuts the power, and then compares
 * what survived with the outcome's Saved(), error, folderNotSynced and existed. Other tests cover
 * an opened WholeFile dropped before saving, MakeFolders, how permission bits and symbolic links
 * are kept, the text shown when only the folder sync failed, and the removal of temporaries left
 * by processes that have ended.
 */
#include "WholeFile.h"

#include "PowerCutDisk.h"
#include "TempFolder.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// The names in a folder.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    // directory_iterator skips "." and ".." and gives no order, so callers compare counts or sort
    // the result first.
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
        // The probe disk is scoped so it is gone before the loop mounts one fresh disk per case,
        // and no fault or cut carries over between cases.
        PowerCutDisk probe;
        SKIP_WITHOUT_POWER_CUT_DISK(probe);
    }
    // 3 << 20 is 3,145,728 bytes, which the table uses as content larger than the buffer, so the
    // save and the full-disk fault span more than one write.
    const std::string big(3 << 20, 'b');
    struct Case {
        const char* what;
        const char* name;
        std::string old;  // empty: no file before
        std::string bytes;
        // Arms one failure on the disk just before the second save; an empty function means no
        // fault, and the member-function pointers in the table take the disk as their argument.
        std::function<bool(const PowerCutDisk&)> fault;
        // Expected result of the second save, and the choice of which bytes must survive the cut:
        // the new bytes when true, the old ones otherwise.
        bool saved;
        // Expected error text in the system's wording, empty when the save succeeds.
        std::string error;
        // Only the folder's sync failed: the new file is in place until the cut.
        bool folderNotSynced = false;
    };
    // The missing-folder case has no old file, so nothing exists before or after and the disk ends
    // with no entries. The two folder-sync cases differ only in whether an old file existed, which
    // decides whether the cut brings back the old bytes or removes the name.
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
        {"a failed sync of the folder", "folder.txt", "old bytes", "new bytes", &PowerCutDisk::FailNextFolderFsync,
         false, "Input/output error", true},
        // The cut takes the new file's name away.
        {"a failed sync of the folder of a new file", "new-folder.txt", "", "new bytes",
         &PowerCutDisk::FailNextFolderFsync, false, "Input/output error", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PowerCutDisk disk;
        ASSERT_TRUE(disk.Mounted());
        const std::string path = disk.Path() + "/" + c.name;
        // The first save creates the file that the second one replaces. It runs before the fault
        // is armed, so only the second save meets the fault.
        if (!c.old.empty()) {
            ASSERT_TRUE(WholeFile::Save(path, c.old).Saved());
        }
        if (c.fault) {
            // Asserted because a fault that could not be armed would make the expected error
            // meaningless.
            ASSERT_TRUE(c.fault(disk));
        }
        const WholeFile::Outcome outcome = WholeFile::Save(path, c.bytes);
        EXPECT_EQ(outcome.Saved(), c.saved);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.folderNotSynced, c.folderNotSynced);
        // existed tells whether a file was at the path before the second save, whether or not that
        // save succeeded.
        EXPECT_EQ(outcome.existed, !c.old.empty());
        // When only the folder sync failed, the new file has already taken the name, so the path
        // reads the new bytes until the cut reverts it.
        if (c.folderNotSynced) {
            EXPECT_EQ(ReadAll(path), c.bytes) << "in place before the cut";
        }
        ASSERT_TRUE(disk.Cut());
        // For example, the failed-fsync case expects "old bytes" after the cut, and the new-file
        // folder-sync case expects "", so a path that no longer exists must read as empty here.
        const std::string kept = c.saved ? c.bytes : c.old;
        EXPECT_EQ(ReadAll(path), kept);
        EXPECT_EQ(std::filesystem::exists(path), c.saved || !c.old.empty());
        // One entry is expected when a file should exist and none otherwise, so a temporary left
        // behind by, say, the full-disk save raises the count and fails the check.
        EXPECT_EQ(Names(disk.Path()).size(), c.saved || !c.old.empty() ? 1u : 0u) << "no temporary file stays";
    }
}

TEST(WholeFile, ADiscardedFileLeavesTheOldOneAndNoTemporary)
{
    PowerCutDisk disk;
    SKIP_WITHOUT_POWER_CUT_DISK(disk);
    const std::string path = disk.Path() + "/kept.txt";
    ASSERT_TRUE(WholeFile::Save(path, "old").Saved());
    {
        // The opened WholeFile writes to a temporary file beside the target, and leaving this
        // scope without saving must remove that temporary.
        WholeFile file(path);
        ASSERT_TRUE(file.Open());
        file.Stream() << "half of it";
        // Flush puts the written bytes into the temporary, so it exists on disk next to kept.txt
        // and the folder holds exactly two names.
        ASSERT_TRUE(file.Flush());
        EXPECT_EQ(Names(disk.Path()).size(), 2u);
        // Directory order is unspecified, so the temporary is whichever of the two names is not
        // kept.txt.
        EXPECT_TRUE(WholeFile::IsTemporary(Names(disk.Path())[0] == "kept.txt" ? Names(disk.Path())[1]
                                                                                : Names(disk.Path())[0]));
    }
    // The unsaved file's destruction removed its temporary and left the old contents untouched.
    EXPECT_EQ(Names(disk.Path()), std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(ReadAll(path), "old");
}

TEST(WholeFile, NewFoldersAreKeptByACut)
{
    PowerCutDisk disk;
    SKIP_WITHOUT_POWER_CUT_DISK(disk);
    // The trailing slash must be accepted, and the later paths are built by appending names
    // directly to it.
    const std::string folder = disk.Path() + "/a/b/";
    std::string error;
    ASSERT_TRUE(WholeFile::MakeFolders(folder, error)) << error;
    // A second call on folders that already exist must succeed rather than report them as
    // existing.
    ASSERT_TRUE(WholeFile::MakeFolders(folder, error)) << "an existing folder is fine";
    ASSERT_TRUE(WholeFile::Save(folder + "f", "bytes").Saved());
    // Reading the file after the cut shows that both new folder entries and the file were made
    // durable.
    ASSERT_TRUE(disk.Cut());
    EXPECT_EQ(ReadAll(folder + "f"), "bytes");
    // "f" is a regular file, so a folder cannot be created under it and the error is the
    // not-a-directory text.
    EXPECT_FALSE(WholeFile::MakeFolders(folder + "f/c", error));
    EXPECT_EQ(error, "Not a directory");
}

// What the user set on the file stays: its permission bits, and a link stays
// a link to the file, which is written whole.
TEST(WholeFile, ASaveKeepsTheModeAndWritesThroughALink)
{
    TempFolder folder;
    // A fixed umask of 022 makes the mode of newly created files predictable, 0666 & ~022 = 0644;
    // the old mask is restored after the cases.
    const mode_t mask = ::umask(022);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name, what it points at
        std::string saved;                                       // the name the save is given
        std::string target;                                      // the file written
        // 0 means no target file exists before the save, so modeAfter then comes from the umask
        // instead of from the old file.
        mode_t mode;                                             // the target's before, 0: none
        mode_t modeAfter;
    };
    const std::vector<Case> cases = {
        {"a file of mode 0640", {}, "plain", "plain", 0640, 0640},
        {"a read-only file", {}, "readonly", "readonly", 0444, 0444},
        {"a new file", {}, "new", "new", 0, 0644},
        {"a relative link", {{"link", "sub/linked"}}, "link", "sub/linked", 0640, 0640},
        {"a link to a link", {{"outer", "inner"}, {"inner", "sub/deep"}}, "outer", "sub/deep", 0600, 0600},
        {"a link to no file yet", {{"dangling", "sub/later"}}, "dangling", "sub/later", 0, 0644},
    };
    // Link texts are relative to the link's own folder, so "sub/linked" names a file under this
    // folder's sub.
    std::filesystem::create_directory(folder.File("sub"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The links are made per case with distinct names, so links from earlier cases stay in
        // place without clashing.
        for (const auto& [name, to] : c.links)
            ASSERT_EQ(::symlink(to.c_str(), folder.File(name).c_str()), 0);
        // The old target is written first and chmod-ed afterwards, so its mode is exact and not
        // reduced by the umask.
        if (c.mode != 0) {
            WriteAll(folder.File(c.target), "old");
            ASSERT_EQ(::chmod(folder.File(c.target).c_str(), c.mode), 0);
        }
        const WholeFile::Outcome outcome = WholeFile::Save(folder.File(c.saved), "new bytes");
        EXPECT_TRUE(outcome.Saved()) << outcome.error;
        // existed describes the final file the links lead to, so the dangling link reports false
        // although the link itself exists.
        EXPECT_EQ(outcome.existed, c.mode != 0) << "told of the file the links lead to";
        EXPECT_EQ(ReadAll(folder.File(c.target)), "new bytes");
        struct stat status {};
        ASSERT_EQ(::stat(folder.File(c.target).c_str(), &status), 0);
        // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the
        // file-type bits from st_mode.
        EXPECT_EQ(status.st_mode & 07777, c.modeAfter);
        for (const auto& [name, to] : c.links) {
            // lstat does not follow links, so this shows the save replaced the target behind the
            // chain and left each link as a link.
            ASSERT_EQ(::lstat(folder.File(name).c_str(), &status), 0);
            EXPECT_TRUE(S_ISLNK(status.st_mode)) << name << " stays a link";
        }
    }
    ::umask(mask);
    // The walk is recursive, so a temporary left in sub by a save through a link would be found
    // too.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path))
        EXPECT_FALSE(WholeFile::IsTemporary(entry.path().filename().string())) << entry.path();
    // A link to itself cannot be resolved, and the save reports the too-many-links error in its
    // text.
    ASSERT_EQ(::symlink("loop", folder.File("loop").c_str()), 0);
    EXPECT_EQ(WholeFile::Save(folder.File("loop"), "x").error, "Too many levels of symbolic links");
}

// What the user is told of files in place whose folder could not be synced:
// a cut may bring back a file saved before, or lose a file that is new.
TEST(WholeFile, AFolderNotSyncedSaysWhatACutMayDo)
{
    // Builds the outcome of a save whose folder sync alone failed; existed chooses between the
    // "bring back" and "lose" wording.
    const auto saved = [](const std::string& path, bool existed) {
        WholeFile::Outcome outcome;
        outcome.error = "Input/output error";
        outcome.folderNotSynced = true;
        outcome.existed = existed;
        return WholeFile::FileOutcome{path, outcome};
    };
    // Every expected message shares this middle; the cases differ in the "Its"/"Their" opening and
    // in the ending.
    const std::string unsynced = "folder could not be synced: Input/output error\nA power cut may ";
    struct Case {
        const char* what;
        std::vector<WholeFile::FileOutcome> files;
        std::string text;
    };
    // The wording follows the number of files, and a mix of new and existing files gets one
    // combined sentence naming both effects.
    const std::vector<Case> cases = {
        {"over a file", {saved("/d/a", true)},
         "Saved to file: /d/a\nIts " + unsynced + "bring back the file saved before."},
        {"a new file", {saved("/d/a", false)}, "Saved to file: /d/a\nIts " + unsynced + "lose the file."},
        {"over files", {saved("/d/a", true), saved("/d/b", true)},
         "Saved to files:\n/d/a\n/d/b\nTheir " + unsynced + "bring back the files saved before."},
        {"new files", {saved("/d/a", false), saved("/d/b", false)},
         "Saved to files:\n/d/a\n/d/b\nTheir " + unsynced + "lose the files."},
        {"new files and files over others", {saved("/d/a", false), saved("/d/b", true), saved("/d/c", false)},
         "Saved to files:\n/d/a\n/d/b\n/d/c\nTheir " + unsynced
             + "lose the files that are new and bring back the others saved before."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WholeFile::FolderNotSyncedText(c.files), c.text);
        // For a single file, the path-and-outcome overload must give the same text as the list
        // form.
        if (c.files.size() == 1) {
            EXPECT_EQ(WholeFile::FolderNotSyncedText(c.files[0].path, c.files[0].outcome), c.text);
        }
    }
}

// A temporary file of a process that has ended is removed at the next save
// of its file; those of running processes and of other files stay.
TEST(WholeFile, ASaveRemovesTheTemporaryFilesOfEndedProcesses)
{
    TempFolder folder;
    // A child that exits at once gives a process id whose owner has ended.
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    // Waiting reaps the child, so the id no longer names a live or zombie process.
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string gone = std::to_string(ended);
    // The test's parent process is still running, so its id stands for a temporary whose owner is
    // alive.
    const std::string running = std::to_string(::getppid());
    const std::vector<std::string> kept = {
        "f.txt." + running + "-1.tmp",     // a running process's
        "g.txt." + gone + "-1.tmp",        // another file's
        "f.txt.x" + gone + "-1.tmp",       // not one of the names
        "f.txt." + gone + "-1-2.tmp",      // nor this
        "f.txt." + gone + ".tmp",          // nor this
    };
    // This one matches exactly, for f.txt, with the ended process's id, so the save of f.txt
    // removes it.
    const std::string leftover = "f.txt." + gone + "-3.tmp";
    for (const std::string& name : kept)
        WriteAll(folder.File(name), "kept");
    WriteAll(folder.File(leftover), "left over");
    ASSERT_TRUE(WholeFile::Save(folder.File("f.txt"), "bytes").Saved());
    std::vector<std::string> names = Names(folder.path);
    // Both lists are sorted because directory order is unspecified.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = kept;
    expected.push_back("f.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}
