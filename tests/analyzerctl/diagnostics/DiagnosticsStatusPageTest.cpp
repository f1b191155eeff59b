/*
 * Tests the diagnostics window's status page and the status panel against a StatusServerProcess,
 * with the instrument link scripted. ConnectTo connects, closes the panel so it ticks only on
 * demand, delivers a device list naming the local server with the given version, and points the
 * flux state at the server's port. Ticks are fired by hand through the timers and wait for the
 * client's answer. The tests cover how reply fields become rows, how the page and panel share one
 * connection, the reboot, erase and factory reset requests, and server faults.
 */
#include "DiagnosticsFixture.h"
#include "FluxComputerState.h"
#include "StatusServerFaults.h"
#include "StatusAnswers.h"
#include "StatusServerProcess.h"
#include "TfrmStatus.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <vector>

using Lines = std::vector<std::string>;

// The diagnostics window's status page against a fake status server on
// 127.0.0.1, over an Ethernet connection on a scripted link.
class DiagnosticsStatusPage : public DiagnosticsTest {
protected:
    void ConnectTo(int port, const std::string& version = "2.2.60")
    {
        ASSERT_NO_FATAL_FAILURE(ConnectAs(2, 2));
        status = main->GetStatusForm();
        // The panel ticks only when a test asks.
        status->close();
        Deliver(link, "(FluxDevices(DevList G:127.0.0.1:x:" + version + ")(Device G))");
        FluxComputerState& state = main->GetFluxState();
        // Later tests read PollingAllowed turning false as the sign that the connection ended.
        state.SetPollingAllowed(true);
        state.SetAnalyzerAddress("127.0.0.1");
        state.SetStatusPort(port, std::to_string(port));
    }
    // Opens the window and ticks once; the tick waits for its own reply.
    void OpenAndTick()
    {
        window->Open();
        PageTick();
    }
    // A tick of the page, of the panel, until the client has answered it.
    void PageTick() { ASSERT_TRUE(TickAnswered(main->GetStatusClient(), [this] { Fire(window, "gd23_status_timer"); })); }
    void PanelTick() { ASSERT_TRUE(TickAnswered(main->GetStatusClient(), [this] { Fire(status, "gd23_status_timer"); })); }
    std::string PanelLine() const
    {
        return status->findChild<QLabel*>("lblSystemStatusValue")->text().toStdString();
    }
    // The lines the server received, whatever their connection.
    static Lines Received(const StatusServerProcess& server)
    {
        Lines lines;
        // The connection number is dropped so lines can be compared across reconnects. The fault
        // tests read the pairs directly to pick out connection 2.
        for (const auto& [connection, line] : server.Lines())
            lines.push_back(line);
        return lines;
    }
    static long Count(const Lines& lines, const std::string& line)
    {
        return std::count(lines.begin(), lines.end(), line);
    }

    TfrmStatus* status = nullptr;
};

TEST_F(DiagnosticsStatusPage, TickSendsItsRequestsAndShowsTheReply)
{
    // The reply is a list of key|value pairs separated by backquotes.
    StatusServerProcess server({}, {"sonic_connection_state|idle`stationd receiving sonic data|true`gps version|G7`"
                            "bm_last_aligner_log|GOOD run`bm_last_bm_run_log|bad`bm_last_bm_run_log_content|L1 L2`"
                            "ptpd.service|active`stationd num sats|2`delta|5`usb_mounted|no`gd23_db_size_ok|big`"
                            "mac_address|00:11:22:33:44:55`qgx_epoch_time|1700000000"});
    ConnectTo(server.Port());
    OpenAndTick();
    // A tick sends a qgx line carrying the analyzer's address, then status.
    EXPECT_EQ(Received(server), (Lines{"qgx:127.0.0.1", "status"}));
    EXPECT_TRUE(main->GetStatusClient().IsOpen());
    EXPECT_EQ(Text("lblSonicConnectionStateValue"), "idle");
    // The idle state shows a warning. A bad run log reads No with a warning, and an active
    // ptpd.service reads as the primary time source.
    EXPECT_TRUE(Shown("imgSonicConnectionStateWarning"));
    EXPECT_EQ(Text("lblReceivingSonicDataValue"), "Yes");
    EXPECT_EQ(Text("lblGPSVersion"), "G7");
    EXPECT_EQ(Text("lblSonicDataAlignedValue"), "Yes");
    EXPECT_EQ(Text("lblLastRunProcessedSuccessfullyValue"), "No");
    EXPECT_TRUE(Shown("imgLastRunProcessedSuccessfullyWarning"));
    EXPECT_EQ(Text("lblSystemClockSourceValue"), "Primary Time Source");
    // Two satellites are shown and also warned about, and the sync row reads No.
    EXPECT_EQ(Text("lblGPSSatelliteCountValue"), "2");
    EXPECT_EQ(Text("lblSyncedToGPSSatelliteTimeValue"), "No");
    EXPECT_TRUE(Shown("imgSyncedToGPSWarning"));
    EXPECT_TRUE(Shown("imgGPSSatelliteCountWarning"));
    EXPECT_EQ(Text("lbl_clock_sources_consistent_value"), "Yes");
    // A delta of 5 is consistent, so the QGX epoch value stays hidden even though the reply
    // carried qgx_epoch_time.
    EXPECT_FALSE(Shown("lbl_qgx_epoch_time_value"));
    EXPECT_EQ(Text("lblUSBMountedValue"), "No");
    EXPECT_EQ(Text("lblUSBStorageLabel"), "Glendor USB Storage:");
    // A gd23_db_size_ok of big reads Exceeded, and the correction advice is shown.
    EXPECT_EQ(Text("lblDBSizeOKValue"), "Exceeded");
    EXPECT_TRUE(Shown("lblDBSizeCorrectionRecommendation"));
    EXPECT_FALSE(Shown("lbl_co2_raw_files_storage_within_limit_value")) << "not a DS analyzer";
    EXPECT_EQ(main->GetFluxState().MacAddress(), "00:11:22:33:44:55");
    EXPECT_EQ(main->GetFluxState().QgxEpochText(), "1700000000");

    // Clicking the run value shows the run log's content behind a copy hint. The aligner value
    // shows nothing, because the reply carried no aligner log content.
    boxes->ClearShown();
    ClickLabel("lblLastRunProcessedSuccessfullyValue");
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text, "Press <ctrl>-c to copy these contents\n\nL1 L2");
    ClickLabel("lblSonicDataAlignedValue");
    EXPECT_EQ(boxes->Shown().size(), 1u) << "no aligner log yet";
}

TEST_F(DiagnosticsStatusPage, BannersDeltaAndRowsFollowReplyOrder)
{
    // Reply order matters: processing_bm_run shows when it comes before ptpd.service and is hidden
    // when ptpd.service comes first. A delta of -2 reads Unknown and -7 keeps the sampling text. A
    // reply with no delta reads as a server too old for the clock check.
    const struct {
        const char* reply;
        bool processing;
        const char* consistent;
    } cases[] = {
        {"ptpd.service|active`processing_bm_run|x`delta|10", true, "No"},
        {"processing_bm_run|x`ptpd.service|active`delta|-2", false, "Unknown"},
        {"te_configured|no`te_reachable|down`delta|-7", false, "[...Sampling...]"},
        {"stationd num sats|12", false, "Glendor 2.2.51 or greater \nupgrade required"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        StatusServerProcess server({}, {c.reply});
        ConnectTo(server.Port());
        OpenAndTick();
        EXPECT_EQ(Shown("lblProcessingBMRunValue"), c.processing);
        EXPECT_EQ(Text("lbl_clock_sources_consistent_value"), c.consistent);
        // Each case abandons its connection so that the next ConnectTo starts fresh against a new
        // server.
        main->AbandonConnection();
    }
}

TEST_F(DiagnosticsStatusPage, ClockRowsForEachDelta)
{
    // A delta of 10 is inconsistent, so the error image and both epoch rows are shown.
    StatusServerProcess server({}, {"qgx_epoch_time|1700000000`delta|10"});
    ConnectTo(server.Port());
    OpenAndTick();
    EXPECT_TRUE(Shown("img_clock_source_error"));
    EXPECT_EQ(Text("lbl_qgx_epoch_time_label"), "QGX Epoch time:  ");
    EXPECT_EQ(Text("lbl_qgx_epoch_time_value"), "1700000000");
    EXPECT_TRUE(Shown("lbl_glendor_epoch_time_label"));
    main->AbandonConnection();

    // A delta of -2 puts the no-seconds text in the Glendor row and shows the QGX row with its
    // update hint.
    StatusServerProcess noSeconds({}, {"delta|-2"});
    ConnectTo(noSeconds.Port());
    OpenAndTick();
    EXPECT_EQ(Text("lbl_glendor_epoch_time_value"), "No Seconds Field Present");
    EXPECT_EQ(Text("lbl_qgx_epoch_time_value"), "May need to update Embedded QGX");
    EXPECT_TRUE(Shown("lbl_qgx_epoch_time_value"));
}

TEST_F(DiagnosticsStatusPage, TessaroRowsHiddenKeepTheirValues)
{
    // With te_configured set to no, the reachable row and its warning are hidden, and the value
    // keeps Unknown instead of taking down.
    StatusServerProcess server({}, {"te_configured|no`te_reachable|down"});
    ConnectTo(server.Port());
    OpenAndTick();
    EXPECT_EQ(Text("lblSystemHasTessaroURLValue"), "No");
    EXPECT_FALSE(Shown("lblTessaroReachableLabel"));
    EXPECT_EQ(Text("lblTessaroReachableValue"), "Unknown");
    EXPECT_FALSE(Shown("imgTessaroReachableWarning"));
}

TEST_F(DiagnosticsStatusPage, PanelWaitsWhileTheWindowIsOpenThenUsesTheSameConnection)
{
    StatusServerProcess server({}, {"delta|1"});
    ConnectTo(server.Port());
    OpenAndTick();
    // While the window is open, the panel's tick only shows Assessing and sends nothing, which the
    // two received lines confirm.
    Fire(status, "gd23_status_timer");
    EXPECT_EQ(PanelLine(), "Assessing...");
    EXPECT_EQ(Received(server).size(), 2u) << "the panel sends nothing";
    Press(window, "btnClose");
    EXPECT_FALSE(main->GetFluxState().DiagnosticsOpen());
    // After Close, the panel's tick sends its status on the same connection, so the server sees
    // only one connection.
    PanelTick();
    ASSERT_TRUE(PumpUntil([&] { return Count(Received(server), "status") == 2; }, 5000));
    EXPECT_EQ(server.Connections(), 1);
}

// Whatever the status server does, the page's ticks never hold the event loop.
TEST_F(DiagnosticsStatusPage, TicksNeverHoldTheEventLoop)
{
    // The first lambda closes the client and points the flux state at the port it is given. The
    // second lambda fires the page's timer.
    ConnectTo(0);
    window->Open();
    ExpectTicksKeepTheEventLoopTurning(
        [this](int port) {
            main->GetStatusClient().Close();
            main->GetFluxState().SetStatusPort(port, std::to_string(port));
        },
        [this] { Fire(window, "gd23_status_timer"); });
}

TEST_F(DiagnosticsStatusPage, NothingListeningIsUnreachable)
{
    // Nothing listens on RefusedPort. The Advanced tab is visible before the tick and hidden after
    // it, when the unable-to-contact label shows and the client is closed.
    ConnectTo(StatusServerProcess::RefusedPort());
    window->Open();
    EXPECT_TRUE(TabShown("tsAdvanced"));
    PageTick();
    EXPECT_TRUE(Shown("lblUnableToContactStatusServer"));
    EXPECT_EQ(Text("lblUnableToContactStatusServer"), "Unable to Contact Status Server");
    EXPECT_FALSE(TabShown("tsAdvanced"));
    EXPECT_FALSE(main->GetStatusClient().IsOpen());
}

TEST_F(DiagnosticsStatusPage, RebootGoesOutAtThePanelsNextTickWhichDisconnects)
{
    StatusServerProcess server({}, {"delta|1"});
    ConnectTo(server.Port());
    OpenAndTick();
    // Answering No to the confirmation sends no reboot, even after the page's next tick completes.
    boxes->PushAnswer(MsgAnswer::No);
    Press(window, "btn_reboot_glendor");
    EXPECT_TRUE(window->isVisible());
    PageTick();
    ASSERT_TRUE(PumpUntil([&] { return Count(Received(server), "status") == 2; }, 5000));
    EXPECT_EQ(Count(Received(server), "reboot"), 0) << "No asks for nothing";
    // Answering Yes hides the window. The reboot then goes out at the panel's next tick, and that
    // tick ends polling.
    boxes->PushAnswer(MsgAnswer::Yes);
    Press(window, "btn_reboot_glendor");
    EXPECT_EQ(boxes->Shown().back().text,
              "This will cause the Glendor to reboot.  Please confirm you want to reboot.");
    EXPECT_FALSE(window->isVisible());
    PanelTick();
    ASSERT_TRUE(PumpUntil([&] { return Count(Received(server), "reboot") == 1; }, 5000));
    EXPECT_FALSE(main->GetFluxState().PollingAllowed()) << "disconnected";
}

TEST_F(DiagnosticsStatusPage, FactoryResetWaitsFifteenSecondsThenGoesOutBeforeTheStatusRequests)
{
    StatusServerProcess server({}, {"delta|1"});
    ConnectTo(server.Port());
    OpenAndTick();
    auto* proceed = dialog->findChild<QPushButton*>("btn_proceed");
    auto* enable = dialog->findChild<QTimer*>("tmr_enable_proceed_timer");
    // There are two showings: the first is cancelled after Proceed is enabled, and the second
    // proceeds. Each showing disables the window, disables Proceed and starts the 15000 ms enable
    // timer.
    for (int showing = 0; showing < 2; ++showing) {
        Press(window, "btn_factory_reset_glendor");
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(window->isEnabled());
        EXPECT_FALSE(proceed->isEnabled());
        EXPECT_TRUE(enable->isActive());
        EXPECT_EQ(enable->interval(), 15000);
        Fire(dialog.get(), "tmr_enable_proceed_timer");
        EXPECT_TRUE(proceed->isEnabled());
        if (showing == 0) {
            Press(dialog.get(), "CancelBtn");
            EXPECT_FALSE(dialog->isVisible());
            EXPECT_TRUE(window->isEnabled());
            PageTick();
            ASSERT_TRUE(PumpUntil([&] { return Count(Received(server), "status") == 2; }, 5000));
            EXPECT_EQ(Count(Received(server), "factory_reset"), 0) << "Cancel asks for nothing";
        }
    }
    // Proceed hides the dialog and leaves the dialog and the window disabled until the request is
    // written.
    Press(dialog.get(), "btn_proceed");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->isEnabled());
    EXPECT_FALSE(window->isEnabled());

    PageTick();
    ASSERT_TRUE(PumpUntil([&] { return Count(Received(server), "status") == 3; }, 5000));
    // The factory_reset line goes out at the start of the next tick, before that tick's qgx and
    // status lines.
    EXPECT_EQ(Received(server), (Lines{"qgx:127.0.0.1", "status", "qgx:127.0.0.1", "status", "factory_reset",
                                       "qgx:127.0.0.1", "status"}));
    // Once the line is written, the window is hidden, the window and dialog are enabled again, and
    // Proceed is off for the next showing. The panel's next tick then disconnects.
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->isEnabled());
    EXPECT_TRUE(dialog->isEnabled());
    EXPECT_FALSE(proceed->isEnabled());
    Fire(status, "gd23_status_timer");
    EXPECT_FALSE(main->GetFluxState().PollingAllowed()) << "disconnected";
}

TEST_F(DiagnosticsStatusPage, PendingRequestsEndWithTheConnection)
{
    StatusServerProcess first({}, {"delta|1"});
    ConnectTo(first.Port());
    OpenAndTick();
    boxes->PushAnswer(MsgAnswer::Yes);
    Press(window, "btn_erase_glendor");
    Press(window, "btn_factory_reset_glendor");
    Fire(dialog.get(), "tmr_enable_proceed_timer");
    Press(dialog.get(), "btn_proceed");
    main->AbandonConnection();
    // Delivering the DeferredDelete events frees whatever AbandonConnection scheduled for
    // deletion, so the checks see the state after the teardown.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog->isEnabled());
    EXPECT_FALSE(dialog->isVisible());

    StatusServerProcess second({}, {"delta|1"});
    ConnectTo(second.Port());
    OpenAndTick();
    Fire(status, "gd23_status_timer");
    // Neither pending request reaches the first server or the second one. The factory reset dialog
    // still opens under the new connection.
    EXPECT_EQ(Count(Received(second), "erase"), 0);
    EXPECT_EQ(Count(Received(second), "factory_reset"), 0);
    EXPECT_EQ(Count(Received(first), "erase"), 0);
    Press(window, "btn_factory_reset_glendor");
    EXPECT_TRUE(dialog->isVisible()) << "the dialog works at the next connection";
}

TEST_F(DiagnosticsStatusPage, WindowClosedOrFreedWhileItsRequestIsUnderWayGetsNothing)
{
    StatusServerProcess server({"--delay", "200"}, {"delta|1"});
    ConnectTo(server.Port());
    window->Open();
    // Close is pressed while the tick's request is under way, so the reply must not reach the
    // page, and the clock row keeps its sampling text.
    Fire(window, "gd23_status_timer");
    Press(window, "btnClose");
    // The panel's request is answered after the page's, whose reply arrived.
    PanelTick();
    // The server logs what it received on its own time.
    ASSERT_TRUE(PumpUntil([&] { return Count(Received(server), "status") == 2; }, 5000));
    EXPECT_EQ(Text("lbl_clock_sources_consistent_value"), "[...Sampling...]") << "the closed page shows nothing";

    window->Open();
    Fire(window, "gd23_status_timer");
    // The QPointer turns null once the window is deleted, which shows that AbandonConnection freed
    // it while its request was under way. The client still answers a fresh request afterwards.
    QPointer<TfrmDiagnostics> held(window);
    main->AbandonConnection();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(held.isNull());
    StatusServerClient& client = main->GetStatusClient();
    EXPECT_TRUE(TickAnswered(client, [&] { client.RequestOwnStatus("127.0.0.1"); })) << "the client goes on";
    EXPECT_FALSE(client.IsOpen());
}

TEST_F(DiagnosticsStatusPage, ConnectionClosedByTheServerIsUnreachableThenReconnects)
{
    StatusServerProcess server({"--fault", "close", "--fault-after", "1"}, {"delta|1"});
    ConnectTo(server.Port());
    OpenAndTick();
    EXPECT_FALSE(Shown("lblUnableToContactStatusServer"));
    // The second tick finds the connection closed by the server. The page shows it as unreachable
    // and hides the Advanced tab without any message box.
    PageTick();
    EXPECT_TRUE(Shown("lblUnableToContactStatusServer"));
    EXPECT_FALSE(TabShown("tsAdvanced"));
    EXPECT_FALSE(main->GetStatusClient().IsOpen());
    EXPECT_TRUE(boxes->Shown().empty()) << "no exception box";
    // The following tick reconnects and sends status once, on connection 2.
    PageTick();
    ASSERT_TRUE(PumpUntil([&] { return server.Connections() == 2; }, 5000));
    const auto lines = server.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::make_pair(2, std::string("status"))), 1);
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(DiagnosticsStatusPage, RequestRaisedAfterAResetGoesOutOnceOnTheNewConnection)
{
    StatusServerProcess server({"--fault", "reset", "--fault-after", "1"}, {"delta|1"});
    ConnectTo(server.Port());
    OpenAndTick();
    PageTick();
    // The factory reset is raised after the reset and goes out exactly once, on connection 2.
    EXPECT_FALSE(main->GetStatusClient().IsOpen()) << "reset instead of the second reply";
    Press(window, "btn_factory_reset_glendor");
    Fire(dialog.get(), "tmr_enable_proceed_timer");
    Press(dialog.get(), "btn_proceed");
    PageTick();
    ASSERT_TRUE(PumpUntil([&] { return Count(Received(server), "factory_reset") == 1; }, 5000));
    const auto lines = server.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::make_pair(2, std::string("factory_reset"))), 1);
    // Written, the request is done: the page's next tick asks for status alone.
    OpenAndTick();
    ASSERT_TRUE(PumpUntil([&] { return Count(Received(server), "status") == 4; }, 5000));
    EXPECT_EQ(Count(Received(server), "factory_reset"), 1);
}

TEST(FluxRequests, OnlyALineWrittenClearsItsRequestAndAsksForTheDisconnect)
{
    // TakePendingLines hands out factory_reset before erase for these requests and marks both as
    // taken. RequestsWritten puts unwritten lines back as pending. Only a written line clears its
    // request, and writing factory_reset asks for the disconnect.
    FluxComputerState state;
    state.Request(FluxRequest::Erase);
    state.Request(FluxRequest::FactoryReset);
    const std::vector<std::string> taken = state.TakePendingLines();
    EXPECT_EQ(taken, (std::vector<std::string>{"factory_reset\n", "erase\n"}));
    EXPECT_TRUE(state.TakePendingLines().empty()) << "taken requests go out once";
    state.RequestsWritten(taken, {});
    EXPECT_FALSE(state.TakeDisconnectRequest());
    const std::vector<std::string> again = state.TakePendingLines();
    EXPECT_EQ(again, taken) << "lines not written are pending again";
    state.RequestsWritten(again, {"factory_reset\n"});
    EXPECT_TRUE(state.TakeDisconnectRequest());
    EXPECT_EQ(state.TakePendingLines(), std::vector<std::string>{"erase\n"});
}
