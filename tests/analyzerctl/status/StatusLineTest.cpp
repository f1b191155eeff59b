#include "FakeStatusServer.h"
#include "FluxComputerState.h"
#include "MainWindowFixture.h"
#include "TfrmStatus.h"

#include <QLabel>

#include <algorithm>

namespace {

const char* const GoodReply =
    "sonic_connection_state|active`stationd receiving sonic data|true`bm_last_aligner_log|GOOD`"
    "bm_last_bm_run_log|GOOD`ptpd.service|active`stationd receiving gps data|true`stationd num sats|9`"
    "te_configured|configured`te_resolvable|resolvable`te_reachable|reachable`te_valid_key|yes`"
    "ds_enabled|enabled`ds_configured|configured`ds_resolvable|resolvable`ds_upload_attempted|yes`"
    "ds_upload_succeeded|yes`sonic_storage_within_limit|true`exports_storage_within_limit|true`delta|0`"
    "usb_mounted|yes`usb_writable|yes`gd23_db_size_ok|ok`mac_address|00:11:22:33:44:55";

} // namespace

// The status panel's poll of a fake status server over an Ethernet connection.
class StatusLine : public MainWindowTest {
protected:
    void ConnectTo(int port, const std::string& version)
    {
        link = Connect(2, 2);
        status = main->GetStatusForm();
        ASSERT_NE(status, nullptr);
        Deliver(link, "(FluxDevices(DevList Other:10.9.9.9:x:9.9.9,G:127.0.0.1:x:" + version + ")(Device G))");
        FluxComputerState& state = main->fluxState;
        state.statusPollingAllowed = true;
        state.statusPanelPolls = true;
        state.analyzerAddress = "127.0.0.1";
        state.statusPort = port;
    }
    std::string Line() const { return status->findChild<QLabel*>("lblSystemStatusValue")->text().toStdString(); }
    bool LineShown() const { return status->findChild<QLabel*>("lblSystemStatusValue")->isVisibleTo(status); }

    ScriptedLink* link = nullptr;
    TfrmStatus* status = nullptr;
};

TEST_F(StatusLine, CompleteReplyIsOkOnTheNextTick)
{
    FakeStatusServer server(GoodReply);
    ConnectTo(server.Port(), "2.2.53");
    // A tick reads what the server has sent by then: its own reply when the
    // server was quick, else the next tick reads it.
    status->gd23_status_timerTimer();
    EXPECT_TRUE(main->fluxState.statusSocketOpen);
    if (Line() != "OK") {
        ASSERT_TRUE(PumpUntil([&] { return server.Replies() >= 1; }, 5000));
        status->gd23_status_timerTimer();
    }
    EXPECT_EQ(Line(), "OK");
    EXPECT_EQ(main->fluxState.statusFailureCount, 0);
    EXPECT_EQ(main->fluxState.glendorMacAddress, "00:11:22:33:44:55");
    const auto lines = server.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "qgx:127.0.0.1");
    EXPECT_EQ(lines[1], "status");
    EXPECT_EQ(server.Clients(), 1);
}

TEST_F(StatusLine, NothingListeningCannotContact)
{
    int port = 0;
    {
        FakeStatusServer closed("");
        port = closed.Port();
    }
    ConnectTo(port, "2.3.0");
    status->gd23_status_timerTimer();
    EXPECT_EQ(Line(), "Cannot Contact Status Server");
    EXPECT_FALSE(main->fluxState.statusSocketOpen);
}

TEST_F(StatusLine, OlderFluxComputerIsNeitherShownNorContacted)
{
    FakeStatusServer server(GoodReply);
    ConnectTo(server.Port(), "2.2.52");
    status->gd23_status_timerTimer();
    EXPECT_FALSE(LineShown());
    PumpFor(100);
    EXPECT_EQ(server.Clients(), 0);
}

TEST_F(StatusLine, PendingRebootIsSentAndPressesDisconnect)
{
    FakeStatusServer server(GoodReply);
    ConnectTo(server.Port(), "2.2.53");
    status->gd23_status_timerTimer();
    ASSERT_TRUE(main->fluxState.statusSocketOpen);
    main->fluxState.rebootPending = true;
    status->gd23_status_timerTimer();
    EXPECT_FALSE(main->fluxState.rebootPending);
    EXPECT_FALSE(main->fluxState.statusPollingAllowed);
    EXPECT_FALSE(main->fluxState.statusSocketOpen);
    ASSERT_TRUE(PumpUntil([&] {
        const auto lines = server.Lines();
        return std::find(lines.begin(), lines.end(), "reboot") != lines.end();
    }, 5000));
}

TEST_F(StatusLine, ConnectionEndedByTheLinkLeavesNoSocketOpen)
{
    FakeStatusServer server(GoodReply);
    ConnectTo(server.Port(), "2.2.53");
    status->gd23_status_timerTimer();
    ASSERT_TRUE(main->fluxState.statusSocketOpen);
    main->EndConnection();
    EXPECT_FALSE(main->fluxState.statusSocketOpen);
    EXPECT_FALSE(main->fluxState.statusPollingAllowed);
}
