/*
 * Unit tests for the remote-session layer, run against a FakeSession that records each command,
 * answers from canned output and can hang, fail or refuse on request. The free functions are
 * checked directly: RunStep, RetrieveDriveInfo, ListRemoteDirectory, name filtering, local naming,
 * EndOfStep and DescribeConnectFailure. SessionWorker tests post jobs to the worker thread and
 * pump the event loop until their end callbacks arrive. OperationRunner tests record every call it
 * makes into a RecordingView window.
 */
#include "FakeSession.h"
#include "FileLists.h"
#include "OperationRunner.h"
#include "OperationStep.h"
#include "SessionWorker.h"
#include "TempFolder.h"
#include "EventPump.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>

namespace {

using namespace siphon;
using Commands = std::vector<std::string>;

// The remote listing command that the fake answers from its outputs map; RunStep and
// RetrieveDriveInfo issue exactly this string.
const std::string Listing = "/usr/local/bin/listfiles /home/orvan/data";

// Only Synchronise stops after the df check and keeps the session open. Every other operation
// closes the session after its commands, and the drive is read only for the information and delete
// operations.
TEST(SessionCore, EachOperationsStepRunsItsCommandsAndCloses)
{
    struct Case {
        Operation operation;
        bool fillList;
        Commands commands;
        bool driveRead;
        bool stillConnected;
    };
    const Case cases[] = {
        {Operation::Synchronise, false, {"df"}, false, true},
        {Operation::DriveInformation, true, {"df", Listing, "df"}, true, false},
        {Operation::DeleteRaw, false, {"df", "rm /home/orvan/data/raw*", Listing, "df"}, true, false},
        {Operation::DeleteArchive, false, {"df", "rm /home/orvan/data/archive*", Listing, "df"}, true, false},
        {Operation::RefreshList, true,
         {"df", "/usr/local/bin/listfiles /home/orvan/data/summaries",
          "/usr/local/bin/countfiles /home/orvan/data/summaries"},
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.operation));
        FakeSession session;
        // One raw file in the listing, used by the operations that run the listing command.
        session.outputs[Listing] = {"/home/orvan/data/raw/a.qgx\n", ""};
        // The session must already be connected before RunStep, which expects a live session.
        session.Connect({});
        StepRequest request;
        request.operation = c.operation;
        request.fillList = c.fillList;
        // Only RefreshList with fillList uses this folder, as the listing and count commands in
        // its case show.
        request.listFolder = "/home/orvan/data/summaries";
        const StepResult result = RunStep(session, request);
        EXPECT_TRUE(result.mounted);
        EXPECT_EQ(session.Commands(), c.commands);
        EXPECT_EQ(result.driveRead, c.driveRead);
        EXPECT_EQ(session.IsConnected(), c.stillConnected);
    }
}

// When the df output lacks the instrument's drive, the step stops after df, reports unmounted and
// closes the session.
TEST(SessionCore, AMissingDriveEndsTheStepClosed)
{
    FakeSession session;
    // Only the root filesystem is listed, so no data drive is found.
    session.outputs["df"] = {"/dev/root 100 50 50 50% /\n", ""};
    session.Connect({});
    StepRequest request;
    request.operation = Operation::DeleteRaw;
    const StepResult result = RunStep(session, request);
    EXPECT_FALSE(result.mounted);
    EXPECT_EQ(session.Commands(), Commands{"df"});
    EXPECT_FALSE(session.IsConnected());
}

// The first half counts files per folder from a full listing; the second half, with no listing
// output, falls back to one count command per folder.
TEST(SessionCore, DriveInformationFromTheListingOrEachCount)
{
    FakeSession session;
    session.Connect({});
    // Two raw files, a blank line that adds nothing, one summary and one archive file give {2, 0,
    // 1, 1, 0, 0, 0}.
    session.outputs[Listing] = {"/home/orvan/data/raw/a.qgx\n/home/orvan/data/raw/b.qgx\n\n"
                                "/home/orvan/data/summaries/s.txt\n/home/orvan/data/archive/old.qgx\n",
                                ""};
    siphon::Listing listing;
    DriveInfo drive = RetrieveDriveInfo(session, listing);
    EXPECT_EQ(drive.counts, (std::array<int, DriveInfo::FolderCount>{2, 0, 1, 1, 0, 0, 0}));
    EXPECT_TRUE(drive.found);
    // The block figures come from the fake's default df answer.
    EXPECT_EQ(drive.totalBlocks, 900);
    EXPECT_EQ(drive.availableBlocks, 100);
    EXPECT_TRUE(listing.available);
    EXPECT_FALSE(drive.counted);

    FakeSession counting;
    counting.Connect({});
    // The leading space and newline are tolerated: " 3" counts as 3 at the kobu index.
    counting.outputs["/usr/local/bin/countfiles /home/orvan/data/kobu"] = {" 3\n", ""};
    // Unparseable count output leaves that folder at 0 instead of failing the whole call.
    counting.outputs["/usr/local/bin/countfiles /home/orvan/data/raw"] = {"many", ""};
    siphon::Listing none;
    drive = RetrieveDriveInfo(counting, none);
    EXPECT_EQ(drive.counts, (std::array<int, DriveInfo::FolderCount>{0, 0, 0, 0, 3, 0, 0}));
    EXPECT_TRUE(drive.counted);
    EXPECT_FALSE(none.available);
}

// Only the known data, status, image, archive and text extensions are listed; partial downloads,
// logs and names without an extension are skipped.
TEST(SessionCore, NamesTheListingTakes)
{
    const std::pair<const char*, bool> cases[] = {
        {"x.qgx", true},       {"a.status", true},   {"b.data", true},  {"b.metadata", true}, {"c.zip", true},
        {"d.jpg", true},       {"e.png", true},      {"f.txt", true},   {"x.qgx.part", false}, {"run.log", false},
        {"noextension", false},
    };
    for (const auto& [name, taken] : cases)
        EXPECT_EQ(IsListedName(name), taken) << name;
}

// An existing file is never overwritten: a free name inserts "(n)" before the extension, starting
// at 2 and counting up past taken names, or appends it when there is no extension.
TEST(SessionCore, LocalNamesNeverOverwrite)
{
    TempFolder temp;
    const std::string folder = temp.path + "/";
    EXPECT_EQ(FreeLocalName(folder, "x.qgx"), folder + "x.qgx");
    WriteAll(folder + "x.qgx", "");
    EXPECT_EQ(FreeLocalName(folder, "x.qgx"), folder + "x(2).qgx");
    WriteAll(folder + "x(2).qgx", "");
    EXPECT_EQ(FreeLocalName(folder, "x.qgx"), folder + "x(3).qgx");
    WriteAll(folder + "plain", "");
    EXPECT_EQ(FreeLocalName(folder, "plain"), folder + "plain(2)");
}

// The remote count of 2 caps the result at two listed names. b.log is skipped without using up the
// count, and d.qgx is never reached.
TEST(SessionCore, AListStopsAtTheCountAndTakesOnlyListedNames)
{
    FakeSession session;
    session.Connect({});
    const std::string folder = "/home/orvan/data/raw3/";
    session.outputs["/usr/local/bin/countfiles " + folder] = {"2", ""};
    session.folders[folder] = {{"a.qgx", 1, 0, false}, {"b.log", 1, 0, false}, {"c.qgx", 1, 0, false},
                               {"d.qgx", 1, 0, false}};
    siphon::Listing listing;
    EXPECT_EQ(ListRemoteDirectory(session, folder, listing), (Commands{folder + "a.qgx", folder + "c.qgx"}));
}

// The worker answers on the thread that posted, and a blocked call ends on Abort.
TEST(SessionCore, TheWorkerHandsBackAndAborts)
{
    // Creates the event loop that end callbacks are delivered through.
    TestCoreApplication();
    auto owned = std::make_unique<FakeSession>();
    // A reference is kept because the worker takes ownership of the session.
    FakeSession& session = *owned;
    // The fake blocks on df until the worker is aborted.
    session.hangingCommand = "df";
    SessionWorker worker(std::move(owned));
    session.Connect({});
    std::string failure;
    bool done = false;
    std::atomic<bool> onWorker{false};
    worker.Post(
        [&](RemoteSession& remote) {
            onWorker = QThread::currentThread() != QCoreApplication::instance()->thread();
            remote.Run("df");
        },
        [&](const std::string& error) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            failure = error;
            done = true;
        });
    // The end callback is queued back to the posting thread, so it cannot have run during Post.
    EXPECT_FALSE(done) << "the end comes back only after the job";
    // Waiting for the command ensures the job is blocked inside Run before Abort.
    ASSERT_TRUE(PumpUntil([&] { return session.Commands().size() == 1; }));
    worker.Abort();
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    EXPECT_TRUE(onWorker);
    EXPECT_EQ(failure, "Cancelled");
}

// Stop pressed while the worker is still busy: the job in progress fails,
// the connection posted before Stop is cancelled rather than begun and left
// hanging, and a job posted after it runs.
TEST(SessionCore, AnAbortCancelsTheJobsPostedBeforeItOnly)
{
    // The first job hangs in df and the second would hang in Connect, so Abort has to cancel a
    // running job and a queued one.
    TestCoreApplication();
    auto owned = std::make_unique<FakeSession>();
    FakeSession& session = *owned;
    session.Connect({});
    session.hangingCommand = "df";
    session.hangConnect = true;
    SessionWorker worker(std::move(owned));
    Commands ends;
    worker.Post([](RemoteSession& remote) { remote.Run("df"); },
                [&](const std::string& error) { ends.push_back("busy " + error); });
    worker.Post([](RemoteSession& remote) { remote.Connect({}); },
                [&](const std::string& error) { ends.push_back("connect " + error); });
    ASSERT_TRUE(PumpUntil([&] { return session.Commands().size() == 1; }));
    // Abort applies only to jobs already posted; the job posted below must still start.
    worker.Abort();
    std::atomic<bool> laterBegan{false};
    worker.Post(
        [&](RemoteSession& remote) {
            laterBegan = true;
            remote.Connect({});
        },
        [&](const std::string& error) { ends.push_back("later " + error); });
    // Both earlier jobs end with "Cancelled", in posting order.
    ASSERT_TRUE(PumpUntil([&] { return ends.size() == 2; }));
    EXPECT_EQ(ends, (Commands{"busy Cancelled", "connect Cancelled"}));
    // The later connection hangs as told until the next abort.
    ASSERT_TRUE(PumpUntil([&] { return laterBegan.load(); }));
    worker.Abort();
    ASSERT_TRUE(PumpUntil([&] { return ends.size() == 3; }));
    // The later connect, ended by the second abort, reports an empty error rather than a
    // cancellation.
    EXPECT_EQ(ends.back(), "later ");
    // The first login is the direct Connect above; the second is the later job's. The queued
    // connect never logged in.
    EXPECT_EQ(session.logins.size(), 2u) << "the cancelled connection never began";
}

// What the runner hands to the window, in order.
class RecordingView : public OperationRunner::View {
public:
    // Records the fingerprint asked about and answers with the case's trust choice.
    bool AskToTrust(const std::string& fingerprint) override
    {
        calls.push_back("ask " + fingerprint);
        return trust;
    }
    void SessionUp(Operation) override { calls.push_back("up"); }
    StepRequest PrepareStep(Operation) override
    {
        calls.push_back("prepare");
        return {};
    }
    void StepDone(const StepRequest&, const StepResult& result, const std::string& error) override
    {
        // The label is the error text when there is one, otherwise the mount outcome.
        calls.push_back("step " + (!error.empty() ? error : result.mounted ? "mounted" : "unmounted"));
        // StepDone and ConnectFailed both set done, so the test can wait for whichever end
        // happens.
        done = true;
    }
    void ConnectFailed(Operation, RemoteSession::ConnectResult result) override
    {
        calls.push_back("failed " + std::to_string(static_cast<int>(result)));
        done = true;
    }

    bool trust = false;
    bool done = false;
    Commands calls;
};

// Only an attended operation with an unknown host key asks the person. Synchronise fails without
// asking, and a changed key is refused without asking. Each attempt ends in exactly one StepDone
// or ConnectFailed.
TEST(SessionCore, TheRunnerAsksOnlyAPersonAndEndsEveryAttemptOnce)
{
    TestCoreApplication();
    using Result = RemoteSession::ConnectResult;
    struct Case {
        const char* what;
        Operation operation;
        Result result;
        bool trust;
        std::string failingCommand;
        Commands calls;
    };
    const Case cases[] = {
        {"connected", Operation::DriveInformation, Result::Connected, false, "", {"up", "prepare", "step mounted"}},
        {"refused", Operation::DeleteRaw, Result::Failed, false, "", {"failed 1"}},
        {"unknown key declined", Operation::RefreshList, Result::HostKeyUnknown, false, "",
         {"ask SHA256:fake", "failed 2"}},
        {"unknown key trusted", Operation::DeleteArchive, Result::HostKeyUnknown, true, "",
         {"ask SHA256:fake", "up", "prepare", "step mounted"}},
        {"unknown key at the scheduled start", Operation::Synchronise, Result::HostKeyUnknown, true, "",
         {"failed 2"}},
        {"changed key", Operation::DriveInformation, Result::HostKeyChanged, true, "", {"failed 3"}},
        {"failed command", Operation::Synchronise, Result::Connected, false, "df",
         {"up", "prepare", "step Channel lost running df"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto session = std::make_unique<FakeSession>();
        session->connectResult = c.result;
        session->failingCommand = c.failingCommand;
        const FakeSession& fake = *session;
        SessionWorker worker(std::move(session));
        RecordingView view;
        view.trust = c.trust;
        // The scheduler runs each step at once instead of deferring it.
        OperationRunner runner(worker, view, [](std::function<void()> step) { step(); });
        runner.Run(c.operation, {"127.0.0.1", 22, "orvan", "x", "/dev/null", {}});
        ASSERT_TRUE(PumpUntil([&] { return view.done; }));
        // Jobs end in order: once this one has, so has the runner's last.
        bool drained = false;
        // Waits until every job the runner queued has finished, so that no call lands in the view
        // after the comparison.
        worker.Post([](RemoteSession&) {}, [&](const std::string&) { drained = true; });
        ASSERT_TRUE(PumpUntil([&] { return drained; }));
        EXPECT_EQ(view.calls, c.calls);
        if (c.trust && c.result == Result::HostKeyUnknown && c.operation != Operation::Synchronise) {
            // A trusted unknown key is handed to the next login as its trusted fingerprint.
            EXPECT_EQ(fake.logins.back().trustedFingerprint, "SHA256:fake");
        }
    }
}

} // namespace

namespace {

// The synchronisation runs unattended: none of its ends shows a box.
TEST(SessionCore, EachStepEndsAsItsOperationWants)
{
    struct Case {
        Operation operation;
        bool failed;
        bool mounted;
        StepEnd end;
    };
    const Case cases[] = {
        {Operation::DriveInformation, true, false, StepEnd::Failed},
        {Operation::Synchronise, true, false, StepEnd::FailedUnattended},
        {Operation::DeleteRaw, false, false, StepEnd::DriveMissing},
        {Operation::Synchronise, false, false, StepEnd::DriveMissingUnattended},
        {Operation::Synchronise, false, true, StepEnd::RunScripts},
        {Operation::None, false, true, StepEnd::Nothing},
        {Operation::None, true, true, StepEnd::Failed},
        {Operation::RefreshList, false, true, StepEnd::ShowResults},
        {Operation::DeleteArchive, false, true, StepEnd::ShowResults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.operation)) + (c.failed ? " failed" : "")
                     + (c.mounted ? " mounted" : ""));
        EXPECT_EQ(EndOfStep(c.operation, c.failed, c.mounted), c.end);
    }
}

TEST(SessionCore, AFailedConnectionSaysWhatHappened)
{
    using Result = RemoteSession::ConnectResult;
    // An unknown key yields no message text, since the runner asks the person in that case.
    EXPECT_TRUE(DescribeConnectFailure(Result::HostKeyUnknown, "10.0.0.7", "/k").text.empty());
    // A changed key names the host and the known-hosts file in the message text.
    const ConnectFailure changed = DescribeConnectFailure(Result::HostKeyChanged, "10.0.0.7", "/k/known_hosts");
    EXPECT_EQ(changed.caption, "Error");
    EXPECT_EQ(changed.text, "The host key of 10.0.0.7 has changed; connection refused.  If the instrument was "
                            "replaced, remove its entry from /k/known_hosts.");
    EXPECT_EQ(DescribeConnectFailure(Result::Failed, "10.0.0.7", "/k").caption, "Connection Error");
}

} // namespace
