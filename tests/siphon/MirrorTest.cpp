#include "FakeInstrument.h"
#include "FolderMirror.h"
#include "LinkProxy.h"
#include "SiphonHome.h"
#include "SshSession.h"
#include "TempFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace {

using siphon::ChooseMirrorAction;
using siphon::LocalCopy;
using siphon::MirrorAction;

TEST(MirrorRule, ChoosesByPresenceBeginningAndTime)
{
    const siphon::RemoteSession::RemoteFile remote{"a.qgx", 100, 2000, false};
    struct Case {
        const char* what;
        LocalCopy local;
        bool begins;
        MirrorAction expected;
    };
    const Case cases[] = {
        {"missing", {}, false, MirrorAction::Fetch},
        {"shorter beginning, newer (a cut download)", {true, true, 40, 3000}, true, MirrorAction::Resume},
        {"shorter beginning, older (grown)", {true, true, 40, 1000}, true, MirrorAction::Resume},
        {"shorter other bytes, older", {true, true, 40, 1000}, false, MirrorAction::Replace},
        {"same size, older", {true, true, 100, 1000}, false, MirrorAction::Replace},
        {"longer, older", {true, true, 400, 1000}, false, MirrorAction::Replace},
        {"same size, same time", {true, true, 100, 2000}, false, MirrorAction::Keep},
        {"shorter other bytes, newer (the user's edit)", {true, true, 40, 3000}, false, MirrorAction::Keep},
        {"not a regular file", {true, false, 0, 0}, true, MirrorAction::Keep},
    };
    for (const Case& c : cases) {
        bool asked = false;
        const MirrorAction action = ChooseMirrorAction(c.local, remote, [&] {
            asked = true;
            return c.begins;
        });
        EXPECT_EQ(action, c.expected) << c.what;
        // The bytes are compared only for a shorter regular copy.
        EXPECT_EQ(asked, c.local.regular && c.local.size < remote.size) << c.what;
    }
}

TEST(MirrorRule, TemporaryFilesAreShortHiddenAndPerName)
{
    using siphon::FolderMirror;
    const std::string longName(255, 'n');
    const std::string part = FolderMirror::TemporaryFileOf("/data/raw/" + longName);
    EXPECT_EQ(part.rfind("/data/raw/.siphon-", 0), 0u);
    EXPECT_LT(part.size() - std::string("/data/raw/").size(), 40u);
    EXPECT_EQ(part, FolderMirror::TemporaryFileOf("/data/raw/" + longName));
    EXPECT_NE(part, FolderMirror::TemporaryFileOf("/data/raw/" + longName + "x"));
}

// The script runner, run as siphon runs it, against the fake instrument.
class RunnerTest : public SiphonHomeTest {
protected:
    void SetUp() override
    {
        SiphonHomeTest::SetUp();
        std::string reason;
        if (!FakeInstrument::Available(reason))
            GTEST_SKIP() << reason;
        instrument = std::make_unique<FakeInstrument>();
        local = folder.path + "/field data";
        QDir().mkpath(QString::fromStdString(local));
    }

    std::string Script(const std::string& fingerprint, const std::string& extra = "") const
    {
        return "option batch on\r\noption confirm off\r\nopen -hostkey=" + fingerprint + " sftp://orvan@127.0.0.1:"
             + std::to_string(port ? port : instrument->Port(0)) + "\r\n" + extra + "synchronize local " + local
             + "/raw /home/orvan/data/raw/\r\nexit\r\n";
    }

    // Runs the runner on that script; its exit status and result file.
    std::pair<int, std::string> Run(const std::string& text) const
    {
        const std::string script = folder.path + "/raw_directory.txt";
        WriteAll(script, text);
        QFile::remove(QString::fromStdString(folder.path + "/raw_directory.result"));
        QProcess runner;
        runner.start(KV_BINARY_DIR "/bin/sftp-script-runner", {QString::fromStdString("/script=" + script)});
        runner.write((instrument->Password() + "\n").c_str());
        runner.closeWriteChannel();
        if (!runner.waitForFinished(60000))
            return {-1, "still running"};
        return {runner.exitCode(), ReadAll(folder.path + "/raw_directory.result")};
    }

    std::pair<int, std::string> Run() const { return Run(Script(instrument->Fingerprint())); }

    // The instrument's file and its local copy hold the same bytes.
    void ExpectMirrored(const std::string& name) const
    {
        EXPECT_EQ(ReadAll(local + "/raw/" + name), ReadAll(instrument->DataPath("raw/" + name))) << name;
    }

    static long long Modified(const std::string& path)
    {
        return QFileInfo(QString::fromStdString(path)).lastModified().toSecsSinceEpoch();
    }

    static void SetModified(const std::string& path, long long seconds)
    {
        const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }

    std::set<std::string> LocalNames() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(local + "/raw"))
            names.insert(entry.path().filename().string());
        return names;
    }

    std::unique_ptr<FakeInstrument> instrument;
    TempFolder folder;
    std::string local;
    // The port the script names, when not the instrument's own.
    int port = 0;
};

TEST_F(RunnerTest, ASecondSynchronisationFollowsEveryRemoteChange)
{
    const long long first = 1600000000;
    const long long second = first + 3600;
    const std::string big(200 * 1024, 'b');
    const std::pair<const char*, std::string> files[] = {
        {"same.qgx", "abcdef"}, {"smaller.qgx", "0123456789"}, {"regrown.qgx", "old beginning"},
        {"edited.qgx", "remote"}, {"cut.qgx", big}, {"log.txt", "line 1\n"},
    };
    for (const auto& [name, bytes] : files)
        instrument->AddFile(std::string("raw/") + name, bytes, first);
    ASSERT_EQ(Run(), std::make_pair(0, std::string("ok fetched 6 resumed 0 replaced 0\n")));
    for (const auto& [name, bytes] : files) {
        EXPECT_EQ(ReadAll(local + "/raw/" + name), bytes) << name;
        EXPECT_EQ(Modified(local + "/raw/" + name), first) << name;
    }

    // The instrument rewrites, shrinks, regrows and appends; the user edits one
    // copy after that; a download was cut midway; one file is only local.
    instrument->AddFile("raw/same.qgx", "ABCDEF", second);
    instrument->AddFile("raw/smaller.qgx", "0123", second);
    instrument->AddFile("raw/regrown.qgx", "NEW beginning, and a longer tail", second);
    instrument->AddFile("raw/edited.qgx", "remote again", second);
    instrument->AddFile("raw/log.txt", "line 1\nline 2\n", second);
    instrument->AddFile("raw/new.qgx", "new", second);
    WriteAll(local + "/raw/edited.qgx", "my edit");
    SetModified(local + "/raw/edited.qgx", second + 60);
    ASSERT_EQ(::truncate((local + "/raw/cut.qgx").c_str(), 100 * 1024), 0);
    WriteAll(local + "/raw/only-local.qgx", "mine");

    ASSERT_EQ(Run(), std::make_pair(0, std::string("ok fetched 1 resumed 2 replaced 3\n")));
    const std::pair<const char*, std::string> expected[] = {
        {"same.qgx", "ABCDEF"}, {"smaller.qgx", "0123"}, {"regrown.qgx", "NEW beginning, and a longer tail"},
        {"log.txt", "line 1\nline 2\n"}, {"new.qgx", "new"}, {"cut.qgx", big},
    };
    for (const auto& [name, bytes] : expected) {
        EXPECT_EQ(ReadAll(local + "/raw/" + name), bytes) << name;
        EXPECT_EQ(Modified(local + "/raw/" + name), Modified(instrument->DataPath("raw/") + name)) << name;
    }
    EXPECT_EQ(ReadAll(local + "/raw/edited.qgx"), "my edit");
    EXPECT_EQ(ReadAll(local + "/raw/only-local.qgx"), "mine");
    EXPECT_EQ(LocalNames(), (std::set<std::string>{"same.qgx", "smaller.qgx", "regrown.qgx", "edited.qgx", "cut.qgx",
                                                   "log.txt", "new.qgx", "only-local.qgx"}));
    EXPECT_EQ(Run().second, "ok fetched 0 resumed 0 replaced 0\n");
}

TEST_F(RunnerTest, MirrorsSubFoldersAndKeepsNewerLocalCopies)
{
    instrument->AddFile("raw/new.qgx", "new file");
    instrument->AddFile("raw/2024/07/deep.qgx", "deep file");
    instrument->AddFile("raw/same.qgx", "remote");
    QDir().mkpath(QString::fromStdString(local + "/raw"));
    WriteAll(local + "/raw/same.qgx", "LOCAL!");
    SetModified(local + "/raw/same.qgx", Modified(instrument->DataPath("raw/same.qgx")) + 60);

    const auto [status, result] = Run();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(result, "ok fetched 2 resumed 0 replaced 0\n");
    EXPECT_EQ(ReadAll(local + "/raw/new.qgx"), "new file");
    EXPECT_EQ(ReadAll(local + "/raw/2024/07/deep.qgx"), "deep file");
    EXPECT_EQ(ReadAll(local + "/raw/same.qgx"), "LOCAL!");
}

TEST_F(RunnerTest, RefusesOtherKeysAndOtherScripts)
{
    instrument->AddFile("raw/new.qgx");
    const std::pair<std::string, std::string> cases[] = {
        {Script("SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"),
         "failed: the host key is not the one in the script\n"},
        {Script("*"), "failed: the open command names no SHA256 host key\n"},
        {Script(instrument->Fingerprint(), "call rm -rf /home/orvan/data\r\n"),
         "failed: the script is not the five commands this runner executes\n"},
    };
    for (const auto& [text, expected] : cases) {
        const auto [status, result] = Run(text);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(result, expected);
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(local + "/raw/new.qgx")));
}

// Bytes of a file the instrument writes, changed in place as the tests need.
std::string Pattern(std::size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i % 61);
    return bytes;
}

TEST_F(RunnerTest, RewrittenHeadsAndMiddlesAreNeverSpliced)
{
    const long long first = 1600000000;
    const long long second = first + 3600;
    const std::string old = Pattern(300 * 1024, 'a');
    std::string head = old, middle = old;
    head.replace(0, 10, "HEAD ANEW!");
    middle.replace(150 * 1024, 6, "MIDDLE");
    struct Tool {
        const char* state;
        const char* result;
    };
    // Without a hash on the instrument only the empty copy, which begins
    // every file, is resumed: every other change is fetched whole.
    const Tool tools[] = {{"hash=sha256\n", "ok fetched 0 resumed 2 replaced 2\n"},
                          {"hash=md5\n", "ok fetched 0 resumed 2 replaced 2\n"},
                          {"hash=none\n", "ok fetched 0 resumed 1 replaced 3\n"}};
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.state);
        instrument->SetState(tool.state);
        std::filesystem::remove_all(local + "/raw");
        instrument->AddFile("raw/head.qgx", old, first);
        instrument->AddFile("raw/middle.qgx", old, first);
        instrument->AddFile("raw/grown.qgx", old, first);
        instrument->AddFile("raw/empty.qgx", "", first);
        ASSERT_EQ(Run().second, "ok fetched 4 resumed 0 replaced 0\n");

        instrument->AddFile("raw/head.qgx", head + "appended", second);
        instrument->AddFile("raw/middle.qgx", middle + "appended", second);
        instrument->AddFile("raw/grown.qgx", old + "appended", second);
        instrument->AddFile("raw/empty.qgx", "written at last", second);
        instrument->ClearCommands();
        EXPECT_EQ(Run(), std::make_pair(0, std::string(tool.result)));
        for (const char* name : {"head.qgx", "middle.qgx", "grown.qgx", "empty.qgx"})
            ExpectMirrored(name);
        // The hash runs over the whole local copy, the name quoted for the shell.
        const std::vector<std::string> commands = instrument->Commands();
        const std::string grown = std::string("head -c 307200 -- '/home/orvan/data/raw/grown.qgx' | ")
                                + (tool.state == std::string("hash=md5\n") ? "md5sum" : "sha256sum");
        if (tool.state != std::string("hash=none\n")) {
            EXPECT_EQ(std::count(commands.begin(), commands.end(), grown), 1);
        }
        EXPECT_EQ(Run().second, "ok fetched 0 resumed 0 replaced 0\n");
    }
}

TEST_F(RunnerTest, EntriesThatCannotBeCopiedAreNamedAndTheRestCopied)
{
    instrument->AddFile("raw/a.qgx", "first");
    instrument->AddFile("raw/locked.qgx", "secret");
    instrument->AddFile("raw/folder-here.qgx", "a file where a folder is");
    instrument->AddFile("raw/sub/inner.qgx", "a folder where a file is");
    instrument->AddFile("raw/z.qgx", "last");
    ASSERT_EQ(::chmod(instrument->DataPath("raw/locked.qgx").c_str(), 0), 0);
    QDir().mkpath(QString::fromStdString(local + "/raw/folder-here.qgx"));
    WriteAll(local + "/raw/sub", "the user's file");

    const auto [status, result] = Run();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(result.substr(0, result.find('\n')), "failed: 3 not mirrored (fetched 2 resumed 0 replaced 0)");
    for (const char* entry : {"not mirrored: /home/orvan/data/raw/locked.qgx: Could not open",
                              "not mirrored: /home/orvan/data/raw/folder-here.qgx: the local ",
                              "not mirrored: /home/orvan/data/raw/sub: the local "})
        EXPECT_NE(result.find(entry), std::string::npos) << entry << " in " << result;
    ExpectMirrored("a.qgx");
    ExpectMirrored("z.qgx");
    EXPECT_EQ(ReadAll(local + "/raw/sub"), "the user's file");
    EXPECT_TRUE(std::filesystem::is_directory(local + "/raw/folder-here.qgx"));
}

TEST_F(RunnerTest, ACutDownloadIsNeverShownAsTheFile)
{
    const long long first = 1600000000;
    instrument->AddFile("raw/big.qgx", Pattern(8 << 20, 'a'), first);
    LinkProxy proxy(instrument->Port(0));
    proxy.CutAfter(4 << 20);
    port = proxy.Port();
    const auto [status, result] = Run();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(result.rfind("failed: ", 0), 0u) << result;
    EXPECT_FALSE(std::filesystem::exists(local + "/raw/big.qgx"));

    // The instrument writes the file again with an older time: the part left
    // by the cut run is not its beginning any more.
    instrument->AddFile("raw/big.qgx", Pattern(8 << 20, 'A'), first - 3600);
    port = 0;
    EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 1 resumed 0 replaced 0\n")));
    ExpectMirrored("big.qgx");
    EXPECT_EQ(LocalNames(), std::set<std::string>{"big.qgx"});
}

TEST_F(RunnerTest, APartLeftByACutRunIsResumed)
{
    const std::string bytes = Pattern(1 << 20, 'a');
    instrument->AddFile("raw/big.qgx", bytes);
    QDir().mkpath(QString::fromStdString(local + "/raw"));
    WriteAll(siphon::FolderMirror::TemporaryFileOf(local + "/raw/big.qgx"), bytes.substr(0, 300000));
    instrument->ClearCommands();
    EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 1 resumed 0 replaced 0\n")));
    ExpectMirrored("big.qgx");
    EXPECT_EQ(instrument->Commands(),
              std::vector<std::string>{"head -c 300000 -- '/home/orvan/data/raw/big.qgx' | sha256sum"});
    EXPECT_EQ(LocalNames(), std::set<std::string>{"big.qgx"});
}

// One session to the instrument, in this process.
class SessionReadTest : public RunnerTest {
protected:
    void SetUp() override
    {
        RunnerTest::SetUp();
        if (IsSkipped())
            return;
        WriteAll(folder.path + "/known_hosts", "");
    }

    void Connect(int at)
    {
        ASSERT_EQ(session.Connect({"127.0.0.1", at, "orvan", instrument->Password(), folder.path + "/known_hosts",
                                   instrument->Fingerprint()}),
                  siphon::RemoteSession::ConnectResult::Connected)
            << session.LastError();
    }

    siphon::SshSession session;
};

TEST_F(SessionReadTest, AFileGrowingWhileItIsCopiedIsCopiedAsItWasOpened)
{
    const std::string opened = Pattern(4 << 20, 'a');
    instrument->AddFile("raw/live.qgx", opened, 1600000000);
    LinkProxy proxy(instrument->Port(0));
    Connect(proxy.Port());
    proxy.HoldAfter(1 << 20);
    siphon::RemoteSession::RemoteFile copied;
    std::string error;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    std::thread copy([&] {
        try {
            siphon::RemoteSession::DownloadOptions options;
            options.progress = [&](std::uint64_t done, std::uint64_t size) { progress.emplace_back(done, size); };
            copied = session.Download("/home/orvan/data/raw/live.qgx", local + "/live.qgx", options);
        } catch (const std::exception& failure) {
            error = failure.what();
        }
    });
    const bool held = proxy.WaitHeld(std::chrono::seconds(60));
    {
        std::ofstream grow(instrument->DataPath("raw/live.qgx"), std::ios::app | std::ios::binary);
        grow << std::string(100000, 'g');
    }
    proxy.Release();
    copy.join();
    ASSERT_TRUE(held);
    EXPECT_EQ(error, "");
    EXPECT_EQ(copied.size, opened.size());
    EXPECT_EQ(copied.modified, 1600000000);
    EXPECT_EQ(ReadAll(local + "/live.qgx"), opened);
    // Each block written is told, up to the size as opened.
    ASSERT_GE(progress.size(), 2u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), std::make_pair(std::uint64_t(opened.size()), std::uint64_t(opened.size())));
}

TEST_F(SessionReadTest, AStalledInstrumentEndsTheCallAndTheSession)
{
    instrument->AddFile("raw/a.qgx", Pattern(2 << 20, 'a'));
    session.SetStallTimeout(std::chrono::seconds(1));
    Connect(instrument->Port(0));
    instrument->Freeze();
    std::string error;
    try {
        session.Download("/home/orvan/data/raw/a.qgx", local + "/a.qgx");
    } catch (const siphon::RemoteSession::Error& failure) {
        error = failure.what();
    }
    instrument->Thaw();
    EXPECT_NE(error.find("nothing came from the instrument for 1 s"), std::string::npos) << error;
    EXPECT_FALSE(session.IsConnected());
}

} // namespace
