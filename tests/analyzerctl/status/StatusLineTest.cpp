#include "FluxComputerState.h"
#include "MainWindowFixture.h"
#include "StatusServerProcess.h"
#include "TfrmStatus.h"

#include <QLabel>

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
    StatusServerProcess server;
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
    EXPECT_EQ(lines[0], std::make_pair(1, std::string("qgx:127.0.0.1")));
    EXPECT_EQ(lines[1], std::make_pair(1, std::string("status")));
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(StatusLine, NothingListeningCannotContact)
{
    ConnectTo(StatusServerProcess::RefusedPort(), "2.3.0");
    status->gd23_status_timerTimer();
    EXPECT_EQ(Line(), "Cannot Contact Status Server");
    EXPECT_FALSE(main->fluxState.statusSocketOpen);
}

TEST_F(StatusLine, OlderFluxComputerIsNeitherShownNorContacted)
{
    StatusServerProcess server;
    ConnectTo(server.Port(), "2.2.52");
    status->gd23_status_timerTimer();
    EXPECT_FALSE(LineShown());
    PumpFor(100);
    EXPECT_EQ(server.Connections(), 0);
}

TEST_F(StatusLine, PendingRebootIsSentAndPressesDisconnect)
{
    StatusServerProcess server;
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
        return std::find_if(lines.begin(), lines.end(), [](const auto& line) { return line.second == "reboot"; }) !=
               lines.end();
    }, 5000));
}

TEST_F(StatusLine, ConnectionEndedByTheLinkLeavesNoSocketOpen)
{
    StatusServerProcess server;
    ConnectTo(server.Port(), "2.2.53");
    status->gd23_status_timerTimer();
    ASSERT_TRUE(main->fluxState.statusSocketOpen);
    main->EndConnection();
    EXPECT_FALSE(main->fluxState.statusSocketOpen);
    EXPECT_FALSE(main->fluxState.statusPollingAllowed);
}
