#include "FluxComputerState.h"
#include "MainWindowFixture.h"
#include "StatusAnswers.h"
#include "StatusServerFaults.h"
#include "StatusServerProcess.h"
#include "TfrmStatus.h"

#include <QLabel>
#include <QTimer>

#include <algorithm>

// The status panel's poll of status-server-sim (a complete good reply) over an
// Ethernet connection.
class StatusLine : public MainWindowTest {
protected:
    void ConnectTo(int port, const std::string& version)
    {
        link = Connect(2, 2);
        status = main->GetStatusForm();
        ASSERT_NE(status, nullptr);
        // The test ticks by hand: the panel's own timers stay off.
        status->close();
        Deliver(link, "(FluxDevices(DevList Other:10.9.9.9:x:9.9.9,G:127.0.0.1:x:" + version + ")(Device G))");
        FluxComputerState& state = main->GetFluxState();
        state.SetPollingAllowed(true);
        state.SetAnalyzerAddress("127.0.0.1");
        state.SetStatusPort(port, std::to_string(port));
    }
    // One tick, until the client has answered it.
    void Tick() { ASSERT_TRUE(TickAnswered(main->GetStatusClient(), [this] { FireStatusTimer(); })); }
    void FireStatusTimer() const
    {
        EXPECT_TRUE(QMetaObject::invokeMethod(status->findChild<QTimer*>("gd23_status_timer"), "timeout"));
    }
    std::string Line() const { return status->findChild<QLabel*>("lblSystemStatusValue")->text().toStdString(); }
    bool LineShown() const { return status->findChild<QLabel*>("lblSystemStatusValue")->isVisibleTo(status); }

    ScriptedLink* link = nullptr;
    TfrmStatus* status = nullptr;
};

TEST_F(StatusLine, CompleteReplyIsOkOnTheNextTick)
{
    StatusServerProcess server;
    ConnectTo(server.Port(), "2.2.53");
    // A tick reads what the server has sent by then: its own reply when the
    // server was quick, else the next tick reads it.
    Tick();
    EXPECT_TRUE(main->GetStatusClient().IsOpen());
    if (Line() != "OK") {
        ASSERT_TRUE(PumpUntil([&] { return server.Replies() >= 1; }, 5000));
        Tick();
    }
    EXPECT_EQ(Line(), "OK");
    EXPECT_EQ(main->GetFluxState().MacAddress(), "00:11:22:33:44:55");
    const auto lines = server.Lines();
    ASSERT_GE(lines.size(), 2u);
    // Each logged line pairs a connection number with its text: the address greeting comes before
    // status, both on connection 1.
    EXPECT_EQ(lines[0], std::make_pair(1, std::string("qgx:127.0.0.1")));
    EXPECT_EQ(lines[1], std::make_pair(1, std::string("status")));
    EXPECT_EQ(server.Connections(), 1);
}

// Whatever the status server does, the line's ticks never hold the event loop.
TEST_F(StatusLine, TicksNeverHoldTheEventLoop)
{
    ConnectTo(0, "2.3.0");
    // Each port the helper hands over is set after the client is closed; the second function is
    // the tick.
    ExpectTicksKeepTheEventLoopTurning(
        [this](int port) {
            main->GetStatusClient().Close();
            main->GetFluxState().SetStatusPort(port, std::to_string(port));
        },
        [this] { FireStatusTimer(); });
}

TEST_F(StatusLine, NothingListeningCannotContact)
{
    // RefusedPort gives a port nothing listens on, so the connect attempt fails within the tick.
    ConnectTo(StatusServerProcess::RefusedPort(), "2.3.0");
    Tick();
    EXPECT_EQ(Line(), "Cannot Contact Status Server");
    EXPECT_FALSE(main->GetStatusClient().IsOpen());
}

TEST_F(StatusLine, OlderFluxComputerIsNeitherShownNorContacted)
{
    StatusServerProcess server;
    ConnectTo(server.Port(), "2.2.52");
    // Firmware 2.2.52 is below the cut-off: the tick hides the line, and 100 ms later the server
    // still has no connection.
    FireStatusTimer();
    EXPECT_FALSE(LineShown());
    PumpFor(100);
    EXPECT_EQ(server.Connections(), 0);
}

TEST_F(StatusLine, OnePointVersionReadsAsTheOtherWindowsReadIt)
{
    // "2.3" is 2.3.3 for the flux window and diagnostics too.
    StatusServerProcess server;
    ConnectTo(server.Port(), "2.3");
    Tick();
    EXPECT_TRUE(LineShown());
    EXPECT_TRUE(main->GetStatusClient().IsOpen());
    // 2.3 reads as 2.3.3, above the cut-off, so the client connects exactly once.
    EXPECT_TRUE(PumpUntil([&] { return server.Connections() == 1; }, 5000));
}

TEST_F(StatusLine, PendingRebootIsSentAndPressesDisconnect)
{
    StatusServerProcess server;
    ConnectTo(server.Port(), "2.2.53");
    Tick();
    ASSERT_TRUE(main->GetStatusClient().IsOpen());
    // The reboot request goes out on the next tick, which also turns polling off and closes the
    // client; the server logs reboot afterwards.
    main->GetFluxState().Request(FluxRequest::Reboot);
    Tick();
    EXPECT_FALSE(main->GetFluxState().PollingAllowed());
    EXPECT_FALSE(main->GetStatusClient().IsOpen());
    ASSERT_TRUE(PumpUntil([&] {
        const auto lines = server.Lines();
        return std::find_if(lines.begin(), lines.end(), [](const auto& line) { return line.second == "reboot"; }) !=
               lines.end();
    }, 5000));
}

TEST_F(StatusLine, ConnectionEndedByTheLinkLeavesNoSocketOpen)
{
    StatusServerProcess server;
    ConnectTo(server.Port(), "2.2.53");
    Tick();
    ASSERT_TRUE(main->GetStatusClient().IsOpen());
    // Abandoning the link's connection closes the status socket at once and turns polling off.
    main->AbandonConnection();
    EXPECT_FALSE(main->GetStatusClient().IsOpen());
    EXPECT_FALSE(main->GetFluxState().PollingAllowed());
}

namespace {

// A reply of key|value pairs joined by backticks, with te_reachable set to unreachable; the cases
// expect the issue verdict for it.
const char* const UnreachableCloud =
    "sonic_connection_state|active`stationd receiving sonic data|true`bm_last_aligner_log|GOOD`"
    "bm_last_bm_run_log|GOOD`ptpd.service|active`stationd receiving gps data|true`stationd num sats|9`"
    "te_configured|configured`te_resolvable|resolvable`te_reachable|unreachable`te_valid_key|yes`"
    "ds_enabled|enabled`ds_configured|configured`ds_resolvable|resolvable`ds_upload_attempted|yes`"
    "ds_upload_succeeded|yes`sonic_storage_within_limit|true`exports_storage_within_limit|true`delta|0`"
    "usb_mounted|yes`usb_writable|yes`gd23_db_size_ok|ok`mac_address|00:11:22:33:44:55";

} // namespace

// Ticks in turn, as the timer would: each tick reads the reply to the one
// before it.
class StatusLineTicks : public StatusLine {
protected:
    // A server whose replies come 100 ms after their request, so the tick that
    // asks never reads its own reply.
    static QStringList Slow(QStringList options) { return QStringList{"--delay", "100"} + options; }
    // The line after the next tick, once the server has answered the last.
    std::string NextVerdict(StatusServerProcess& server)
    {
        // ticks counts the requests sent so far, so waiting for that many replies means the last
        // one has arrived before the tick reads it.
        EXPECT_TRUE(PumpUntil([&] { return server.Replies() >= ticks; }, 5000));
        Tick();
        ++ticks;
        return Line();
    }
    // The first tick connects and reads nothing yet, which counts as a reply
    // that lacks keys.
    void FirstTick()
    {
        Tick();
        ticks = 1;
        EXPECT_EQ(Line(), "Assessing...");
    }
    int ticks = 0;
};

TEST_F(StatusLineTicks, VerdictsOfTheServersReplies)
{
    struct Case {
        const char* name;
        QStringList options;
        std::vector<std::string> replies;
        std::vector<std::string> lines;
    };
    // Each list holds the verdicts of the ticks after FirstTick, each one reading the reply to the
    // tick before it.
    const Case cases[] = {
        {"cloud unreachable", {}, {UnreachableCloud}, {"Issue Detected\nReview System Diagnostics"}},
        {"processing", {"--fault", "processing"}, {}, {"Processing Brenmar Run", "Processing Brenmar Run"}},
        {"partial replies: with the first tick's empty read, the third lacking keys", {"--fault", "partial"}, {},
         {"Assessing...", "Cannot Contact Status Server", "Cannot Contact Status Server"}},
        {"a complete reply after partial ones", {"--fault", "no-bar", "--fault-after", "1"}, {},
         {"OK", "Assessing...", "Assessing...", "Cannot Contact Status Server"}},
        {"an oversized reply is read in part", {"--fault", "oversized"}, {},
         {"OK"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusServerProcess server(Slow(c.options), c.replies);
        ConnectTo(server.Port(), "2.2.53");
        FirstTick();
        for (const std::string& line : c.lines)
            EXPECT_EQ(NextVerdict(server), line);
        // Ending the connection and flushing deferred deletions clears this case's objects before
        // the next case connects.
        main->AbandonConnection();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(StatusLineTicks, ClosedByTheServerThenReconnected)
{
    // Both faults are run through the same path: one OK reply, then the connection is gone.
    for (const char* fault : {"close", "reset"}) {
        SCOPED_TRACE(fault);
        StatusServerProcess server(Slow({"--fault", fault, "--fault-after", "1"}));
        ConnectTo(server.Port(), "2.2.53");
        FirstTick();
        EXPECT_EQ(NextVerdict(server), "OK");
        // Four logged lines, then 300 ms more, give the server time to act on the fault before the
        // next tick reads.
        ASSERT_TRUE(PumpUntil([&] { return server.Lines().size() >= 4; }, 5000));
        PumpFor(300);
        Tick();
        EXPECT_EQ(Line(), "Cannot Contact Status Server") << "the read found the connection gone";
        EXPECT_FALSE(main->GetStatusClient().IsOpen());
        Tick();
        EXPECT_TRUE(main->GetStatusClient().IsOpen()) << "the next tick connects again";
        EXPECT_TRUE(PumpUntil([&] { return server.Connections() == 2; }, 5000));
        main->AbandonConnection();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
