/*
 * Tests AnalyzerSession with every outside part faked: RecordingHost logs what the window is told,
 * FakeConnectWindow counts its pages and notices, ScriptedLink stands for the instrument, and
 * ManualTimers moves time only when a test says so. Begin goes through the main window's order:
 * Open, CheckVersion, CreateCatalogue, ApplyConfiguration and then InstallLink. Deliver hands a
 * line to the link and flushes the session's posted events, so each line is handled before the
 * next check. Time-dependent behaviour, such as the 50 ms pause between commands, reply time-outs
 * and disconnect waits, is stepped with timers->Advance.
 */
#include "AnalyzerConfig.h"
#include "AnalyzerSession.h"
#include "DataExchange.h"
#include "EventPump.h"
#include "FakeConnectWindow.h"
#include "FixedIntegrationPage.h"
#include "GasFormulas.h"
#include "OutputsRestore.h"
#include "ProgramRun.h"
#include "ManualTimers.h"
#include "ScriptedLink.h"
#include "SessionHost.h"
#include "xnode.h"
#include "xtree.h"

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Sent = std::vector<std::string>;

// The window as the session sees it: records what it is told.
class RecordingHost : public SessionHost {
public:
    struct Box {
        std::string text;
        std::string caption;
    };
    // The flag argument is ignored; only the text and caption are kept.
    void ShowBox(const std::string& text, const std::string& caption, bool) override { boxes.push_back({text, caption}); }
    void ShowBoxLater(const std::string& text, const std::string& caption) override
    {
        boxes.push_back({text, caption});
    }
    // Every question is recorded as a box and answered with answerYes, which the version test
    // turns to false.
    bool AskYesNo(const std::string& text, const std::string& caption) override
    {
        boxes.push_back({text, caption});
        return answerYes;
    }
    void LineApplied(const std::string& text, bool) override { applied.push_back(text); }
    void IntegrationRunningChanged(bool on) override { running = on; }
    void RestoreAcknowledged() override { ++restoreAcks; }
    void ConnectionEnding() override { ++endings; }

    std::vector<Box> boxes;
    std::vector<std::string> applied;
    bool answerYes = true;
    bool running = false;
    int restoreAcks = 0;
    int endings = 0;
};

// A session on time the test moves, with a scripted link.
class SessionTest : public ::testing::Test {
protected:
    static constexpr const char* Config =
        "(EmbeddedSW(Model KV-4410)(Version 8.9.5))"
        "(Outputs(RS232(Baud 9600)(Freq 10)(IM TRUE))(ENet(Freq 10)(EOL 0A)(IM TRUE)))"
        "(Coef(Current(SerialNo 72H-0815)))(Calibrate(ZeroCO2(Val 1.5)))";

    void SetUp() override
    {
        // A core application must exist before the session is built, since the session receives
        // posted events.
        TestCoreApplication();
        session = MakeSession(run);
    }
    void TearDown() override
    {
        // The session goes first, then pending deferred deletions run, so nothing it scheduled
        // outlives the host and window destroyed after it.
        session.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The run is passed in, so tests can build a later session of the same run or of a new run.
    std::unique_ptr<AnalyzerSession> MakeSession(ProgramRun& sessionRun)
    {
        return std::make_unique<AnalyzerSession>(
            sessionRun, &connectWindow, &host, QCoreApplication::applicationDirPath().toStdString() + "/4410tree.dtd",
            timers);
    }

    // Begins a connection as the main window does.
    ScriptedLink* Begin(ConnectionKind connectionKind = ConnectionEthernet, ModelKind modelKind = Model4410,
                        const std::string& config = Config)
    {
        // The session is the link's parent; the unique_ptr below hands it ownership, and the raw
        // pointer is kept only for scripting.
        auto* link = new ScriptedLink(session.get());
        EXPECT_TRUE(session->Open(connectionKind, modelKind, 10.0f));
        EXPECT_TRUE(session->CheckVersion(config));
        session->CreateCatalogue();
        session->ApplyConfiguration(config);
        session->InstallLink(std::unique_ptr<DataExchange>(link));
        return link;
    }
    // Begins a connection whose one empty line spends the run's first-line skip.
    ScriptedLink* Connect(ConnectionKind connectionKind = ConnectionEthernet, ModelKind modelKind = Model4410,
                          const std::string& config = Config)
    {
        ScriptedLink* link = Begin(connectionKind, modelKind, config);
        // Without this, the first line a test delivers would be dropped as the run's first line.
        Deliver(link, "");
        return link;
    }
    void Deliver(ScriptedLink* link, const std::string& line)
    {
        link->Receive(line);
        // Only the session's posted events are sent, so the line is fully handled when Deliver
        // returns.
        QCoreApplication::sendPostedEvents(session.get());
    }
    std::string Value(const char* path) const { return session->GetTree()->Query(path)->GetValue(); }

    // Shared with the session, which arms its pacing and time-out timers on this clock.
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    RecordingHost host;
    FakeConnectWindow connectWindow;
    // Holds the per-run state: the first-line skip and the first-record clearing of Integral and
    // Peak.
    ProgramRun run;
    std::unique_ptr<AnalyzerSession> session;
};

TEST_F(SessionTest, ReceivedLinesAreRoutedIntoTheTreeAndToTheirListeners)
{
    struct Case {
        const char* name;
        const char* line;
        const char* path;     // a node the line sets, or null
        const char* value;
        const char* caption;  // the box it shows, or null
        const char* text;
    };
    // Error "Received FALSE" shows nothing, and a DeviceUpdate identical to the previous one shows
    // no second box.
    const Case cases[] = {
        {"data record", "(Data(CO2D 12.5))", "(KV4410(Data(CO2D)", "12.5", nullptr, nullptr},
        {"reply below the root", "(Outputs(ENet(Freq 20)))", "(KV4410(Outputs(ENet(Freq)", "20", nullptr, nullptr},
        {"empty line", "", nullptr, nullptr, nullptr, nullptr},
        {"remote error", "(Error(Received TRUE(Text Bad value)))", nullptr, nullptr, "Error (Remote)", "Bad value"},
        {"error cleared", "(Error(Received FALSE(Text ignored)))", nullptr, nullptr, nullptr, nullptr},
        {"device notice", "(DeviceUpdate(Title Update)(Text Rebooting))", nullptr, nullptr, "Update", "Rebooting"},
        {"same notice again", "(DeviceUpdate(Title Update)(Text Rebooting))", nullptr, nullptr, nullptr, nullptr},
    };
    ScriptedLink* link = Connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.boxes.clear();
        host.applied.clear();
        Deliver(link, c.line);
        if (c.path) {
            EXPECT_EQ(Value(c.path), c.value);
        }
        // Each non-empty line is reported wrapped as "(KV4410...)"; an empty line is not reported.
        const Sent applied = *c.line ? Sent{std::string("(KV4410") + c.line + ")"} : Sent{};
        EXPECT_EQ(host.applied, applied);
        ASSERT_EQ(host.boxes.size(), c.caption ? 1u : 0u);
        if (c.caption) {
            EXPECT_EQ(host.boxes[0].caption, c.caption);
            EXPECT_EQ(host.boxes[0].text, c.text);
        }
    }
}

TEST_F(SessionTest, TheFirstLineAndTheFirstRecordAreSpecialOncePerProgramRun)
{
    ScriptedLink* link = Begin();
    // The run's first line is dropped.
    Deliver(link, "(Data(CO2D 7))");
    EXPECT_EQ(Value("(KV4410(Data(CO2D)"), "") << "the run's first line is not applied";
    // The first record applies CO2D but resets Integral and Peak to 0; from then on the record's
    // own values apply.
    Deliver(link, "(Data(CO2D 8)(Integral 5)(Peak 6))");
    EXPECT_EQ(Value("(KV4410(Data(CO2D)"), "8");
    EXPECT_EQ(Value("(KV4410(Data(Integral)"), "0") << "the run's first record clears Integral and Peak";
    EXPECT_EQ(Value("(KV4410(Data(Peak)"), "0");
    Deliver(link, "(Data(Integral 5))");
    EXPECT_EQ(Value("(KV4410(Data(Integral)"), "5");

    // A new session of the same run: its first line and first record are applied unchanged.
    session = MakeSession(run);
    link = Begin();
    Deliver(link, "(Data(CO2D 9)(Integral 5)(Peak 6))");
    EXPECT_EQ(Value("(KV4410(Data(CO2D)"), "9") << "a later session of the run applies its first line";
    EXPECT_EQ(Value("(KV4410(Data(Integral)"), "5");
    EXPECT_EQ(Value("(KV4410(Data(Peak)"), "6");

    // A fresh run starts with its own skip again.
    ProgramRun nextRun;
    session = MakeSession(nextRun);
    link = Begin();
    Deliver(link, "(Data(CO2D 9))");
    EXPECT_EQ(Value("(KV4410(Data(CO2D)"), "") << "another run has its own first line";
}

TEST_F(SessionTest, MalformedLinesShowTheLocalErrorOnceAndStillMeetTheQueue)
{
    ScriptedLink* link = Connect();
    Deliver(link, "(Ack)");
    session->SendAndWait("(A 1)", "(Ack", {}, 2000);
    // This line fails to parse, yet it still holds "(Ack", so it answers (A 1); the second bad
    // line adds no second box.
    Deliver(link, "(Foo(Ack");
    Deliver(link, "(Baz(Qux");
    ASSERT_EQ(host.boxes.size(), 1u);
    // The caption carries two trailing newlines.
    EXPECT_EQ(host.boxes[0].caption, "Local Error\n\n");
    const std::string text = host.boxes[0].text;
    EXPECT_EQ(text.rfind("Possible software version mismatch.", 0), 0u);
    EXPECT_NE(text.find("Parse Error: Foo in :KV4410 Foo \n(KV4410(Foo(Ack)"), std::string::npos) << text;
    session->SendAndWait("(B 1)", "(Ack", {}, 2000);
    timers->Advance(50ms);
    EXPECT_EQ(link->Sent().back(), "(B 1)") << "the failed line answered A";
}

TEST_F(SessionTest, TheNextCommandIsWrittenFiftyMillisecondsAfterTheReply)
{
    ScriptedLink* link = Connect();
    Deliver(link, "(Ack)");
    std::vector<std::string> ran;
    // The callback records how many lines were sent when it ran.
    session->SendAndWait("(A 1)", "(Ack", [&] { ran.push_back("A:" + std::to_string(link->Sent().size())); }, 2000);
    session->SendAndWait("(B 1)", "(Ack", [&] { ran.push_back("B"); }, 2000);
    session->SendCommand("(Outputs ?)", false);
    // A query is written at once even while (A 1) waits for its reply.
    EXPECT_EQ(link->Sent(), (Sent{"(A 1)", "(Outputs ?)"})) << "a query passes the busy queue";

    // A data record is not the awaited "(Ack", so nothing advances.
    Deliver(link, "(Data(CO2D 1))");
    EXPECT_EQ(link->Sent().size(), 2u);
    Deliver(link, "(Ack(Received TRUE))");
    // The next command waits 50 ms after the reply; at 49 ms neither (B 1) nor A's callback has
    // run.
    timers->Advance(49ms);
    EXPECT_EQ(link->Sent().size(), 2u) << "the step is not over";
    EXPECT_TRUE(ran.empty());
    timers->Advance(1ms);
    EXPECT_EQ(link->Sent().back(), "(B 1)");
    // A's callback saw 3 sent lines, so it ran after (B 1) was written.
    EXPECT_EQ(ran, Sent{"A:3"}) << "the callback runs once the next command was written";
    Deliver(link, "(Ack)");
    EXPECT_EQ(ran, (Sent{"A:3", "B"})) << "with nothing queued the callback runs at once";
}

TEST_F(SessionTest, AnOverdueHeadIsDroppedOnlyByALine)
{
    ScriptedLink* link = Connect();
    Deliver(link, "(Ack)");
    bool ran = false;
    // A 100 ms time-out on (A 1), with (B 1) queued behind it.
    session->SendAndWait("(A 1)", "(Ack", [&] { ran = true; }, 100);
    session->SendAndWait("(B 1)", "(Ack", {}, 5000);
    // Ten seconds pass with no line; the overdue head stays and (B 1) is not written.
    timers->Advance(10s);
    EXPECT_EQ(link->Sent().back(), "(A 1)") << "no line, no time-out";
    // Any line drops the overdue head without its callback, and (B 1) follows 50 ms later.
    Deliver(link, "(Data(CO2D 1))");
    timers->Advance(50ms);
    EXPECT_EQ(link->Sent().back(), "(B 1)");
    Deliver(link, "(Ack)");
    EXPECT_FALSE(ran);
}

TEST_F(SessionTest, ARemoteErrorDropsTheHeadWithoutItsCallback)
{
    ScriptedLink* link = Connect();
    Deliver(link, "(Ack)");
    bool ran = false;
    session->SendAndWait("(A 1)", "(Ack", [&] { ran = true; }, 2000);
    session->SendAndWait("(B 1)", "(Ack", {}, 2000);
    // "Received FALSE" does not drop the head; "Received TRUE" drops it without its callback and
    // shows its text.
    Deliver(link, "(Error(Received FALSE(Text ignored)))");
    timers->Advance(50ms);
    EXPECT_EQ(link->Sent().back(), "(A 1)") << "an error not received keeps the head";
    Deliver(link, "(Error(Received TRUE(Text Bad value for Freq)))");
    timers->Advance(50ms);
    EXPECT_EQ(link->Sent().back(), "(B 1)");
    EXPECT_FALSE(ran);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].caption, "Error (Remote)");
    EXPECT_EQ(host.boxes[0].text, "Bad value for Freq");
}

TEST_F(SessionTest, TheOutputRateGoesToTheLinksOwnPort)
{
    for (const ConnectionKind kind : {ConnectionEthernet, ConnectionSerial}) {
        SCOPED_TRACE(kind);
        const std::string port = kind == ConnectionEthernet ? "ENet" : "RS232";
        ScriptedLink* link = Connect(kind);
        Deliver(link, "(Ack)");
        // The rate command names only the link's own port: ENet on Ethernet and RS232 on serial.
        session->SetOutputRate(20.0f);
        EXPECT_EQ(link->Sent().back(), "(Outputs(" + port + "(Freq 20)))");
        Deliver(link, "(Ack)");
        // After the Ack the next command is paced, so 50 ms must pass before it is written.
        session->SetOutputRate(0.1f);
        timers->Advance(50ms);
        EXPECT_EQ(link->Sent().back(), "(Outputs(" + port + "(Freq 0.1)))");
        // Ends this connection before the loop connects with the other kind.
        session->EndConnection();
    }
}

TEST_F(SessionTest, DisconnectRestoresTheLinksOwnPort)
{
    struct Case {
        const char* name;
        ConnectionKind kind;
        const char* config;
        const char* reply;                  // sent after the restore, or null
        std::chrono::milliseconds wait;     // then this much time passes
        AnalyzerSession::DisconnectStep step;
        const char* restoreStart;
        const char* verboseMode;
        int acks;
        const char* warning;                // the box at the end, or null
    };
    // Disconnect returns AwaitingAck when the queue is idle. In the verbose-off case the pending
    // (A 1) makes it Synchronizing, and the connection ends 3000 ms later without a warning. With
    // no Ack at all, a warning box follows after 10 s.
    const Case cases[] = {
        {"acknowledged", ConnectionEthernet, Config, "(Ack(Received TRUE))", 0ms,
         AnalyzerSession::DisconnectStep::AwaitingAck, "(Outputs(ENet(Freq 10)(EOL 0A)", "(IM TRUE)", 1, nullptr},
        {"serial", ConnectionSerial, Config, "(Ack)", 0ms, AnalyzerSession::DisconnectStep::AwaitingAck,
         "(Outputs(RS232(Baud 9600)(Freq 10)", "(IM TRUE)", 1, nullptr},
        {"never acknowledged", ConnectionEthernet, Config, nullptr, 10000ms,
         AnalyzerSession::DisconnectStep::AwaitingAck, "(Outputs(ENet", "(IM TRUE)", 0,
         "The instrument did not confirm the restore of its output settings."},
        {"verbose off", ConnectionEthernet, "(Outputs(RS232(Freq 10))(ENet(Freq 10)(IM FALSE)))", nullptr, 3000ms,
         AnalyzerSession::DisconnectStep::Synchronizing, "(Outputs(ENet(Freq 10)", "(IM FALSE)", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh fakes per case, so counts such as tabsShown start at 0.
        connectWindow = FakeConnectWindow();
        host = RecordingHost();
        ScriptedLink* link = Connect(c.kind, Model4410, c.config);
        // The QPointer turns null once the link deletes itself.
        QPointer<ScriptedLink> watch(link);
        if (c.step == AnalyzerSession::DisconnectStep::Synchronizing)
            session->SendAndWait("(A 1)", "(Ack", {}, 2000);
        EXPECT_EQ(session->Disconnect(), c.step);
        const std::string restore = link->Sent().back();
        // The restore command rebuilds the link's own port from the saved configuration, keeps its
        // IM setting, and never names the other port.
        EXPECT_EQ(restore.rfind(c.restoreStart, 0), 0u) << restore;
        EXPECT_NE(restore.find(c.verboseMode), std::string::npos) << restore;
        EXPECT_EQ(restore.back(), ')');
        EXPECT_EQ(restore.find(c.kind == ConnectionSerial ? "ENet" : "RS232"), std::string::npos);
        if (c.reply)
            Deliver(link, c.reply);
        if (c.wait > 0ms) {
            // One millisecond short of the wait, the link is still running; the last millisecond
            // ends it.
            timers->Advance(c.wait - 1ms);
            EXPECT_TRUE(link->isRunning()) << "not before its time";
            timers->Advance(1ms);
        }
        // tabsShown reaching 1 marks the connection's end, after which the tree is gone and no
        // timer is left.
        ASSERT_TRUE(PumpUntil([&] { return connectWindow.tabsShown == 1; }));
        EXPECT_EQ(session->GetTree(), nullptr);
        EXPECT_EQ(host.restoreAcks, c.acks);
        EXPECT_EQ(host.boxes.empty() ? std::string() : host.boxes.back().text, c.warning ? c.warning : "");
        if (c.warning) {
            EXPECT_EQ(host.boxes.back().caption, "Warning");
        }
        EXPECT_TRUE(PumpUntil([&] { return watch.isNull(); })) << "the link frees itself";
        EXPECT_FALSE(timers->AnyActive());
    }
}

TEST_F(SessionTest, DisconnectAsksTheOutputsWindowForItsDeferredSectionsUntilTheConnectionEnds)
{
    // An outputs window with a deferred RS232 section and no ENet one.
    struct PendingOutputs : OutputsRestore {
        bool IsRs232RestorePending() const override { return true; }
        bool IsEnetRestorePending() const override { return false; }
    } outputs;
    ScriptedLink* link = Connect();
    session->SetOutputsRestore(&outputs);
    Deliver(link, "(Ack)");
    session->Disconnect();
    // The pending RS232 section is restored first, followed by the link's own ENet section.
    EXPECT_EQ(link->Sent().back().rfind("(Outputs(RS232(Baud 9600)(Freq 10)", 0), 0u) << link->Sent().back();
    EXPECT_NE(link->Sent().back().find("(ENet(Freq 10)"), std::string::npos) << "the link's own port as well";
    Deliver(link, "(Ack)");
    ASSERT_TRUE(PumpUntil([&] { return connectWindow.tabsShown == 1; }));

    link = Connect();
    Deliver(link, "(Ack)");
    session->Disconnect();
    // The outputs window was dropped with the ended connection, so RS232 is no longer restored.
    EXPECT_EQ(link->Sent().back().find("RS232"), std::string::npos) << "the ended connection's window is forgotten";
}

TEST_F(SessionTest, DisconnectWithoutALinkEndsAtOnce)
{
    // ConnectionNone has no link to restore, so Disconnect ends at once, shows the tabs once and
    // reports one ending.
    ASSERT_TRUE(session->Open(ConnectionNone, Model4410Disconnected, 0.0f));
    session->ApplyConfiguration(Config);
    EXPECT_EQ(session->Disconnect(), AnalyzerSession::DisconnectStep::Ended);
    EXPECT_EQ(connectWindow.tabsShown, 1);
    EXPECT_EQ(host.endings, 1);
    EXPECT_EQ(session->GetTree(), nullptr);
}

TEST_F(SessionTest, ALostEthernetLinkDropsQueriesRefusesCommandsAndReconnects)
{
    ScriptedLink* first = Connect();
    // A timed-out Ethernet link starts the reconnect countdown and keeps the tree.
    first->EndTimedOut();
    ASSERT_TRUE(PumpUntil([&] { return connectWindow.countdowns == 1; }));
    EXPECT_NE(session->GetTree(), nullptr) << "the connection's state stays";

    // While reconnecting, queries vanish without a box; a command is refused with a box, and the
    // local Freq stays at Config's 10.
    session->SendAndWait("(Info ?)", "(Info", {}, 15000);
    session->SendCommand("(Outputs ?)", false);
    EXPECT_TRUE(host.boxes.empty()) << "queries are dropped silently";
    session->SendCommand("(Outputs(ENet(Freq 5)))", false);
    EXPECT_EQ(Value("(KV4410(Outputs(ENet(Freq)"), "10") << "the local tree does not drift";
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].caption, "Error");
    EXPECT_EQ(host.boxes[0].text, "The connection to the instrument is being restored; the command was not sent.");

    // Reconnect refuses a null link and a ScriptedLink built with false; the new link gets later
    // commands, and its lines are applied.
    EXPECT_FALSE(session->Reconnect(nullptr));
    EXPECT_FALSE(session->Reconnect(std::make_unique<ScriptedLink>(session.get(), false)));
    auto* second = new ScriptedLink(session.get());
    ASSERT_TRUE(session->Reconnect(std::unique_ptr<DataExchange>(second)));
    session->SendCommand("(Outputs(ENet(Freq 5)))", false);
    EXPECT_EQ(second->Sent(), Sent{"(Outputs(ENet(Freq 5)))"});
    Deliver(second, "(Outputs(ENet(Freq 5)))");
    EXPECT_EQ(Value("(KV4410(Outputs(ENet(Freq)"), "5") << "lines of the new link are applied";
}

// A link that ends without a disconnect and without its time-out was closed by
// the instrument: on Ethernet the Connect window says so.
TEST_F(SessionTest, ALinkEndedByTheInstrumentIsToldToTheConnectWindow)
{
    for (const ConnectionKind kind : {ConnectionEthernet, ConnectionSerial}) {
        SCOPED_TRACE(kind);
        const int closedBefore = connectWindow.closedShown;
        const int tabsBefore = connectWindow.tabsShown;
        // Stop ends the link without a disconnect or time-out; only Ethernet shows the closed
        // notice, and both kinds drop the tree.
        Connect(kind)->Stop();
        // Waits for either counter to grow, since serial never raises closedShown.
        ASSERT_TRUE(PumpUntil([&] { return connectWindow.closedShown + connectWindow.tabsShown > closedBefore + tabsBefore; }));
        EXPECT_EQ(connectWindow.closedShown - closedBefore, kind == ConnectionEthernet ? 1 : 0);
        EXPECT_EQ(session->GetTree(), nullptr);
    }
}

TEST_F(SessionTest, ASerialLinkEndNeverCountsDown)
{
    ScriptedLink* link = Connect(ConnectionSerial);
    // On serial a time-out ends the connection outright, with no countdown.
    link->EndTimedOut();
    ASSERT_TRUE(PumpUntil([&] { return connectWindow.tabsShown == 1; }));
    EXPECT_EQ(connectWindow.countdowns, 0);
    EXPECT_EQ(session->GetTree(), nullptr);
}

TEST_F(SessionTest, IntegrationFollowsItsSetup)
{
    struct Case {
        const char* name;
        int startWhenReached;
        float startValue;
        int stopMode;
        float stopValue;
        std::vector<const char*> values;
        const char* integral;
        const char* peak;
        bool running;
    };
    // At 10 Hz each counted record adds value/10, so ten records of 5 give 5. Negatives give
    // (-1-2)/10 = -0.3, and the peak stays at FLT_MIN (1.17549e-38) since neither value exceeds
    // it. Stop mode 1 at 100 counts 150 (15) and then stops at 99.9. Start at 400 counts only the
    // 500 record, giving 50.
    const Case cases[] = {
        {"ten records of 5 at 10 Hz", 0, 0, 0, 0, {"5", "5", "5", "5", "5", "5", "5", "5", "5", "5"}, "5", "5", true},
        {"only negative values", 0, 0, 0, 0, {"-1", "-2"}, "-0.300000012", "1.17549e-38", true},
        {"stops below its value", 0, 0, 1, 100, {"150", "99.9", "150"}, "15", "150", false},
        {"starts once reached", 1, 400, 0, 0, {"300", "400", "500"}, "50", "500", true},
    };
    ScriptedLink* link = Connect();
    // This record spends the run's first-record reset of Integral and Peak before any integration
    // starts.
    Deliver(link, "(Data(CO2D 0))");
    FixedIntegrationPage page;
    session->SetIntegrationPage(&page);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The setup fields in order: channel, start-when-reached, start value, stop mode, stop
        // value.
        page.setup = IntegrationSetup{session->GetTree()->Query("(KV4410(Data(CO2D)"), c.startWhenReached,
                                      c.startValue, c.stopMode, c.stopValue};
        session->StartIntegration();
        EXPECT_TRUE(host.running);
        for (const char* value : c.values)
            Deliver(link, std::string("(Data(CO2D ") + value + "))");
        EXPECT_EQ(Value("(KV4410(Data(Integral)"), c.integral);
        EXPECT_EQ(Value("(KV4410(Data(Peak)"), c.peak);
        EXPECT_EQ(host.running, c.running);
        session->StopIntegration();
    }
}

TEST_F(SessionTest, ATimedIntegrationEndsAfterItsWholeSeconds)
{
    struct Case {
        float seconds;
        std::chrono::milliseconds runs;
    };
    ScriptedLink* link = Connect();
    Deliver(link, "(Data(CO2D 0))");
    // Stop mode 2 runs whole seconds only: 30.9 s runs 30000 ms, and 0.9 s runs 0 ms, so advancing
    // by 0 ends it.
    for (const Case& c : {Case{30.9f, 30000ms}, Case{0.9f, 0ms}}) {
        SCOPED_TRACE(c.seconds);
        FixedIntegrationPage page;
        page.setup.channel = session->GetTree()->Query("(KV4410(Data(CO2D)");
        page.setup.stopMode = 2;
        page.setup.stopValue = c.seconds;
        session->SetIntegrationPage(&page);
        session->StartIntegration();
        Deliver(link, "(Data(CO2D 10))");
        // One record of 10 at 10 Hz adds 1.
        EXPECT_EQ(Value("(KV4410(Data(Integral)"), "1");
        if (c.runs > 0ms) {
            timers->Advance(c.runs - 1ms);
            EXPECT_TRUE(host.running);
        }
        timers->Advance(c.runs > 0ms ? 1ms : 0ms);
        EXPECT_FALSE(host.running);
        EXPECT_EQ(page.ended, 1);
        Deliver(link, "(Data(CO2D 10))");
        EXPECT_EQ(Value("(KV4410(Data(Integral)"), "1") << "a stopped integral keeps its value";
    }
}

TEST_F(SessionTest, WithoutALinkCommandsChangeTheLocalTreeAndQueriesAreDropped)
{
    ASSERT_TRUE(session->Open(ConnectionNone, Model4410Disconnected, 0.0f));
    bool ran = false;
    // Without a link, commands are applied to the local tree, queries (the trailing " ?") are
    // dropped, no callback runs, and SetOutputRate writes the local RS232 Freq.
    session->SendAndWait("(Outputs(RS232(Freq 5)))", "(Ack", [&] { ran = true; }, 2000);
    session->SendCommand("(Outputs(RS232(Baud 19200)))", false);
    session->SendAndWait("(Outputs(RS232(Freq 7)) ?)", "(Outputs", [&] { ran = true; }, 2000);
    EXPECT_EQ(Value("(KV4410(Outputs(RS232(Freq)"), "5");
    EXPECT_EQ(Value("(KV4410(Outputs(RS232(Baud)"), "19200");
    session->SetOutputRate(2.5f);
    EXPECT_EQ(Value("(KV4410(Outputs(RS232(Freq)"), "2.5");
    EXPECT_FALSE(ran);
    EXPECT_TRUE(host.boxes.empty());
}

TEST_F(SessionTest, DataRecordsDeriveWithTheModelsOwnTemperature)
{
    const std::string record = "(Data(CO2D 16.5)(H2OD 500)(Pres 98.5)(AvgTemp 25)(Temp 40))";
    auto printed = [](float value) {
        std::ostringstream text;
        text << double(value);
        return text.str();
    };
    ScriptedLink* link = Connect(ConnectionEthernet, Model4410);
    Deliver(link, record);
    // The KV-4410 derives with AvgTemp (25); the KV-4420A uses Temp (40).
    EXPECT_EQ(Value("(KV4410(Data(CO2MF)"), printed(MoleFractionFromDensity(16.5f, 98.5f, 25)))
        << "the cell temperature for the KV-4410";
    const float h2omf = MilliMoleFractionFromDensity(500, 98.5f, 25);
    EXPECT_EQ(Value("(KV4410(Data(DewPt)"), printed(DewPointFromMoleFraction(h2omf, 98.5f)));
    session->EndConnection();

    link = Connect(ConnectionEthernet, Model4420A);
    Deliver(link, record);
    EXPECT_EQ(Value("(KV4410(Data(CO2MF)"), printed(MoleFractionFromDensity(16.5f, 98.5f, 40)));
    session->EndConnection();

    ASSERT_TRUE(session->Open(ConnectionNone, Model4420ADisconnected, 1.0f));
    session->CreateCatalogue();
    session->ApplyConfiguration(Config);
    session->SendCommand("(Data(CO2D 16.5)(H2OD 500)(Pres 98.5)(AvgTemp 25))", false);
    EXPECT_EQ(Value("(KV4410(Data(CO2D)"), "16.5");
    // The disconnected kind stores the values but derives nothing; the temperature still reads
    // AvgTemp's 25.
    EXPECT_EQ(Value("(KV4410(Data(CO2MF)"), "") << "a disconnected kind derives nothing";
    EXPECT_FLOAT_EQ(session->GetTemperature(), 25.0f);
}

TEST_F(SessionTest, AFirmwareNameInsideAValueStillGetsTheVersionQuestion)
{
    ASSERT_TRUE(session->Open(ConnectionEthernet, Model4420DS, 10.0f));
    host.answerYes = false;
    // "EmbeddedSW-1" inside a value is not taken as the section; the real section's 9.0.0 prompts
    // the question, and the No answer fails the check.
    EXPECT_FALSE(session->CheckVersion("(KV4420DS(HostName EmbeddedSW-1))(EmbeddedSW(Version 9.0.0))"));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].caption, "Warning");
    EXPECT_NE(host.boxes[0].text.find("running version 9.0.0."), std::string::npos);
}

TEST_F(SessionTest, SavedOutputSettingsComeFromTheirOwnSections)
{
    // The head's host name holds the name of a section.
    const std::string config = "(EmbeddedSW(Version 8.9.5))(KV4420DS(HostName RS232-gw))"
                               "(Outputs(RS232(Baud 9600)(Freq 10))(ENet(Freq 20)(IM TRUE)))";
    Connect(ConnectionEthernet, Model4420DS, config);
    EXPECT_EQ(session->GetOrigRs232Config(), "(OrigCfg(RS232(Baud 9600)(Freq 10)))");
    EXPECT_EQ(session->GetOrigEnetConfig(), "(OrigCfg(ENet(Freq 20)(IM TRUE)))");
    EXPECT_EQ(Value("(KV4410(OrigCfg(RS232(Baud)"), "9600");
}

TEST(SessionVersions, OnlyTheSupportedVersionsAreCompatible)
{
    struct Case {
        const char* version;
        bool compatible;
    };
    // Versions starting 8 pass, as does 1.0.99; 7.x, 9.x and the two-part "8.9" fail.
    for (const Case& c : {Case{"8.9.5", true}, Case{"8.15.0", true}, Case{"7.20.0", false}, Case{"9.0.0", false},
                          Case{"1.0.99", true}, Case{"8.9", false}}) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(IsVersionCompatible(c.version, Model4410), c.compatible);
    }
}

TEST(SessionSections, ASectionIsFoundOnlyWhereItsNameOpensIt)
{
    struct Case {
        const char* name;
        const char* text;
        const char* section;
    };
    // A match needs "(" plus the name followed by a space or ")". "(RS232x" and a bare word in a
    // value do not match, nested sections are found, and an unbalanced section or an absent name
    // gives "".
    const Case cases[] = {
        {"Coef", "(EmbeddedSW(Version 8))(Coef(Current(CO2(A 1)(B 2))))(Calibrate(Z 1))", "(Coef(Current(CO2(A 1)(B 2))))"},
        {"RS232", "(KV4420DS(HostName RS232-gw))(Outputs(RS232(Baud 9600)))", "(RS232(Baud 9600))"},
        {"RS232", "(KV4420DS(HostName RS232-gw))", ""},
        {"RS232", "(RS232x(A 1))(RS232 5)", "(RS232 5)"},
        {"ENet", "(ENet)", "(ENet)"},
        {"EmbeddedSW", "(Note EmbeddedSW)(Outputs(ENet(Freq 1)))", ""},
        {"Val", "(Calibrate(ZeroCO2(Val 1)))", "(Val 1)"},
        {"Coef", "(Coef(Current", ""},
        {"Inputs", "(Coef(Current 1))", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + c.text);
        EXPECT_EQ(ExtractSection(c.name, c.text), c.section);
    }
}

} // namespace
