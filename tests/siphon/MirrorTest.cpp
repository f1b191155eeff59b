#include "EventPump.h"
#include "FakeInstrument.h"
#include "FakeSession.h"
#include "FolderLock.h"
#include "FolderMirror.h"
#include "LinkProxy.h"
#include "PrefixProof.h"
#include "RunnerTest.h"
#include "SmallTmpfs.h"
#include "SshSession.h"
#include "SyncedWrites.h"
#include "TemporaryNames.h"
#include "TempFolder.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace {

using siphon::ChooseMirrorAction;
using siphon::LocalCopy;
using siphon::MirrorAction;

// The commands the instrument ran, those joined by "; " one by one, in the
// order of their text.
std::vector<std::string> OneByOne(const std::vector<std::string>& commands)
{
    std::vector<std::string> single;
    for (const std::string& command : commands) {
        for (std::size_t at = 0, end; at <= command.size(); at = end + 2) {
            end = std::min(command.find("; ", at), command.size());
            single.push_back(command.substr(at, end - at));
        }
    }
    std::sort(single.begin(), single.end());
    return single;
}

TEST(MirrorRule, KeepsOnlyACopyOfTheRemoteSizeAndTime)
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
        {"same size, same time", {true, true, 100, 2000}, false, MirrorAction::Keep},
        {"shorter beginning, newer (a cut download)", {true, true, 40, 3000}, true, MirrorAction::Resume},
        {"shorter beginning, older (grown)", {true, true, 40, 1000}, true, MirrorAction::Resume},
        {"shorter other bytes, older", {true, true, 40, 1000}, false, MirrorAction::Replace},
        {"shorter other bytes, newer (an edit, or a clock set back)", {true, true, 40, 3000}, false,
         MirrorAction::Replace},
        {"same size, older", {true, true, 100, 1000}, false, MirrorAction::Replace},
        {"same size, newer", {true, true, 100, 3000}, false, MirrorAction::Replace},
        {"longer, older", {true, true, 400, 1000}, false, MirrorAction::Replace},
        {"longer, same time", {true, true, 400, 2000}, false, MirrorAction::Replace},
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

TEST(MirrorRule, TemporaryNamesAreHiddenReservedAndLeadBackToTheirCopy)
{
    namespace names = siphon::TemporaryNames;
    const std::string longName(255, 'n');
    for (const std::string& name : {std::string("a.qgx"), std::string(242, 'm'), longName}) {
        SCOPED_TRACE(name.size());
        const std::string part = names::PartOf("/data/raw/" + name);
        const std::string finished = names::FinishedOf("/data/raw/" + name);
        for (const std::string& path : {part, finished}) {
            ASSERT_EQ(path.rfind("/data/raw/.siphon", 0), 0u);
            const std::string file = path.substr(std::string("/data/raw/").size());
            EXPECT_LE(file.size(), 255u);
            EXPECT_TRUE(names::IsTemporary(file));
            // A name that fits is kept; a longer one is hashed and cannot be restored.
            EXPECT_EQ(names::CopyOf(file), name.size() <= 242 ? name : std::string());
        }
        EXPECT_NE(part, finished);
        EXPECT_FALSE(names::IsFinished(part.substr(10)));
        EXPECT_TRUE(names::IsFinished(finished.substr(10)));
    }
    EXPECT_NE(names::PartOf("/d/" + longName), names::PartOf("/d/" + longName.substr(1) + "x"));
    for (const char* name : {"a.qgx", ".siphon-", ".siphon-.part", "siphon-a.part", ".hidden.part"})
        EXPECT_FALSE(names::IsTemporary(name)) << name;
}

// Ends the files queued only when asked to finish, one each time, then
// fails: while the session lives, but for the Finish numbered losesAt,
// which loses it.
class FinishFailingSession : public FakeSession {
public:
    void Queue(const std::string&, const std::string& local, const RemoteFile& listed, std::uint64_t,
               const Ended& ended, const Begins&) override
    {
        queued.push_back({local, listed, ended});
    }
    void Finish() override
    {
        if (queued.empty())
            return;
        const Queued file = queued.front();
        queued.erase(queued.begin());
        WriteAll(file.local, std::string(file.listed.size, 'x'));
        const timespec times[2] = {{file.listed.modified, 0}, {file.listed.modified, 0}};
        ::utimensat(AT_FDCWD, file.local.c_str(), times, 0);
        file.ended("");
        if (++finished == losesAt)
            Disconnect();
        throw Error("the server failed");
    }

    int losesAt = 2;

private:
    struct Queued {
        std::string local;
        RemoteFile listed;
        Ended ended;
    };
    std::vector<Queued> queued;
    int finished = 0;
};

TEST(MirrorFailure, FilesThatEndedAsTheSessionFailedArePutInPlace)
{
    FinishFailingSession session;
    session.Connect({});
    session.folders["/raw"] = {{"a.qgx", 3, 1600000000}, {"b.qgx", 5, 1600000000}};
    const TempFolder local;
    siphon::FolderMirror mirror(session);
    EXPECT_THROW(mirror.Run("/raw", local.path + "/raw"), siphon::RemoteSession::Error);
    EXPECT_EQ(mirror.Result().fetched, 2);
    EXPECT_EQ(ReadAll(local.path + "/raw/a.qgx"), "xxx");
    EXPECT_EQ(ReadAll(local.path + "/raw/b.qgx"), "xxxxx");
}

// What a second failure leaves as a folder's work ends on a first one is
// named with its own cause.
TEST(MirrorFailure, ASecondFailureAsTheFolderEndsIsNamed)
{
    using Skipped = siphon::FolderMirror::Skipped;
    const std::string failure = "the server failed";
    struct Case {
        const char* what;
        int losesAt;
        // The local folder's sync fails once a copy is renamed into it.
        bool folderSyncFails;
        // The entries named.
        std::vector<std::pair<std::string, std::string>> named;
    };
    const TempFolder local;
    const std::string folder = local.path + "/raw";
    const Case cases[] = {
        {"Finish fails again, the session living", 0, false,
         {{"/raw/c.qgx", failure}, {"/raw", failure}}},
        {"the folder's sync fails as the copies are put in place", 2, true,
         {{"/raw", "Could not sync " + folder + ": Input/output error"},
          {"/raw/c.qgx", "not copied: the session to the instrument was lost while it was under way"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        FinishFailingSession session;
        session.losesAt = c.losesAt;
        session.Connect({});
        session.folders["/raw"] = {{"a.qgx", 3, 1600000000}, {"b.qgx", 5, 1600000000}, {"c.qgx", 7, 1600000000}};
        bool renamed = false;
        if (c.folderSyncFails) {
            onRename = [&](const std::string&, const std::string&) { renamed = true; };
            fsyncError = [&](const std::string& path) { return renamed && path == folder ? EIO : 0; };
        }
        siphon::FolderMirror mirror(session);
        try {
            mirror.Run("/raw", folder);
        } catch (const siphon::RemoteSession::Error&) {
        }
        onRename = nullptr;
        fsyncError = nullptr;
        std::vector<std::pair<std::string, std::string>> named;
        for (const Skipped& entry : mirror.NotMirrored())
            named.emplace_back(entry.path, entry.reason);
        EXPECT_EQ(named, c.named);
        EXPECT_EQ(ReadAll(folder + "/b.qgx"), "xxxxx");
    }
}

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

    // The instrument rewrites, shrinks, regrows and appends; a copy is edited
    // after that; a download was cut midway; one file is only local.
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

    ASSERT_EQ(Run(), std::make_pair(0, std::string("ok fetched 1 resumed 2 replaced 4\n")));
    const std::pair<const char*, std::string> expected[] = {
        {"same.qgx", "ABCDEF"},         {"smaller.qgx", "0123"}, {"regrown.qgx", "NEW beginning, and a longer tail"},
        {"log.txt", "line 1\nline 2\n"}, {"new.qgx", "new"},      {"cut.qgx", big},
        {"edited.qgx", "remote again"},
    };
    for (const auto& [name, bytes] : expected) {
        EXPECT_EQ(ReadAll(local + "/raw/" + name), bytes) << name;
        EXPECT_EQ(Modified(local + "/raw/" + name), Modified(instrument->DataPath("raw/") + name)) << name;
    }
    EXPECT_EQ(ReadAll(local + "/raw/only-local.qgx"), "mine");
    EXPECT_EQ(LocalNames(), (std::set<std::string>{"same.qgx", "smaller.qgx", "regrown.qgx", "edited.qgx", "cut.qgx",
                                                   "log.txt", "new.qgx", "only-local.qgx"}));
    EXPECT_EQ(Run().second, "ok fetched 0 resumed 0 replaced 0\n");
}

TEST_F(RunnerTest, MirrorsSubFoldersWithTheirPermissionsNeverWider)
{
    instrument->AddFile("raw/new.qgx", "new file");
    instrument->AddFile("raw/2024/07/deep.qgx", "deep file");
    instrument->AddFile("raw/private/mine.qgx", "owner only");
    instrument->AddFile("raw/shared.qgx", "group reads");
    const std::pair<const char*, mode_t> modes[] = {
        {"raw/private", 0700}, {"raw/private/mine.qgx", 0600}, {"raw/shared.qgx", 0640}, {"raw/new.qgx", 0644}};
    for (const auto& [path, mode] : modes)
        ASSERT_EQ(::chmod(instrument->DataPath(path).c_str(), mode), 0) << path;
    // Folders of earlier runs, shared by a group or sticky: narrowed, those bits kept.
    instrument->AddFile("raw/group/g.qgx", "group folder");
    instrument->AddFile("raw/drop/d.qgx", "sticky folder");
    const std::pair<const char*, mode_t> kept[] = {{"raw/group", 02775}, {"raw/drop", 01777}};
    for (const auto& [path, mode] : kept) {
        ASSERT_EQ(::chmod(instrument->DataPath(path).c_str(), 0755), 0) << path;
        QDir().mkpath(QString::fromStdString(local + "/" + path));
        ASSERT_EQ(::chmod((local + "/" + path).c_str(), mode), 0) << path;
    }
    // A copy of an earlier run, wider than the instrument's file.
    WriteAll(local + "/raw/shared.qgx", "group reads");
    ASSERT_EQ(::chmod((local + "/raw/shared.qgx").c_str(), 0666), 0);
    SetModified(local + "/raw/shared.qgx", Modified(instrument->DataPath("raw/shared.qgx")));

    const mode_t mask = ::umask(022);
    const auto [status, result] = Run();
    ::umask(mask);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(result, "ok fetched 5 resumed 0 replaced 0\n");
    EXPECT_EQ(ReadAll(local + "/raw/2024/07/deep.qgx"), "deep file");
    for (const auto& [path, mode] : kept) {
        struct stat copy {};
        ASSERT_EQ(::stat((local + "/" + path).c_str(), &copy), 0) << path;
        EXPECT_EQ(copy.st_mode & 07777, (mode & 07000) | 0755) << path;
    }
    for (const auto& [path, mode] : modes) {
        struct stat copy {};
        ASSERT_EQ(::stat((local + "/" + path).c_str(), &copy), 0) << path;
        EXPECT_EQ(copy.st_mode & 07777, mode) << path;
    }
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
    // every file, is resumed: every other change is fetched whole. A hash
    // that keeps its channel open answers with its digest.
    const Tool tools[] = {{"hash=sha256\n", "ok fetched 0 resumed 2 replaced 2\n"},
                          {"hash=md5\n", "ok fetched 0 resumed 2 replaced 2\n"},
                          {"hash=none\n", "ok fetched 0 resumed 1 replaced 3\n"},
                          {"hashfault=linger\n", "ok fetched 0 resumed 2 replaced 2\n"}};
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
    RunCutAfter(4 << 20);
    EXPECT_FALSE(std::filesystem::exists(local + "/raw/big.qgx"));

    // The instrument writes the file again with an older time: the part left
    // by the cut run is not its beginning any more.
    instrument->AddFile("raw/big.qgx", Pattern(8 << 20, 'A'), first - 3600);
    EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 1 resumed 0 replaced 0\n")));
    ExpectMirrored("big.qgx");
    EXPECT_EQ(LocalNames(), std::set<std::string>{"big.qgx"});
}

TEST_F(RunnerTest, APartLeftByACutRunIsResumedWhenThatCostsLessThanFetchingIt)
{
    const std::string bytes = Pattern(1 << 20, 'a');
    instrument->AddFile("raw/big.qgx", bytes);
    instrument->AddFile("raw/small.qgx", bytes.substr(0, 10000));
    QDir().mkpath(QString::fromStdString(local + "/raw"));
    WriteAll(siphon::TemporaryNames::PartOf(local + "/raw/big.qgx"), bytes.substr(0, 300000));
    // A short part is fetched again whole, without a hash command; the long
    // one's copy is shown whole once all of it came, as it may be of another
    // file by then.
    WriteAll(siphon::TemporaryNames::PartOf(local + "/raw/small.qgx"), bytes.substr(0, 10000));
    instrument->ClearCommands();
    EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 1 resumed 1 replaced 0\n")));
    ExpectMirrored("big.qgx");
    ExpectMirrored("small.qgx");
    EXPECT_EQ(instrument->Commands(),
              (std::vector<std::string>{"date +%s", "printf abcd | head -c 3 | sha256sum",
                                        "head -c 300000 -- '/home/orvan/data/raw/big.qgx' | sha256sum",
                                        "head -c 1048576 -- '/home/orvan/data/raw/big.qgx' | sha256sum"}));
    EXPECT_EQ(LocalNames(), (std::set<std::string>{"big.qgx", "small.qgx"}));
}

TEST_F(RunnerTest, ACopyWrittenAgainWithinItsSecondIsCheckedAgainUntilThatSecondHasPassed)
{
    // Within a day of this computer's clock, the instrument's is trusted.
    const long long written = std::time(nullptr) - 12 * 3600;
    const std::string live = instrument->DataPath("raw/live.qgx");
    const std::string appended = instrument->DataPath("raw/appended.qgx");
    instrument->AddFile("raw/live.qgx", Pattern(1 << 20, 'a'), written);
    instrument->AddFile("raw/appended.qgx", Pattern(100000, 'c'), written);
    // The clock's answer comes once the link is released: a file written
    // since it was asked may be as old as the hold.
    instrument->AddFile("raw/settled.qgx", "older than the clock, the hold and a drive's time step", written - 600);
    // The newest of the folder, ahead of the clock until it moves on.
    const std::string later = "written an hour later";
    instrument->AddFile("raw/later.qgx", later, written + 3600);
    // The instrument's clock is still in the second the files were written.
    instrument->SetState("clock=" + std::to_string(written) + "\n");
    {
        LinkProxy proxy(instrument->Port(0));
        QProcess runner;
        ASSERT_TRUE(StartHeld(runner, proxy, 256 << 10));
        // Written again in place while it is copied, within the same second.
        WriteAll(live, Pattern(1 << 20, 'b'));
        SetModified(live, written);
        proxy.Release();
        EXPECT_EQ(Finished(runner), std::make_pair(0, std::string("ok fetched 4 resumed 0 replaced 0\n")));
    }
    EXPECT_EQ(Modified(local + "/raw/settled.qgx"), written - 600);
    EXPECT_EQ(Modified(local + "/raw/later.qgx"), written + 3600 - 1);
    EXPECT_EQ(Modified(local + "/raw/live.qgx"), written - 1);

    // A file that grows all day is resumed, not named.
    WriteAll(appended, Pattern(100000, 'c') + "more");
    SetModified(appended, written);
    EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 0 resumed 1 replaced 1\n")));
    ExpectMirrored("live.qgx");
    ExpectMirrored("appended.qgx");

    // Once the clock has passed that second, a copy the instrument's hash
    // shows unchanged is kept with the remote time and asked about no more;
    // so was the newest of the folder, fetched again equal the run before.
    instrument->SetState("");
    instrument->ClearCommands();
    EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 0 resumed 0 replaced 0\n")));
    EXPECT_EQ(OneByOne(instrument->Commands()),
              (std::vector<std::string>{"date +%s",
                                        "head -c 100005 -- '/home/orvan/data/raw/appended.qgx' | sha256sum",
                                        "head -c 1048577 -- '/home/orvan/data/raw/live.qgx' | sha256sum",
                                        "printf abcd | head -c 3 | sha256sum"}));
    EXPECT_EQ(Modified(local + "/raw/live.qgx"), written);
    EXPECT_EQ(Modified(local + "/raw/appended.qgx"), written);
    EXPECT_EQ(Modified(local + "/raw/later.qgx"), written + 3600);
    instrument->ClearCommands();
    EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 0 resumed 0 replaced 0\n")));
    EXPECT_EQ(instrument->Commands(), std::vector<std::string>{"date +%s"});
}

// The newest file of a folder is not settled within a day of the
// instrument's clock: the next run checks its copy again, by the
// instrument's hash, and fetches it only when that shows other bytes or
// cannot be had; once shown unchanged, the copy takes the remote time and
// is not asked about again.
TEST_F(RunnerTest, TheNewestCopyIsCheckedByTheInstrumentsHashNotFetchedAgain)
{
    const long long now = std::time(nullptr);
    for (int i = 0; i < 3; ++i)
        instrument->AddFile("raw/f" + std::to_string(i) + ".qgx", Pattern(10000, static_cast<char>('a' + i)),
                            now - 86400 + i * 3600);
    instrument->AddFile("raw/newest.qgx", Pattern(1 << 20, 'n'), now - 172);
    ASSERT_EQ(Run().second, "ok fetched 4 resumed 0 replaced 0\n");
    EXPECT_EQ(Modified(local + "/raw/newest.qgx"), now - 173);
    struct Case {
        const char* what;
        const char* state;
        std::string bytes;
    };
    const Case cases[] = {
        {"written again at its size and time", "", Pattern(1 << 20, 'N')},
        {"no hash tool", "hash=none\n", Pattern(1 << 20, 'M')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        instrument->SetState(c.state);
        instrument->AddFile("raw/newest.qgx", c.bytes, now - 172);
        EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 0 resumed 0 replaced 1\n")));
        ExpectMirrored("newest.qgx");
        EXPECT_EQ(Modified(local + "/raw/newest.qgx"), now - 173);
    }
    instrument->SetState("");
    instrument->ClearCommands();
    EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 0 resumed 0 replaced 0\n")));
    EXPECT_EQ(instrument->Commands(),
              (std::vector<std::string>{"date +%s", "printf abcd | head -c 3 | sha256sum",
                                        "head -c 1048577 -- '/home/orvan/data/raw/newest.qgx' | sha256sum"}));
    EXPECT_EQ(Modified(local + "/raw/newest.qgx"), now - 172);
    instrument->ClearCommands();
    EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 0 resumed 0 replaced 0\n")));
    EXPECT_EQ(instrument->Commands(), std::vector<std::string>{"date +%s"});
}

// A folder written just before a run: every copy is given a second less.
// The next run checks each once, a short one fetched again beside the
// others, the long ones by the instrument's hashes asked together, in
// commands that a small device's SSH server takes (on an instrument that
// allows one channel too); a copy shown equal takes the remote time and is
// asked about no more, any other is fetched anew.
TEST_F(RunnerTest, CopiesGivenASecondLessAreCheckedOnceAndTogether)
{
    const long long written = std::time(nullptr) - 12 * 3600;
    // The instrument's clock stays in the second the files were written.
    instrument->SetState("clock=" + std::to_string(written) + "\n");
    std::vector<std::string> names;
    for (int i = 0; i < 50; ++i)
        names.push_back("short" + std::to_string(i) + ".qgx");
    // Names long enough that their hashes do not fit one command.
    std::vector<std::string> longNames;
    for (int i = 0; i < 60; ++i)
        longNames.push_back(std::string(150, 'l') + std::to_string(i) + ".qgx");
    names.insert(names.end(), longNames.begin(), longNames.end());
    for (const int channels : {16, 1}) {
        SCOPED_TRACE(channels);
        instrument->LimitSessions(channels);
        std::filesystem::remove_all(local + "/raw");
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::size_t size = i < 50 ? 3000 : siphon::PrefixProof::HashedFrom;
            instrument->AddFile("raw/" + names[i], Pattern(size, static_cast<char>('a' + i % 26)), written);
        }
        ASSERT_EQ(Run().second, "ok fetched 110 resumed 0 replaced 0\n");
        for (const std::string& name : names)
            ASSERT_EQ(Modified(local + "/raw/" + name), written - 1) << name;

        // Written again at their size and time as they were copied: those
        // copies mix two versions.
        const std::vector<std::string> rewritten = {"short7.qgx", longNames[30]};
        for (const std::string& name : rewritten)
            instrument->AddFile("raw/" + name, Pattern(std::filesystem::file_size(local + "/raw/" + name), '#'),
                                written);
        instrument->ClearCommands();
        EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 0 resumed 0 replaced 2\n")));
        // The tool checked once, the hashes go together.
        std::vector<std::string> commands = instrument->Commands();
        ASSERT_GE(commands.size(), 2u);
        EXPECT_EQ(commands[0], "date +%s");
        EXPECT_EQ(commands[1], "printf abcd | head -c 3 | sha256sum");
        commands.erase(commands.begin(), commands.begin() + 2);
        EXPECT_LE(commands.size(), 3u);
        for (const std::string& command : commands)
            EXPECT_LE(command.size(), 8000u);
        EXPECT_EQ(OneByOne(commands).size(), longNames.size());
        for (const std::string& name : longNames) {
            std::string hashed;
            for (const std::string& command : OneByOne(commands))
                hashed += command.find("/raw/" + name + "'") != std::string::npos ? command : "";
            EXPECT_EQ(hashed, "head -c 65537 -- '/home/orvan/data/raw/" + name + "' | sha256sum");
        }
        for (const std::string& name : names) {
            ExpectMirrored(name);
            const bool replaced = std::count(rewritten.begin(), rewritten.end(), name) > 0;
            EXPECT_EQ(Modified(local + "/raw/" + name), replaced ? written - 1 : written) << name;
        }

        // The copies fetched anew are checked the same way.
        instrument->ClearCommands();
        EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 0 resumed 0 replaced 0\n")));
        EXPECT_EQ(instrument->Commands(),
                  (std::vector<std::string>{"date +%s", "printf abcd | head -c 3 | sha256sum",
                                            "head -c 65537 -- '/home/orvan/data/raw/" + longNames[30] + "' | sha256sum"}));
        instrument->ClearCommands();
        EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 0 resumed 0 replaced 0\n")));
        EXPECT_EQ(instrument->Commands(), std::vector<std::string>{"date +%s"});
        for (const std::string& name : names)
            EXPECT_EQ(Modified(local + "/raw/" + name), written) << name;
    }
}

// The same race where the drive stores times in 2-second steps (a write in
// an odd second is stored a second earlier, before the clock), or where the
// clock "date" tells is an hour, or years, off the file times: the mixed copy
// is checked again, never kept.
TEST_F(RunnerTest, ACopyWrittenAgainWithinItsSecondIsCheckedAgainWhateverTheDrivesStepOrClock)
{
    const long long written = 1700000001;
    const std::string live = instrument->DataPath("raw/live.qgx");
    struct Case {
        const char* what;
        const char* relayCase;
        long long clock;
        long long shown;
    };
    const Case cases[] = {
        {"times in 2-second steps", "case=even-times\n", written, written - 1},
        {"the clock an hour ahead of the file times", "case=none\n", written + 3600, written},
        {"the clock an hour behind the file times", "case=none\n", written - 3600, written},
        {"the clock far ahead", "case=none\n", 99999999999, written},
        {"the clock reset to 2000", "case=none\n", 946684800, written},
    };
    instrument->UseSftpServer(FakeInstrument::SftpServer::Relay);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(local + "/raw");
        instrument->SetRelayCase(c.relayCase);
        instrument->SetState("clock=" + std::to_string(c.clock) + "\n");
        instrument->AddFile("raw/live.qgx", Pattern(1 << 20, 'a'), written);
        // Written again in place while it is copied, within the same second.
        EXPECT_EQ(RunRewriting(live, Pattern(1 << 20, 'b'), written),
                  std::make_pair(0, std::string("ok fetched 1 resumed 0 replaced 0\n")));
        EXPECT_EQ(Modified(local + "/raw/live.qgx"), c.shown - 1);
        EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 0 resumed 0 replaced 1\n")));
        ExpectMirrored("live.qgx");
    }
}

// The same race where the files are written in this computer's clock and
// "date" is an hour off it, ahead or behind, a file dated ten minutes later
// beside, also where the instrument allows one channel: the mixed copy is
// checked again, never kept.
TEST_F(RunnerTest, ACopyWrittenAgainWithinItsSecondBesideALaterFileIsCheckedAgainWhateverTheClock)
{
    const std::string live = instrument->DataPath("raw/live.qgx");
    struct Case {
        const char* what;
        long long clockOff;
        int channels;
    };
    const Case cases[] = {
        {"the clock an hour ahead", 3600, 16},
        {"the clock an hour behind", -3600, 16},
        {"the clock an hour ahead, one channel", 3600, 1},
        {"the clock an hour behind, one channel", -3600, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(local + "/raw");
        if (c.channels == 1)
            instrument->LimitSessions(1);
        const long long written = std::time(nullptr);
        instrument->SetState("clock=" + std::to_string(written + c.clockOff) + "\n");
        instrument->AddFile("raw/live.qgx", Pattern(1 << 20, 'a'), written);
        instrument->AddFile("raw/later.qgx", "dated ten minutes later", written + 600);
        EXPECT_EQ(RunRewriting(live, Pattern(1 << 20, 'b'), written),
                  std::make_pair(0, std::string("ok fetched 2 resumed 0 replaced 0\n")));
        EXPECT_EQ(Modified(local + "/raw/live.qgx"), written - 1);
        EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 0 resumed 0 replaced 1\n")));
        ExpectMirrored("live.qgx");
        ExpectMirrored("later.qgx");
    }
}

// The instrument's clock judges the copies beside this computer's: one that
// allows a single channel tells it before SFTP takes that channel; one whose
// clock answers only once a file is read shows it is asked beside SFTP's
// start and the listing, not before them.
TEST_F(RunnerTest, TheInstrumentsClockJudgesTheCopiesWithoutHoldingTheFirstRead)
{
    // Half a day behind this computer's clock: trusted, and its present
    // second is not this computer's.
    const long long written = std::time(nullptr) - 12 * 3600;
    for (const bool oneChannel : {false, true}) {
        SCOPED_TRACE(oneChannel ? "one channel" : "clock answered at the first read");
        std::filesystem::remove_all(local + "/raw");
        instrument->ClearCommands();
        std::string state = "clock=" + std::to_string(written) + "\n";
        if (oneChannel) {
            instrument->UseSftpServer(FakeInstrument::SftpServer::Internal);
            instrument->LimitSessions(1);
        } else {
            instrument->UseSftpServer(FakeInstrument::SftpServer::Relay);
            instrument->SetRelayCase("case=log-reads\n");
            state += "clockwhen=READ\n";
        }
        instrument->SetState(state);
        instrument->AddFile("raw/now.qgx", "written in the instrument's present second", written);
        instrument->AddFile("raw/old.qgx", "written an hour before", written - 3600);
        // The newest of the folder, after the instrument's clock but not
        // this computer's: now.qgx is judged by the clock alone.
        instrument->AddFile("raw/between.qgx", "written by a file clock ahead of date", written + 6 * 3600);
        // After both clocks, it tells nothing of the file clock's present.
        instrument->AddFile("raw/ahead.qgx", "of a clock set back since", written + 3 * 86400);
        EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 4 resumed 0 replaced 0\n")));
        EXPECT_EQ(Modified(local + "/raw/now.qgx"), written - 1);
        EXPECT_EQ(Modified(local + "/raw/old.qgx"), written - 3600);
        EXPECT_EQ(Modified(local + "/raw/between.qgx"), written + 6 * 3600 - 1);
        EXPECT_EQ(Modified(local + "/raw/ahead.qgx"), written + 3 * 86400 - 1);
        EXPECT_EQ(instrument->Commands(), std::vector<std::string>{"date +%s"});
    }
}

// An instrument that cannot tell its clock: this computer's stands in, with
// room for the skew between the two. One that allows one channel and whose
// clock does not end in its time is read over a new connection.
TEST_F(RunnerTest, WithoutTheInstrumentsClockThisComputersStandsIn)
{
    const long long now = std::time(nullptr);
    instrument->AddFile("raw/recent.qgx", "written a minute ago", now - 60);
    instrument->AddFile("raw/old.qgx", "written a day ago", now - 86400);
    struct Case {
        const char* state;
        int channels;
    };
    // A garbled answer, and none within the clock's time (hang: every
    // command waits 30 s first); with one channel, a clock slow by 11 s and
    // one that never ends.
    const Case cases[] = {
        {"clock=unknown\n", 16}, {"hang=1\n", 16}, {"clockdelay=11\n", 1}, {"clockdelay=never\n", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        std::filesystem::remove_all(local + "/raw");
        instrument->SetState(c.state);
        if (c.channels != 16)
            instrument->LimitSessions(c.channels);
        EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 2 resumed 0 replaced 0\n")));
        EXPECT_EQ(Modified(local + "/raw/recent.qgx"), now - 61);
        EXPECT_EQ(Modified(local + "/raw/old.qgx"), now - 86400);
    }
}

TEST_F(RunnerTest, AnInstrumentClockSetBackStillRefreshesEveryChangedCopy)
{
    const long long now = 1700000000;
    const long long earlier = now - 86400;
    const std::string old = Pattern(200 * 1024, 'a');
    std::string rewritten = old;
    rewritten.replace(0, 8, "REWRITE!");
    struct Case {
        const char* name;
        long long firstTime;
        std::string second;
        long long secondTime;
    };
    const Case cases[] = {
        {"shrunk.qgx", now, old.substr(0, 1000), earlier},
        {"same-size.qgx", now, Pattern(200 * 1024, 'b'), earlier},
        {"head-and-tail.qgx", now, rewritten + "appended", earlier},
        {"from-the-future.qgx", now + 86400 * 365, old + "written now", now},
    };
    for (const Case& c : cases)
        instrument->AddFile(std::string("raw/") + c.name, old, c.firstTime);
    ASSERT_EQ(Run().second, "ok fetched 4 resumed 0 replaced 0\n");
    for (const Case& c : cases)
        instrument->AddFile(std::string("raw/") + c.name, c.second, c.secondTime);
    EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 0 resumed 1 replaced 3\n")));
    for (const Case& c : cases) {
        ExpectMirrored(c.name);
        EXPECT_EQ(Modified(local + "/raw/" + c.name), c.secondTime) << c.name;
    }
}

TEST_F(RunnerTest, AShorterCopyWithoutAHashIsFetchedWhole)
{
    const long long first = 1600000000;
    const std::string old = Pattern(100 * 1024, 'a');
    instrument->SetState("hash=none\n");
    instrument->AddFile("raw/grown.qgx", old, first);
    ASSERT_EQ(Run().second, "ok fetched 1 resumed 0 replaced 0\n");
    // The copy is older than the instrument's file: the rule alone refreshes it.
    instrument->AddFile("raw/grown.qgx", old + "appended", first - 60);
    EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 0 resumed 0 replaced 1\n")));
    ExpectMirrored("grown.qgx");
}

// An instrument that allows one channel hashes on it, SFTP's closed for the
// command once the copies under way there ended: every shorter copy is
// resumed, whatever was queued before it, its beginning shown before its
// copy and its whole after.
TEST_F(RunnerTest, OnOneChannelTheHashesRunBetweenTheCopies)
{
    instrument->LimitSessions(1);
    std::filesystem::create_directories(local + "/raw");
    std::vector<std::string> names;
    for (int i = 0; i < 5; ++i) {
        names.push_back("f" + std::to_string(i) + ".qgx");
        const std::string bytes = Pattern(300 * 1024, static_cast<char>('a' + i));
        instrument->AddFile("raw/" + names.back(), bytes, 1600000000);
        WriteAll(local + "/raw/" + names.back(), bytes.substr(0, 100 * 1024));
    }
    instrument->ClearCommands();
    EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 0 resumed 5 replaced 0\n")));
    for (const std::string& name : names)
        ExpectMirrored(name);
    const std::vector<std::string> commands = instrument->Commands();
    for (const char* hashed : {"head -c 102400 -- ", "head -c 307200 -- "}) {
        EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                                [hashed](const std::string& command) { return command.rfind(hashed, 0) == 0; }),
                  5)
            << ::testing::PrintToString(commands);
    }
}

TEST_F(RunnerTest, TheHashMayTakeLongerForALongerBeginning)
{
    // A hash answers in 12 s: past the bound of a short beginning, within
    // that of 10 MiB.
    const std::string small = Pattern(100 * 1024, 's');
    const std::string big = Pattern(10 << 20, 'b');
    instrument->AddFile("raw/small.qgx", small, 1600000000);
    instrument->AddFile("raw/big.qgx", big, 1600000000);
    ASSERT_EQ(Run().second, "ok fetched 2 resumed 0 replaced 0\n");
    instrument->AddFile("raw/small.qgx", small + "more", 1600003600);
    instrument->AddFile("raw/big.qgx", big + "more", 1600003600);
    instrument->SetState("hashdelay=12\n");
    EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 0 resumed 1 replaced 1\n")));
    ExpectMirrored("small.qgx");
    ExpectMirrored("big.qgx");
}

TEST_F(RunnerTest, AFileCutShortWhileItIsCopiedIsNamedAndTheRestGoesOn)
{
    instrument->AddFile("raw/big.qgx", Pattern(8 << 20, 'a'));
    instrument->AddFile("raw/small.qgx", "small");
    LinkProxy proxy(instrument->Port(0));
    QProcess runner;
    ASSERT_TRUE(StartHeld(runner, proxy, 2 << 20));
    ASSERT_EQ(::truncate(instrument->DataPath("raw/big.qgx").c_str(), 1 << 20), 0);
    proxy.Release();
    const auto [status, result] = Finished(runner);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(result.substr(0, result.find('\n')), "failed: 1 not mirrored (fetched 1 resumed 0 replaced 0)");
    EXPECT_NE(result.find("not mirrored: /home/orvan/data/raw/big.qgx: "), std::string::npos) << result;
    EXPECT_NE(result.find("changed while it was copied"), std::string::npos) << result;
    ExpectMirrored("small.qgx");
    EXPECT_EQ(LocalNames(), std::set<std::string>{"small.qgx"});

    // The next run copies the file as it is now.
    EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 1 resumed 0 replaced 0\n")));
    ExpectMirrored("big.qgx");
}

TEST_F(RunnerTest, FilesFinishedBeforeALinkCutArePutInPlace)
{
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) {
        names.push_back("f" + std::to_string(i) + ".qgx");
        instrument->AddFile("raw/" + names.back(), Pattern(200 * 1024, static_cast<char>('a' + i % 26)));
    }
    RunCutAfter(3 << 20);
    int mirrored = 0;
    for (const std::string& name : LocalNames()) {
        if (siphon::TemporaryNames::IsTemporary(name)) {
            // Only the downloads the cut stopped wait for the next run.
            EXPECT_FALSE(siphon::TemporaryNames::IsFinished(name)) << name;
            continue;
        }
        ExpectMirrored(name);
        ++mirrored;
    }
    EXPECT_GE(mirrored, 5);
}

TEST_F(RunnerTest, AKilledRunLeavesPartsThatTheNextRunResumesOrKeeps)
{
    std::map<std::string, std::string> files;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(i) + ".qgx";
        files[name] = Pattern(100 * 1024, static_cast<char>('a' + i % 26));
        instrument->AddFile("raw/" + name, files[name]);
    }
    // Whether a part holds the whole of its file.
    const auto completePart = [&] {
        if (!std::filesystem::exists(local + "/raw"))
            return false;
        for (const std::string& name : LocalNames()) {
            const std::string copy = siphon::TemporaryNames::CopyOf(name);
            std::error_code failed;
            if (siphon::TemporaryNames::IsTemporary(name) && files.count(copy)
                && std::filesystem::file_size(local + "/raw/" + name, failed) == files.at(copy).size())
                return true;
        }
        return false;
    };
    {
        LinkProxy proxy(instrument->Port(0));
        QProcess runner;
        ASSERT_TRUE(StartHeld(runner, proxy, 2 << 20));
        // Killed once the bytes that came before the hold made a part whole.
        EXPECT_TRUE(PumpUntil(completePart, 60000));
        runner.kill();
        runner.waitForFinished(10000);
    }
    // Downloads complete before the kill were never synced: none is
    // finished, each is still a part.
    std::map<std::string, std::uint64_t> parts;
    int complete = 0;
    for (const std::string& name : LocalNames()) {
        ASSERT_FALSE(siphon::TemporaryNames::IsFinished(name)) << name;
        if (!siphon::TemporaryNames::IsTemporary(name))
            continue;
        const std::string copy = siphon::TemporaryNames::CopyOf(name);
        parts[copy] = std::filesystem::file_size(local + "/raw/" + name);
        complete += parts[copy] == files[copy].size();
    }
    ASSERT_GT(complete, 0);
    // One of them, complete, is no longer on the instrument: its part may be
    // the only copy.
    const auto whole = std::find_if(parts.begin(), parts.end(),
                                    [&](const auto& part) { return part.second == files[part.first].size(); });
    const std::string gone = whole->first;
    const std::string gonePart = siphon::TemporaryNames::PartOf(local + "/raw/" + gone);
    ASSERT_EQ(::unlink(instrument->DataPath("raw/" + gone).c_str()), 0);
    parts.erase(gone);
    instrument->ClearCommands();

    const auto [status, result] = Run();
    int resumed = 0;
    for (const auto& [name, size] : parts)
        resumed += size >= siphon::PrefixProof::HashedFrom;
    EXPECT_EQ(status, 0) << result;
    EXPECT_EQ(result.rfind("ok fetched " + std::to_string(39 - resumed) + " resumed " + std::to_string(resumed)
                               + " replaced 0\n",
                           0),
              0u)
        << result;
    EXPECT_NE(result.find("leftover: " + gonePart + ": kept: an unfinished copy of a file no longer on the instrument"),
              std::string::npos)
        << result;
    EXPECT_EQ(ReadAll(gonePart), files[gone]);
    // Only the instrument's clock, the hash tool and the beginnings of the
    // parts are asked about.
    for (const std::string& command : instrument->Commands()) {
        if (command == "date +%s" || command == "printf abcd | head -c 3 | sha256sum")
            continue;
        const std::size_t name = command.find("/raw/") + 5;
        EXPECT_EQ(parts.count(command.substr(name, command.find('\'', name) - name)), 1u) << command;
    }
    std::set<std::string> expected{gonePart.substr(gonePart.rfind('/') + 1)};
    for (const auto& [name, bytes] : files) {
        if (name == gone)
            continue;
        expected.insert(name);
        EXPECT_EQ(ReadAll(local + "/raw/" + name), bytes) << name;
    }
    EXPECT_EQ(LocalNames(), expected);
}

TEST_F(RunnerTest, ALostSessionNamesEveryEntryNotMirrored)
{
    std::map<std::string, std::string> files;
    for (int i = 0; i < 20; ++i)
        files["f" + std::to_string(i) + ".qgx"] = Pattern(200 * 1024, static_cast<char>('a' + i));
    // A folder's files come before its sub-folders: the link is cut among the
    // first ones, some copied, some under way, the rest not reached.
    files["sub/big.bin"] = Pattern(6 << 20, 'b');
    for (const char* name : {"sub/inner.qgx", "sub/deeper/deep.qgx", "other/o.qgx"})
        files[name] = Pattern(1000, name[0]);
    for (const auto& [name, bytes] : files)
        instrument->AddFile("raw/" + name, bytes);
    const std::string result = RunCutAfter(2 << 20);

    std::set<std::string> named;
    std::istringstream lines(result);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("not mirrored: ", 0) == 0)
            named.insert(line.substr(14, line.find(": ", 14) - 14));
    }
    // Each file is either mirrored or named, itself or a folder above it.
    int mirrored = 0;
    for (const auto& [name, bytes] : files) {
        bool namedAbove = false;
        for (std::string path = "/home/orvan/data/raw/" + name; path != "/home/orvan/data/raw";
             path = path.substr(0, path.rfind('/')))
            namedAbove = namedAbove || named.count(path) > 0;
        const bool copied = ReadAll(local + "/raw/" + name) == bytes;
        EXPECT_NE(copied, namedAbove) << name << " in " << result;
        mirrored += copied;
    }
    EXPECT_GT(mirrored, 0) << result;
    EXPECT_LT(mirrored, static_cast<int>(files.size()));
}

TEST_F(RunnerTest, AFolderAnotherRunWritesIntoIsLeftToIt)
{
    instrument->AddFile("raw/a.qgx", "first");
    instrument->AddFile("raw/sub/b.qgx", "the instrument's b");
    const std::string sub = local + "/raw/sub";
    QDir().mkpath(QString::fromStdString(sub));
    const std::string theirs = siphon::TemporaryNames::PartOf(sub + "/b.qgx");
    WriteAll(theirs, "another run's download");
    {
        const siphon::FolderLock other(sub);
        const auto [status, result] = Run();
        EXPECT_EQ(status, 1);
        EXPECT_EQ(result, "failed: 1 not mirrored (fetched 1 resumed 0 replaced 0)\n"
                          "not mirrored: /home/orvan/data/raw/sub: another run writes into "
                              + sub + " now\n");
        EXPECT_EQ(ReadAll(theirs), "another run's download");
    }
    // Once it ended, its part is one more leftover.
    EXPECT_EQ(Run(), std::make_pair(0, std::string("ok fetched 1 resumed 0 replaced 0\n")));
    EXPECT_EQ(ReadAll(sub + "/b.qgx"), "the instrument's b");
    EXPECT_FALSE(std::filesystem::exists(theirs));
}

TEST_F(RunnerTest, EntriesItDoesNotCopyAreNamed)
{
    instrument->AddFile("raw/a.qgx", "the file");
    const std::string part = siphon::TemporaryNames::PartOf("a.qgx");
    const std::string finished = siphon::TemporaryNames::FinishedOf("a.qgx");
    instrument->AddFile("raw/" + part, "not the file");
    instrument->AddFile("raw/" + finished, "not the file either");
    ASSERT_EQ(::symlink("/etc/passwd", instrument->DataPath("raw/link.qgx").c_str()), 0);
    ASSERT_EQ(::mkfifo(instrument->DataPath("raw/pipe.qgx").c_str(), 0644), 0);

    const auto [status, result] = Run();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(result.substr(0, result.find('\n')), "failed: 4 not mirrored (fetched 1 resumed 0 replaced 0)");
    for (const std::string& entry : {part + ": the name is one the mirror keeps for its temporary files",
                                     finished + ": the name is one the mirror keeps for its temporary files",
                                     std::string("link.qgx: a link, pipe, socket or device: not followed"),
                                     std::string("pipe.qgx: a link, pipe, socket or device: not followed")})
        EXPECT_NE(result.find("not mirrored: /home/orvan/data/raw/" + entry), std::string::npos) << entry;
    ExpectMirrored("a.qgx");
    EXPECT_EQ(LocalNames(), std::set<std::string>{"a.qgx"});
}

// A run cut between a download's sync and its rename left a finished copy;
// the instrument has made a folder of that name since.
TEST_F(RunnerTest, AFinishedCopyWhoseNameIsNowAFolderIsKeptNotPutInPlace)
{
    instrument->AddFile("raw/day/inner.qgx", "in the folder");
    QDir().mkpath(QString::fromStdString(local + "/raw"));
    const std::string finished = siphon::TemporaryNames::FinishedOf(local + "/raw/day");
    WriteAll(finished, "a file once");
    const std::string kept
        = "leftover: " + finished + ": kept: a copy of a file the instrument now lists as a folder or other entry\n";
    EXPECT_EQ(Run(), std::make_pair(0, "ok fetched 1 resumed 0 replaced 0\n" + kept));
    EXPECT_EQ(Run(), std::make_pair(0, "ok fetched 0 resumed 0 replaced 0\n" + kept));
    EXPECT_EQ(ReadAll(local + "/raw/day/inner.qgx"), "in the folder");
    EXPECT_EQ(ReadAll(finished), "a file once");
}

TEST_F(RunnerTest, OneDestinationHasOneRunnerAtATime)
{
    instrument->AddFile("raw/big.qgx", Pattern(4 << 20, 'a'));
    LinkProxy proxy(instrument->Port(0));
    QProcess first;
    ASSERT_TRUE(StartHeld(first, proxy, 1 << 20, "first"));
    QProcess second;
    Start(second, Script(instrument->Fingerprint()), "second");
    const auto [secondStatus, secondResult] = Finished(second, "second");
    EXPECT_EQ(secondStatus, 1);
    EXPECT_EQ(secondResult,
              "failed: another run writes into " + local + "/raw now (fetched 0 resumed 0 replaced 0)\n");
    proxy.Release();
    EXPECT_EQ(Finished(first, "first"), std::make_pair(0, std::string("ok fetched 1 resumed 0 replaced 0\n")));
    ExpectMirrored("big.qgx");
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
            // Grown, it shows a new time: its bytes are shown to begin it.
            siphon::PrefixProof proof(session);
            options.begins = [&](std::uint64_t length) {
                return proof.Prove("/home/orvan/data/raw/live.qgx", local + "/live.qgx", length);
            };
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

TEST_F(SessionReadTest, QueuedFilesAreUnderWayTogetherBeforeAnyIsAnswered)
{
    std::map<std::string, std::string> files{{"first.qgx", "opens the queue"}, {"empty.qgx", ""}};
    for (int i = 0; i < 9; ++i)
        files["f" + std::to_string(i) + ".qgx"] = Pattern(10000 + 40000 * i, static_cast<char>('a' + i));
    for (const auto& [name, bytes] : files)
        instrument->AddFile("raw/" + name, bytes, 1600000000 + static_cast<long long>(bytes.size()));
    LinkProxy proxy(instrument->Port(0));
    Connect(proxy.Port());
    std::map<std::string, std::string> ended;
    const auto queue = [&](const siphon::RemoteSession::RemoteFile& file) {
        session.Queue("/home/orvan/data/raw/" + file.name, local + "/" + file.name, file, 0,
                      [&ended, name = file.name](const std::string& failure) { ended[name] = failure; });
    };
    std::vector<siphon::RemoteSession::RemoteFile> listed = session.ReadDirectory("/home/orvan/data/raw");
    ASSERT_EQ(listed.size(), files.size());
    const auto first = std::find_if(listed.begin(), listed.end(), [](const auto& file) { return file.name == "first.qgx"; });
    queue(*first);
    session.Finish();
    listed.erase(first);

    // Nothing the instrument sends comes through: each file is asked for all the same.
    proxy.HoldAfter(0);
    for (const siphon::RemoteSession::RemoteFile& file : listed)
        queue(file);
    int open = 0;
    for (QDeadlineTimer deadline(60000); open < 10 && !deadline.hasExpired(); QThread::msleep(10))
        open = instrument->OpenFiles("raw");
    EXPECT_EQ(open, 10);
    EXPECT_EQ(ended.size(), 1u);
    proxy.Release();
    session.Finish();

    ASSERT_EQ(ended.size(), files.size());
    for (const auto& [name, bytes] : files) {
        EXPECT_EQ(ended[name], "") << name;
        EXPECT_EQ(ReadAll(local + "/" + name), bytes) << name;
        EXPECT_EQ(Modified(local + "/" + name), 1600000000 + static_cast<long long>(bytes.size())) << name;
    }
}

TEST_F(SessionReadTest, QueuedFilesChangedOnceOpenAreNamedOrCopiedAsTheHandleShowsThem)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> change;
        const char* failure;  // empty: copied
        std::string copied;
        long long modified;
    };
    const std::string listed = Pattern(100000, 'a');
    const auto append = [](const std::string& path, long long modified) {
        std::ofstream(path, std::ios::app) << "more";
        SetModified(path, modified);
    };
    // Grown with its time kept, the file is copied as listed, and cut short
    // so, named; of another time, it is another version, copied whole with
    // that time.
    const Case cases[] = {
        {"same.qgx", [](const std::string&) {}, "", listed, 1600000000},
        {"grown.qgx", [&](const std::string& path) { append(path, 1600000000); }, "", listed, 1600000000},
        {"newer.qgx", [&](const std::string& path) { append(path, 1700000000); }, "", listed + "more", 1700000000},
        {"over.qgx",
         [&](const std::string& path) {
             std::ofstream(path, std::ios::in | std::ios::binary) << Pattern(100000, 'b');
             SetModified(path, 1700000000);
         },
         "", Pattern(100000, 'b'), 1700000000},
        {"short.qgx",
         [](const std::string& path) {
             ASSERT_EQ(::truncate(path.c_str(), 50000), 0);
             SetModified(path, 1600000000);
         },
         " ended at 50000 bytes, before the 100000 bytes it was listed with: it changed while it was copied", "", 0},
        {"cut.qgx",
         [](const std::string& path) {
             ASSERT_EQ(::truncate(path.c_str(), 50000), 0);
             SetModified(path, 1700000000);
         },
         "", listed.substr(0, 50000), 1700000000},
    };
    instrument->AddFile("raw/first.qgx", "opens the queue");
    for (const Case& one : cases)
        instrument->AddFile(std::string("raw/") + one.name, listed, 1600000000);
    LinkProxy proxy(instrument->Port(0));
    Connect(proxy.Port());
    std::map<std::string, std::string> ended;
    bool held = false;
    for (const siphon::RemoteSession::RemoteFile& file : session.ReadDirectory("/home/orvan/data/raw")) {
        if (file.name != "first.qgx" && !held) {
            // The queue's channel is open: from now on the instrument's answers wait.
            session.Finish();
            proxy.HoldAfter(0);
            held = true;
        }
        session.Queue("/home/orvan/data/raw/" + file.name, local + "/" + file.name, file, 0,
                      [&ended, name = file.name](const std::string& failure) { ended[name] = failure; });
    }
    const int changed = static_cast<int>(std::size(cases));
    int open = 0;
    for (QDeadlineTimer deadline(60000); open < changed && !deadline.hasExpired(); QThread::msleep(10))
        open = instrument->OpenFiles("raw");
    ASSERT_EQ(open, changed);
    for (const Case& one : cases)
        one.change(instrument->DataPath(std::string("raw/") + one.name));
    proxy.Release();
    session.Finish();

    for (const Case& one : cases) {
        if (*one.failure) {
            EXPECT_EQ(ended[one.name], "/home/orvan/data/raw/" + std::string(one.name) + one.failure);
        } else {
            EXPECT_EQ(ended[one.name], "") << one.name;
            EXPECT_TRUE(ReadAll(local + "/" + one.name) == one.copied) << one.name;
            EXPECT_EQ(Modified(local + "/" + one.name), one.modified) << one.name;
        }
    }
    EXPECT_TRUE(session.IsConnected());
}

TEST_F(SessionReadTest, QueuedFilesThatDoNotFitAreNamedAndTheQueueGoesOn)
{
    for (const char* name : {"a.qgx", "b.qgx", "c.qgx"})
        instrument->AddFile(std::string("raw/") + name, Pattern(200000, name[0]));
    const std::string full = local + "/full";
    std::filesystem::create_directory(full);
    SmallTmpfs disk(64 * 1024, full);
    if (!disk.Mounted())
        GTEST_SKIP() << "a small tmpfs cannot be mounted here";
    Connect(instrument->Port(0));
    const std::vector<siphon::RemoteSession::RemoteFile> listed = session.ReadDirectory("/home/orvan/data/raw");
    std::map<std::string, std::string> ended;
    for (const std::string& folder : {full, local})
        for (const siphon::RemoteSession::RemoteFile& file : listed)
            session.Queue("/home/orvan/data/raw/" + file.name, folder + "/" + file.name, file, 0,
                          [&ended, path = folder + "/" + file.name](const std::string& failure) {
                              ended[path] = failure;
                          });
    session.Finish();

    ASSERT_EQ(ended.size(), 6u);
    for (const siphon::RemoteSession::RemoteFile& file : listed) {
        EXPECT_EQ(ended[full + "/" + file.name], "Could not write " + full + "/" + file.name + ": No space left on device");
        EXPECT_EQ(ended[local + "/" + file.name], "") << file.name;
        EXPECT_EQ(ReadAll(local + "/" + file.name), Pattern(200000, file.name[0])) << file.name;
    }
    EXPECT_TRUE(session.IsConnected());
}

TEST_F(SessionReadTest, AStalledInstrumentEndsTheCallAndTheSession)
{
    for (int i = 0; i < 5; ++i)
        instrument->AddFile("raw/f" + std::to_string(i) + ".qgx", Pattern(100000, static_cast<char>('a' + i)));
    instrument->AddFile("raw/a.qgx", Pattern(2 << 20, 'a'));
    session.SetStallTimeout(std::chrono::seconds(1));
    int told = 0;
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"a download", [&] { session.Download("/home/orvan/data/raw/a.qgx", local + "/a.qgx"); }},
        {"queued files", [&] {
             for (const siphon::RemoteSession::RemoteFile& file : session.ReadDirectory("/home/orvan/data/raw"))
                 session.Queue("/home/orvan/data/raw/" + file.name, local + "/" + file.name, file, 0,
                               [&](const std::string&) { ++told; });
             session.Finish();
         }}};
    for (const auto& [name, call] : calls) {
        std::filesystem::remove_all(local);
        std::filesystem::create_directory(local);
        Connect(instrument->Port(0));
        // The queue's channel is open before the instrument stops.
        session.Queue("/home/orvan/data/raw/f0.qgx", local + "/opens the queue", {"f0.qgx", 100000}, 0,
                      [](const std::string&) {});
        session.Finish();
        instrument->Freeze();
        std::string error;
        try {
            call();
        } catch (const siphon::RemoteSession::Error& failure) {
            error = failure.what();
        }
        instrument->Thaw();
        EXPECT_NE(error.find("nothing came from the instrument for 1 s"), std::string::npos) << name << ": " << error;
        EXPECT_FALSE(session.IsConnected()) << name;
    }
    EXPECT_EQ(told, 0);
}

TEST_F(SessionReadTest, AFileReplacedWhileItIsReadIsNeverSpliced)
{
    // Two versions of one size, replaced by rename over and over while the
    // file is copied over several channels.
    const std::string versions[] = {Pattern(8 << 20, 'a'), Pattern(8 << 20, 'A')};
    const long long times[] = {1600000000, 1600003600};
    for (int i = 0; i < 2; ++i)
        instrument->AddFile("raw/v" + std::to_string(i), versions[i], times[i]);
    instrument->AddFile("raw/live.qgx", versions[0], times[0]);
    Connect(instrument->Port(0));
    std::atomic<bool> done{false};
    std::thread replacing([&] {
        for (int i = 0; !done; i = 1 - i) {
            const std::string next = instrument->DataPath("raw/next");
            if (::link(instrument->DataPath("raw/v" + std::to_string(i)).c_str(), next.c_str()) == 0)
                ::rename(next.c_str(), instrument->DataPath("raw/live.qgx").c_str());
        }
    });
    int copied = 0;
    for (int attempt = 0; attempt < 6; ++attempt) {
        const std::string target = local + "/live" + std::to_string(attempt);
        try {
            const siphon::RemoteSession::RemoteFile file = session.Download("/home/orvan/data/raw/live.qgx", target);
            const int version = file.modified == times[0] ? 0 : 1;
            EXPECT_EQ(file.modified, times[version]);
            EXPECT_TRUE(ReadAll(target) == versions[version]) << "a spliced copy in attempt " << attempt;
            EXPECT_EQ(Modified(target), times[version]);
            ++copied;
        } catch (const siphon::RemoteSession::Error& error) {
            EXPECT_NE(std::string(error.what()).find("changed while it was copied"), std::string::npos)
                << error.what();
            EXPECT_TRUE(session.IsConnected());
        }
    }
    done = true;
    replacing.join();
    // A file read through one handle is one version.
    EXPECT_GT(copied, 0);
}

TEST_F(SessionReadTest, ALongCommandEndsWhenTheInstrumentStalls)
{
    instrument->AddFile("raw/a.qgx", Pattern(1 << 20, 'a'));
    instrument->SetState("hashdelay=30\n");
    session.SetStallTimeout(std::chrono::seconds(2));
    Connect(instrument->Port(0));
    std::string error;
    std::thread freeze([&] {
        // The command is under way once the instrument logged it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (instrument->Commands().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        instrument->Freeze();
    });
    try {
        session.RunBounded(siphon::PrefixHashCommand("/home/orvan/data/raw/a.qgx", 1000, "sha256sum"),
                           std::chrono::hours(1));
    } catch (const siphon::RemoteSession::Error& failure) {
        error = failure.what();
    }
    freeze.join();
    instrument->Thaw();
    EXPECT_NE(error.find("nothing came from the instrument for 2 s"), std::string::npos) << error;
    EXPECT_FALSE(session.IsConnected());
}

} // namespace
