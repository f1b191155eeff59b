#include "FakeSession.h"
#include "FolderMirror.h"
#include "LinkProxy.h"
#include "PowerCutDisk.h"
#include "PrefixProof.h"
#include "RunnerTest.h"
#include "SmallTmpfs.h"
#include "SftpQueue.h"
#include "SshSession.h"
#include "TemporaryNames.h"

#include <sys/syscall.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

// Every syncfs of the test program passes through here; a test makes the
// next ones fail as a disk's write-back error does.
std::atomic<int> failingSyncfs{0};

extern "C" int syncfs(int fd)
{
    if (failingSyncfs > 0) {
        --failingSyncfs;
        errno = EIO;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_syncfs, fd));
}

namespace {

using Tree = std::map<std::string, std::pair<std::string, long long>>;

constexpr long long Listed = 1600000000;

// The regular files below a folder by their path in it, with their bytes
// and time; the mirror's temporary files only with temporary.
Tree Files(const std::string& folder, bool temporary = false)
{
    Tree files;
    if (!std::filesystem::exists(folder))
        return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const bool hidden = siphon::TemporaryNames::IsTemporary(entry.path().filename().string());
        struct stat status {};
        if (entry.is_regular_file() && hidden == temporary && ::stat(entry.path().c_str(), &status) == 0)
            files[entry.path().lexically_relative(folder).string()] = {ReadAll(entry.path().string()),
                                                                       status.st_mtime};
    }
    return files;
}

// Mirrors onto the power-cut disk.
class PowerCutTest : public RunnerTest {
protected:
    void SetUp() override
    {
        RunnerTest::SetUp();
        if (IsSkipped())
            return;
        // Mounted after the instrument's mount namespace was made, which
        // would otherwise hold it after its unmount.
        disk = std::make_unique<PowerCutDisk>();
        SKIP_WITHOUT_POWER_CUT_DISK(*disk);
        local = disk->Path() + "/field data";
        ASSERT_EQ(::mkdir(local.c_str(), 0755), 0);
        const int root = ::open(disk->Path().c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(::fsync(root), 0);
        ::close(root);
    }

    // Files of the instrument's raw folder, count of size bytes and more, and
    // as many in raw/sub.
    void AddFiles(int count, std::size_t size, const std::string& folder = "raw/") const
    {
        for (int i = 0; i < count; ++i)
            instrument->AddFile(folder + "f" + std::to_string(i) + ".qgx",
                                Pattern(size + static_cast<std::size_t>(i) * 7000, static_cast<char>('a' + i % 26)),
                                Listed + i);
    }

    // Every copy under a real name holds the instrument's bytes and time.
    // How many there are.
    int ExpectNoWrongCopy() const
    {
        const Tree remote = Files(instrument->DataPath("raw"));
        const Tree copies = Files(local + "/raw");
        for (const auto& [name, copy] : copies) {
            const auto original = remote.find(name);
            EXPECT_TRUE(original != remote.end() && original->second == copy) << name << " is not the instrument's";
        }
        return static_cast<int>(copies.size());
    }

    void ExpectTreesEqual() const
    {
        EXPECT_EQ(ExpectNoWrongCopy(), static_cast<int>(Files(instrument->DataPath("raw")).size()));
    }

    // The raw folder made and synced: the next sync of a folder with
    // entries not yet synced is the one after the renames into it.
    void MakeSyncedRawFolder() const
    {
        ASSERT_EQ(::mkdir((local + "/raw").c_str(), 0755), 0);
        const int fd = ::open(local.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(::fsync(fd), 0);
        ::close(fd);
    }

    std::unique_ptr<PowerCutDisk> disk;
};

TEST_F(PowerCutTest, ARunThatSaidOkLeavesEveryFileWholeAfterACut)
{
    AddFiles(12, 30000);
    AddFiles(6, 150000, "raw/sub/");
    instrument->AddFile("raw/big.qgx", Pattern(siphon::SftpQueue::SpreadAbove + 100000, 'b'), Listed);
    ASSERT_EQ(Run(), std::make_pair(0, std::string("ok fetched 19 resumed 0 replaced 0\n")));
    ASSERT_TRUE(disk->Cut());
    ExpectTreesEqual();
    EXPECT_TRUE(Files(local + "/raw", true).empty());
}

TEST_F(PowerCutTest, ACutDuringARunLeavesNoWrongBytesUnderARealNameAndTheRerunMirrors)
{
    // The folder's own files are put in place before its sub-folder's come.
    AddFiles(10, 100000);
    AddFiles(30, 200000, "raw/sub/");
    {
        LinkProxy proxy(instrument->Port(0));
        QProcess runner;
        ASSERT_TRUE(StartHeld(runner, proxy, 3 << 20));
        runner.kill();
        runner.waitForFinished(10000);
    }
    ASSERT_TRUE(disk->Cut());
    EXPECT_GE(ExpectNoWrongCopy(), 10);

    const auto [status, result] = Run();
    EXPECT_EQ(status, 0) << result;
    ASSERT_TRUE(disk->Cut());
    ExpectTreesEqual();
}

TEST_F(PowerCutTest, AFileWhoseSyncFailedIsNamedAndFetchedByTheNextRun)
{
    AddFiles(20, 30000);
    ASSERT_TRUE(disk->FailNextFsync());
    const auto [status, result] = Run();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(result.rfind("failed: 1 not mirrored (fetched 19 resumed 0 replaced 0)\nnot mirrored: "
                           "/home/orvan/data/raw/f",
                           0),
              0u)
        << result;
    EXPECT_NE(result.find(": Input/output error\n"), std::string::npos) << result;
    ASSERT_TRUE(disk->Cut());
    EXPECT_EQ(ExpectNoWrongCopy(), 19);
    EXPECT_TRUE(Files(local + "/raw", true).empty()) << "its part is not resumed";

    EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 1 resumed 0 replaced 0\n")));
    ASSERT_TRUE(disk->Cut());
    ExpectTreesEqual();
}

TEST_F(PowerCutTest, FoldersTheWindowMadeBeforeTheRunStayAfterACut)
{
    AddFiles(5, 30000);
    // As the window makes the destination before it starts the run.
    local += "/new site";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(local + "/raw")));
    ASSERT_EQ(Run(), std::make_pair(0, std::string("ok fetched 5 resumed 0 replaced 0\n")));
    ASSERT_TRUE(disk->Cut());
    ExpectTreesEqual();
}

TEST_F(PowerCutTest, AFolderWhoseSyncFailedIsSyncedByTheNextRunBeforeItsCopiesCount)
{
    AddFiles(5, 30000);
    MakeSyncedRawFolder();
    ASSERT_TRUE(disk->FailNextFolderFsync());
    const auto [status, result] = Run();
    EXPECT_EQ(status, 1);
    EXPECT_NE(result.find("Could not sync " + local + "/raw: Input/output error\n"), std::string::npos) << result;

    EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 0 resumed 0 replaced 0\n")));
    ASSERT_TRUE(disk->Cut());
    ExpectTreesEqual();
}

// The window reads the result file, not the runner's status: an "ok" whose
// folder could not be synced may not stay, and the file tells that failure.
TEST_F(PowerCutTest, AnOkWhoseFolderCannotBeSyncedReadsAsThatFailure)
{
    AddFiles(3, 30000);
    // The copies elsewhere: the result's is the only folder synced on the disk.
    local = folder.path + "/field data";
    scripts = disk->Path();
    LinkProxy proxy(instrument->Port(0));
    QProcess runner;
    // Held as it connects, "running" on the disk by then.
    ASSERT_TRUE(StartHeld(runner, proxy, 0));
    ASSERT_TRUE(disk->FailNextFolderFsync());
    proxy.Release();
    EXPECT_EQ(Finished(runner), std::make_pair(1, "failed: Could not sync " + disk->Path()
                                                       + ": Input/output error (ok fetched 3 resumed 0 replaced 0)\n"));
    ExpectTreesEqual();
}

TEST_F(PowerCutTest, AKillBetweenTheRenamesAndTheirFolderSyncLeavesThatSyncToTheNextRun)
{
    AddFiles(5, 30000);
    MakeSyncedRawFolder();
    ASSERT_TRUE(disk->KillAtNextFolderFsync());
    QProcess runner;
    Start(runner, Script(instrument->Fingerprint()));
    ASSERT_TRUE(runner.waitForFinished(120000));
    EXPECT_EQ(runner.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(Files(local + "/raw").size(), 5u) << "killed after the renames";

    EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 0 resumed 0 replaced 0\n")));
    ASSERT_TRUE(disk->Cut());
    ExpectTreesEqual();
}

// The mirror in this process, onto a tmpfs, which one syncfs writes.
class FailedSyncfsTest : public RunnerTest {
protected:
    void SetUp() override
    {
        RunnerTest::SetUp();
        if (IsSkipped())
            return;
        SKIP_WITHOUT_SMALL_TMPFS(disk);
        local = disk.File("raw");
        WriteAll(folder.path + "/known_hosts", "");
        ASSERT_EQ(session.Connect({"127.0.0.1", instrument->Port(0), "orvan", instrument->Password(),
                                   folder.path + "/known_hosts", instrument->Fingerprint()}),
                  siphon::RemoteSession::ConnectResult::Connected)
            << session.LastError();
    }
    void TearDown() override { failingSyncfs = 0; }

    SmallTmpfs disk{64 << 20};
    siphon::SshSession session;
};

TEST_F(FailedSyncfsTest, NothingOfTheBatchCountsAsDoneAndTheNextRunFetchesIt)
{
    for (int i = 0; i < 300; ++i)
        instrument->AddFile("raw/f" + std::to_string(i) + ".qgx", Pattern(4096, static_cast<char>('a' + i % 26)),
                            Listed);
    const Tree remote = Files(instrument->DataPath("raw"));
    failingSyncfs = 1;
    siphon::FolderMirror first(session);
    first.Run("/home/orvan/data/raw", local);
    // The first batch, a few hundred files, waited for the failed sync.
    const int named = static_cast<int>(first.NotMirrored().size());
    EXPECT_GE(named, 256);
    for (const auto& entry : first.NotMirrored())
        EXPECT_EQ(entry.reason, "Could not sync " + local + ": Input/output error") << entry.path;
    EXPECT_EQ(first.Result().fetched, 300 - named);
    const Tree copies = Files(local);
    EXPECT_EQ(static_cast<int>(copies.size()), 300 - named);
    for (const auto& [name, copy] : copies)
        EXPECT_TRUE(remote.at(name) == copy) << name;
    EXPECT_TRUE(Files(local, true).empty()) << "no part of the batch is resumed";

    siphon::FolderMirror second(session);
    second.Run("/home/orvan/data/raw", local);
    EXPECT_TRUE(second.NotMirrored().empty());
    EXPECT_EQ(second.Result().fetched, named);
    EXPECT_EQ(Files(local), remote);
}

// An instrument whose session is lost once the last file's first bytes are
// written.
class LostAtTheLastFile : public FakeSession {
public:
    RemoteFile Download(const std::string& remote, const std::string& local, const DownloadOptions& options) override
    {
        if (remote != "/raw/last.qgx")
            return FakeSession::Download(remote, local, options);
        std::ofstream(local) << std::string(siphon::PrefixProof::HashedFrom, 'x');
        Disconnect();
        throw Error("the session to the instrument was lost");
    }
};

// A part the lost session leaves beside a batch whose syncfs failed may be
// on the disk no more than that batch: the next run would resume it on a
// hash of the page cache.
TEST(FailedSyncfsPartTest, APartLeftBesideTheBatchIsRemovedAsTheBatchIs)
{
    SmallTmpfs disk(1 << 20);
    SKIP_WITHOUT_SMALL_TMPFS(disk);
    LostAtTheLastFile session;
    session.folders["/raw"] = {{"f0.qgx", 11, Listed}, {"last.qgx", 200000, Listed}};
    ASSERT_EQ(session.Connect({}), siphon::RemoteSession::ConnectResult::Connected);
    failingSyncfs = 1;
    siphon::FolderMirror mirror(session);
    EXPECT_THROW(mirror.Run("/raw", disk.File("raw")), siphon::RemoteSession::Error);
    failingSyncfs = 0;
    EXPECT_TRUE(Files(disk.File("raw"), true).empty()) << "the part is not resumed";
    EXPECT_TRUE(Files(disk.File("raw")).empty());
}

} // namespace
