/*
 * End-to-end tests that start an instrument simulator process and connect a real main window to it
 * over a loopback socket. Connect must run in each test before windows are used. Assertions then
 * pump the event loop until the simulator has received an exact line or the main window's tree
 * holds a value. SetUp prepares settings and builds the main window with a fake connect window.
 * TearDown destroys the main window and then runs pending deferred deletions.
 */
#include "EventPump.h"
#include "FakeConnectWindow.h"
#include "IPV4Socket.h"
#include "MainWindowParts.h"
#include "MessageService.h"
#include "SettingsFolder.h"
#include "SimulatorProcess.h"
#include "SocketCom.h"
#include "TempHome.h"
#include "TestApplication.h"
#include "TfrmDigitalHead.h"
#include "TfrmInputs.h"
#include "TfrmMain.h"
#include "xnode.h"
#include "xtree.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

// Passed to BeginConnection as the configuration already known for the KV-4410 connection.
const char* const Config4410 = "(EmbeddedSW(Model KV-4410)(Version 8.9.5))(Outputs(ENet(Freq 2.00)))";

// The main window connected over loopback to instrument-sim.
class InputsSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        EnsureSettings();
        main = std::make_unique<TfrmMain>(&connectWindow);
    }
    void TearDown() override
    {
        main.reset();
        // Runs pending deleteLater calls now, so scheduled objects are gone before the next test
        // starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void Connect(const QStringList& options, ModelKind kind, const std::string& config)
    {
        simulator = std::make_unique<SimulatorProcess>(options);
        socket.SetHost("127.0.0.1");
        // The port is read from the simulator only after it has started.
        socket.SetPort(simulator->Port());
        // The QPointer turns null if the link is deleted, which lets a test check that the link
        // survived.
        link = new SocketCom(&socket, 15, main.get());
        ASSERT_TRUE(link->Open());
        main->BeginConnection(ConnectionEthernet, std::unique_ptr<DataExchange>(link.data()), kind, 2.0f, config,
                              false);
    }
    bool Received(const std::string& line) const
    {
        // Matches whole lines exactly; a line that is only part of a received line does not count.
        const std::vector<std::string> lines = simulator->Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::string Value(const char* path) const { return main->GetTree()->Query(path)->GetValue(); }
    // Finds the action by object name and triggers it as a menu click would.
    void Trigger(const char* action) { main->findChild<QAction*>(action)->trigger(); }

    // Declared first, so it is destroyed after every other member.
    TempHome home;
    ScopedScriptedResponder boxes;
    FakeConnectWindow connectWindow;
    std::unique_ptr<TfrmMain> main;
    std::unique_ptr<SimulatorProcess> simulator;
    IPV4Socket socket;
    QPointer<SocketCom> link;
};

TEST_F(InputsSessionTest, ClosedPathAnalyzerRefreshesAndAppliesItsInputs)
{
    // The simulator starts with InputBW 0, and the expected OK command must carry that 0.
    Connect({"--model", "KV-4410", "--set", "(Outputs(InputBW 0))"}, Model4410, Config4410);
    Trigger("Inputs");
    TfrmInputs* window = ConnectionForm<TfrmInputs>(main.get());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    auto* apply = window->findChild<QPushButton*>("btnApply");
    // The form counts as loaded only once the simulator has seen the Inputs query and Aux4's units
    // have reached the tree.
    ASSERT_TRUE(PumpUntil([&] { return Received("(Inputs ?)") && Value("(KV4410(Inputs(Aux4(Units)") == "Volts"; }));
    // With nothing edited, Apply is expected to be disabled after the refresh.
    ASSERT_TRUE(PumpUntil([&] { return !apply->isEnabled(); }));
    EXPECT_TRUE(window->findChild<QRadioButton*>("rbPresUser")->isChecked());
    EXPECT_EQ(window->findChild<QLineEdit*>("txtPresVal")->text().toStdString(), "98.6");

    const std::string expected =
        "(Inputs(Temperature(Source Measured))(Pressure(Source UserEntered)(UserVal 98.6))"
        "(Aux(Name U)(Units m/s)(A 1)(B 0))(Aux2(Name Other)(Units Volts)(A 1)(B 0))"
        "(Aux3(Name Other)(Units Volts)(A 1)(B 0))(Aux4(Name Other)(Units Volts)(A 1)(B 0)))(Outputs (InputBW 0))";
    window->findChild<QPushButton*>("btnOK")->click();
    ASSERT_TRUE(PumpUntil([&] { return Received(expected); }));
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(InputsSessionTest, DsAnalyzerWithoutAHeadShowsTheHeadsAndConnectsOne)
{
    // The DevList holds one good entry and one short one, so the list must show exactly None plus
    // dsi-a.
    Connect({"--model", "KV-4420DS", "--set",
             "(KV4420DS(HostName None)(DevList dsi-a:192.168.1.20:x:1.2.3,bad:entry))"},
            Model4420DS, "(EmbeddedSW(Model KV-4420DS)(Version 8.9.5))(KV4420DS(HostName None))");
    // With HostName None in the configuration, the head window is expected to be open without any
    // action.
    auto* head = main->findChild<TfrmDigitalHead*>();
    ASSERT_NE(head, nullptr);
    EXPECT_TRUE(head->isVisible());
    auto* list = head->findChild<QTreeWidget*>("lvDSI");
    ASSERT_TRUE(PumpUntil([&] { return list->topLevelItemCount() == 2; }));
    EXPECT_EQ(list->topLevelItem(1)->text(0).toStdString(), "dsi-a");

    head->findChild<QLineEdit*>("txtIPV4")->setText("dsi-1234");
    QElapsedTimer clock;
    clock.start();
    head->findChild<QPushButton*>("btnConnect")->click();
    ASSERT_TRUE(PumpUntil([&] { return !head->isVisible(); }));
    // At least 450 ms pass between the press and the hide, because the window waits before its
    // repeat query and close.
    EXPECT_GE(clock.elapsed(), 450);
    ASSERT_TRUE(PumpUntil([&] { return Value("(KV4410(KV4420DS(HostName)") == "dsi-1234"; }));
    const std::vector<std::string> lines = simulator->Lines();
    const auto command = std::find(lines.begin(), lines.end(), "(KV4420DS(HostName dsi-1234))");
    ASSERT_NE(command, lines.end());
    // The search starts at the HostName command, so the query must come after it.
    EXPECT_NE(std::find(command, lines.end(), "(KV4420DS ?)"), lines.end()) << "asked again after the command";
    EXPECT_EQ(head->GetHostName(), "dsi-1234");
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(InputsSessionTest, DisconnectingTheHeadKeepsTheLinkThroughSilence)
{
    // The analyzer falls silent once the output's rate is set after the head's disconnect.
    Connect({"--model", "KV-4420DS", "--fault", "silence", "--fault-after-records", "0"}, Model4420DS,
            "(EmbeddedSW(Model KV-4420DS)(Version 8.9.5))(KV4420DS(HostName DSI-SIM))");
    auto* head = main->findChild<TfrmDigitalHead*>();
    ASSERT_NE(head, nullptr);
    EXPECT_FALSE(head->isVisible()) << "a chosen head needs no window";
    // The head window is opened from its menu action instead.
    Trigger("PickHead1");
    ASSERT_TRUE(head->isVisible());
    head->findChild<QPushButton*>("btnDisconnect")->click();
    ASSERT_TRUE(PumpUntil([&] { return !head->isVisible(); }));
    EXPECT_TRUE(Received("(KV4420DS(HostName None))"));

    // From here on the silence outlasts the link's time-out.
    link->SetTimeout(std::chrono::seconds(1));
    // Setting the rate sends the ENet Freq command, after which the simulator goes silent.
    main->SetOutputRate(2.0f);
    ASSERT_TRUE(PumpUntil([&] { return Received("(Outputs(ENet(Freq 2)))"); }));
    // 3.5 s of silence is more than three times the 1 s time-out, yet no countdown may start.
    PumpFor(3500);
    EXPECT_EQ(connectWindow.countdowns, 0) << "silence past the one-second time-out";
    ASSERT_FALSE(link.isNull());
    // Once keep-waiting is cleared, the same silence must bring one countdown within 5 s, which
    // proves the silence was real.
    main->SetKeepWaiting(false);
    EXPECT_TRUE(PumpUntil([&] { return connectWindow.countdowns == 1; }, 5000)) << "the silence was real";
}

} // namespace
