#include "FakeInstrument.h"
#include "FolderMirror.h"
#include "SiphonHome.h"
#include "TempFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

namespace {

using siphon::ChooseMirrorAction;
using siphon::LocalCopy;
using siphon::MirrorAction;

TEST(MirrorRule, ChoosesByPresenceBeginningAndTime)
{
    const siphon::SshSession::RemoteFile remote{"a.qgx", 100, 2000, false};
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
             + std::to_string(instrument->Port(0)) + "\r\n" + extra + "synchronize local " + local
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

} // namespace
