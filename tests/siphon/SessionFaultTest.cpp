#include "FolderMirror.h"
#include "LinkProxy.h"
#include "RunnerTest.h"
#include "SshSession.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using siphon::RemoteSession;

// A session that lists each folder in name order and can act just before
// the first file is queued, and before each command.
class OrderedSession : public siphon::SshSession {
public:
    CommandOutput RunBounded(const std::string& command, std::chrono::milliseconds limit,
                             const Answered& answered = nullptr) override
    {
        if (beforeCommand)
            beforeCommand(command);
        return SshSession::RunBounded(command, limit, answered);
    }

    std::vector<RemoteFile> ReadDirectory(const std::string& folder, bool everyKind) override
    {
        std::vector<RemoteFile> files = SshSession::ReadDirectory(folder, everyKind);
        std::sort(files.begin(), files.end(), [](const RemoteFile& a, const RemoteFile& b) { return a.name < b.name; });
        return files;
    }

    void Queue(const std::string& remote, const std::string& local, const RemoteFile& listed,
               std::uint64_t resumeFrom, const Ended& ended, const Begins& begins = nullptr) override
    {
        if (beforeFirstFile) {
            beforeFirstFile();
            beforeFirstFile = nullptr;
        }
        SshSession::Queue(remote, local, listed, resumeFrom, ended, begins);
    }

    std::function<void()> beforeFirstFile;
    std::function<void(const std::string&)> beforeCommand;
};

// The session and the mirror when the link or the instrument's SFTP side
// fails under them.
class SessionFaultTest : public RunnerTest {
protected:
    void Connect(int at, bool askClock = false)
    {
        ASSERT_EQ(session.Connect({"127.0.0.1", at, "orvan", instrument->Password(), folder.path + "/known_hosts",
                                   instrument->Fingerprint(), askClock}),
                  RemoteSession::ConnectResult::Connected)
            << session.LastError();
    }

    static constexpr const char* Files[] = {"a.qgx", "b.qgx", "c.qgx", "d.qgx", "sub/e.qgx"};

    // The remote raw folder: four files and a sub-folder. With current
    // copies: those of a.qgx and c.qgx are, b.qgx and d.qgx have none.
    void AddFiles(bool currentCopies)
    {
        for (const char* name : Files)
            instrument->AddFile(std::string("raw/") + name, Pattern(50000, name[0]), 1600000000);
        if (!currentCopies)
            return;
        std::filesystem::create_directories(local + "/raw");
        for (const char* name : {"a.qgx", "c.qgx"}) {
            WriteAll(local + "/raw/" + name, Pattern(50000, name[0]));
            SetModified(local + "/raw/" + name, 1600000000);
        }
    }

    // Every file is mirrored with its time.
    void ExpectTreeMirrored() const
    {
        for (const char* name : Files) {
            EXPECT_TRUE(ReadAll(local + "/raw/" + name) == ReadAll(instrument->DataPath(std::string("raw/") + name)))
                << name;
            EXPECT_EQ(Modified(local + "/raw/" + name), 1600000000) << name;
        }
    }

    // Mirrors the raw folder; what the run threw, if anything.
    std::string MirrorRaw(siphon::FolderMirror& mirror)
    {
        try {
            mirror.Run("/home/orvan/data/raw", local + "/raw");
        } catch (const RemoteSession::Error& failure) {
            return failure.what();
        }
        return {};
    }

    std::map<std::string, std::string> Named(const siphon::FolderMirror& mirror) const
    {
        std::map<std::string, std::string> named;
        for (const siphon::FolderMirror::Skipped& entry : mirror.NotMirrored())
            named[entry.path.substr(entry.path.rfind("raw/") + 4)] = entry.reason;
        return named;
    }

    OrderedSession session;
};

// A link that stays silent from the moment the first file's channel is
// asked for: shorter than the stall limit, it is ridden out, however short
// the times of a connection and of a command.
TEST_F(SessionFaultTest, AnOutageAsTheFilesStartIsRiddenOutUpToTheStallLimit)
{
    AddFiles(true);
    LinkProxy proxy(instrument->Port(0));
    session.SetConnectTimeout(std::chrono::seconds(2));
    session.SetCommandTimeout(std::chrono::milliseconds(200));
    session.SetStallTimeout(std::chrono::seconds(30));
    Connect(proxy.Port());
    std::thread outage;
    session.beforeFirstFile = [&] {
        proxy.HoldAfter(0);
        outage = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(3000));
            proxy.Release();
        });
    };
    siphon::FolderMirror mirror(session);
    const std::string error = MirrorRaw(mirror);
    if (outage.joinable())
        outage.join();
    EXPECT_EQ(error, "");
    EXPECT_EQ(Named(mirror), (std::map<std::string, std::string>{}));
    EXPECT_EQ(mirror.Result().fetched, 3);
    ExpectTreeMirrored();
}

// Beyond the stall limit the session is lost: only what was not current is
// named.
TEST_F(SessionFaultTest, ALostSessionNamesOnlyTheEntriesNotCurrent)
{
    AddFiles(true);
    LinkProxy proxy(instrument->Port(0));
    session.SetStallTimeout(std::chrono::seconds(3));
    Connect(proxy.Port());
    session.beforeFirstFile = [&] { proxy.HoldAfter(0); };
    siphon::FolderMirror mirror(session);
    const std::string error = MirrorRaw(mirror);
    proxy.Release();
    EXPECT_NE(error.find("nothing came from the instrument for 3 s"), std::string::npos) << error;
    const std::string notReached = "not reached: the session to the instrument was lost";
    EXPECT_EQ(Named(mirror),
              (std::map<std::string, std::string>{
                  {"b.qgx", "not copied: the session to the instrument was lost while it was under way"},
                  {"d.qgx", notReached},
                  {"sub", notReached}}));
}

// The session lost while the instrument hashes the long copies that a run
// gave a second less: each is named, none is touched.
TEST_F(SessionFaultTest, ALostSessionNamesTheCopiesWhoseCheckDidNotEnd)
{
    const long long written = 1600000000;
    std::filesystem::create_directories(local + "/raw");
    for (const char* name : {"a.qgx", "b.qgx", "c.qgx"}) {
        instrument->AddFile(std::string("raw/") + name, Pattern(100000, name[0]), written);
        WriteAll(local + "/raw/" + name, Pattern(100000, name[0]));
        SetModified(local + "/raw/" + name, written - 1);
    }
    LinkProxy proxy(instrument->Port(0));
    session.SetStallTimeout(std::chrono::seconds(3));
    Connect(proxy.Port());
    // Held as the hashes asked together go out.
    session.beforeCommand = [&](const std::string& command) {
        if (command.find("; ") != std::string::npos)
            proxy.HoldAfter(0);
    };
    siphon::FolderMirror mirror(session);
    const std::string error = MirrorRaw(mirror);
    proxy.Release();
    EXPECT_NE(error.find("nothing came from the instrument for 3 s"), std::string::npos) << error;
    const std::string notReached = "not reached: the session to the instrument was lost";
    EXPECT_EQ(Named(mirror), (std::map<std::string, std::string>{
                                 {"a.qgx", notReached}, {"b.qgx", notReached}, {"c.qgx", notReached}}));
    for (const char* name : {"a.qgx", "b.qgx", "c.qgx"}) {
        EXPECT_EQ(ReadAll(local + "/raw/" + name), Pattern(100000, name[0])) << name;
        EXPECT_EQ(Modified(local + "/raw/" + name), written - 1) << name;
    }
}

// The instrument holds back every byte from a point of the handshake on,
// each point in turn until one lets the session through: every failure says
// what did not come, within what time.
TEST_F(SessionFaultTest, AHandshakeThatTimesOutSaysSo)
{
    session.SetConnectTimeout(std::chrono::seconds(2));
    session.SetStallTimeout(std::chrono::seconds(2));
    const std::set<std::string> texts{"the instrument did not answer the SSH handshake within 2 s",
                                      "Could not open SFTP: nothing came from the instrument for 2 s"};
    int failures = 0;
    for (std::uint64_t after = 0; after < 20000; after += 300) {
        LinkProxy proxy(instrument->Port(0));
        proxy.HoldAfter(after);
        const auto result = session.Connect({"127.0.0.1", proxy.Port(), "orvan", instrument->Password(),
                                             folder.path + "/known_hosts", instrument->Fingerprint()});
        proxy.Release();
        if (result == RemoteSession::ConnectResult::Connected)
            break;
        ++failures;
        EXPECT_EQ(result, RemoteSession::ConnectResult::Failed) << after;
        EXPECT_EQ(texts.count(session.LastError()), 1u) << after << ": " << session.LastError();
    }
    EXPECT_GE(failures, 3);
    EXPECT_TRUE(session.IsConnected());
}

// An instrument that allows one channel counts the clock's until its command
// ends, here 3 s after its answer: the connect waits for that end asleep.
TEST_F(SessionFaultTest, TheConnectWaitsForTheClocksEndAsleep)
{
    // Milliseconds of CPU this thread used.
    const auto cpu = [] {
        rusage used{};
        ::getrusage(RUSAGE_THREAD, &used);
        return (used.ru_utime.tv_sec + used.ru_stime.tv_sec) * 1000
             + (used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1000;
    };
    instrument->LimitSessions(1);
    instrument->SetState("clock=1700000000\nclocklinger=3\n");
    const auto started = std::chrono::steady_clock::now();
    const auto before = cpu();
    Connect(instrument->Port(0), true);
    EXPECT_LT(cpu() - before, 500);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(session.InstrumentClock().seconds, 1700000000);
}

// The instrument's SFTP server ends the session's own channel as a sub-folder
// is listed; SSH lives on, and so does the run. With one channel allowed, the
// files are read over that channel too.
TEST_F(SessionFaultTest, AListingChannelClosedWhileSshLivesIsOpenedAgain)
{
    instrument->UseSftpServer(FakeInstrument::SftpServer::Relay);
    AddFiles(false);
    for (const int channels : {16, 1}) {
        SCOPED_TRACE(channels);
        instrument->LimitSessions(channels);
        instrument->SetRelayCase("case=close-listing\nfile=sub\n");
        std::filesystem::remove_all(local + "/raw");
        const auto [status, result] = Run();
        EXPECT_EQ(instrument->RelayLog().size(), 1u);
        EXPECT_EQ(status, 0) << result;
        EXPECT_EQ(result, "ok fetched 5 resumed 0 replaced 0\n");
        ExpectTreeMirrored();
    }
}

} // namespace
