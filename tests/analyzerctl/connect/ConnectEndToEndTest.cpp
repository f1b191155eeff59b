/*
 * Drives the real Connect and main windows against a simulator process over loopback, one
 * simulator per connection. The EndToEnd fixture starts the simulator, fills the address, port and
 * frequency fields, and reads back the main window's data tree and the simulator's log of received
 * lines. Tests cover model detection, the command sequence sent at connection, IPv6, the reconnect
 * countdown after silence, cancel and disconnect during it, the newer-firmware question, reply
 * timeouts, a slow handshake that keeps the event loop turning, windows going away mid-handshake,
 * and peers that close. Faults are switched on with simulator options such as --fault and
 * --fault-after-records.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <sstream>

#include "EventLoopGap.h"
#include "LoopbackSocket.h"
#include "SimulatorProcess.h"
#include "ConnectFixture.h"
#include "EthernetHandshake.h"
#include "IniFile.h"
#include "SettingsFolder.h"
#include "SocketAddress.h"
#include "xnode.h"
#include "xtree.h"

namespace {

// Index into cbEthFreq set by FillAddress; the outputs command expected at connection is built
// with 10.0f.
constexpr int EthFreq10Hz = 6;

// The real windows against instrument-sim acting as an analyzer.
class EndToEnd : public ConnectFixture {
protected:
    void Start(const QStringList& options)
    {
        // Replaces any earlier simulator, which is released here.
        simulator = std::make_unique<SimulatorProcess>(options);
    }
    void Connect(const char* address)
    {
        FillAddress(address);
        ClickConnect();
    }
    // Reads the port from the current simulator, so Start must have run before this.
    void FillAddress(const char* address)
    {
        Find<QLineEdit>("txtAddr")->setText(address);
        Find<QLineEdit>("txtPort")->setText(QString::number(simulator->Port()));
        Find<QComboBox>("cbEthFreq")->setCurrentIndex(EthFreq10Hz);
    }
    // Clicks Connect against an analyzer that names its model and then says
    // nothing; true once the handshake waits for the DS head's reply.
    bool ClickIntoASlowHandshake()
    {
        // The reply timeout is raised so the attempt is still waiting when a test cancels it or
        // closes the windows; the script answers the model query and then pauses for 60000.
        frmConnect->SetReplyTimeout(SlowReplyTimeout);
        simulator = std::make_unique<SimulatorProcess>("expect (EmbeddedSW ?)\n"
                                                       "send (EmbeddedSW(Model KV-4420A)(Version 8.9.5))\n"
                                                       "pause 60000\n");
        FillAddress("127.0.0.1");
        QLabel* status = Find<QLabel>("sbPanel0");
        return RunFromEventLoop([this] { Find<QPushButton>("Button2")->click(); },
                                [status] { return status->text() == "Receiving current configuration"; });
    }
    // The slow-handshake test requires the longest loop gap to stay under two thirds of this,
    // 20000 ms.
    static constexpr std::chrono::milliseconds SlowReplyTimeout{30000};
    std::string Ndx() const
    {
        // Successive Ndx values differ once new records have arrived; tests compare them to see
        // that data flows.
        return frmMain->GetTree()->Query("(KV4410(Data(Ndx)")->GetValue();
    }
    std::size_t Count(const std::string& line) const
    {
        // Counts exact matches in the simulator's log; this proves a query was sent only once
        // across a reconnection.
        const std::vector<std::string> lines = simulator->Lines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    // The Connect window counts down on its Reconnect page.
    bool CountdownStarted() const
    {
        const QString label = Find<QLabel>("lblReconnect")->text();
        // All three must hold: the window is visible, the Reconnect page is current and the label
        // has the countdown wording.
        return frmConnect->isVisible() && Find<QTabWidget>("pcConTypes")->currentWidget() == Find<QWidget>("tsReconnect")
               && label.startsWith("Reconnecting to instrument in ") && label.endsWith(" seconds.");
    }

    std::unique_ptr<SimulatorProcess> simulator;
};

// One analyzer model: the --model string, the expected GetModelKind value and the expected window
// title before the address.
struct ModelCase {
    const char* model;
    int kind;
    const char* title;
};

TEST_F(EndToEnd, EachModelIsDetectedFollowedAndRestoredAtDisconnect)
{
    // The 4410 variants expect kind 2 and the 4420A/RS expect kind 3; only the DS expects kind 1,
    // with a title lacking "QGX v8".
    for (const ModelCase& c : {ModelCase{"KV-4410", 2, "KV-4410 Enclosed CO2/H2O Analyzer QGX v8"},
                               ModelCase{"KV-4410RS", 2, "KV-4410RS Enclosed CO2/H2O Analyzer QGX v8"},
                               ModelCase{"KV-4420A", 3, "KV-4420A Open Path CO2/H2O Analyzer QGX v8"},
                               ModelCase{"KV-4420RS", 3, "KV-4420RS Open Path CO2/H2O Analyzer QGX v8"},
                               ModelCase{"KV-4420DS", 1, "KV-4420DS Open Path CO2/H2O Analyzer"}}) {
        SCOPED_TRACE(c.model);
        Start({"--model", c.model});
        Connect("127.0.0.1");
        ASSERT_TRUE(frmMain->isVisible());
        EXPECT_FALSE(frmConnect->isVisible());
        EXPECT_EQ(frmMain->GetModelKind(), c.kind);
        EXPECT_EQ(frmMain->windowTitle().toStdString(), std::string(c.title) + " (127.0.0.1)");
        EXPECT_EQ(frmMain->GetFluxState().AnalyzerAddress(), "127.0.0.1");
        // The DS output set is expected only for kind 1.
        EXPECT_EQ(frmMain->GetFluxState().DsOutputSet(), c.kind == 1);
        EXPECT_TRUE(frmMain->GetFluxState().PollingAllowed());
        // Connecting writes the simulator's port to connect.ini in the settings folder.
        EXPECT_EQ(IniFile(GetSettingsDir() + "connect.ini").ReadString("pcConTypes", "txtPort", ""),
                  std::to_string(simulator->Port()))
            << "connect.ini is written at a successful connection";

        std::ostringstream command;
        BuildOutputsCommand(ConnectionEthernet, static_cast<ModelKind>(c.kind), 10.0f, 0, command);
        // The last expected line is the outputs command built above for Ethernet, this model kind
        // and 10.0f.
        const std::vector<std::string> expected{"(Outputs(ENet(IM TRUE))", "(EmbeddedSW ?)", "(KV4420DS ?)",
                                                "(Outputs ?)", command.str()};
        // Waits until at least five lines have arrived, then compares exactly the first five;
        // later lines are not fixed.
        ASSERT_TRUE(PumpUntil([&] { return simulator->Lines().size() >= expected.size(); }));
        const std::vector<std::string> lines = simulator->Lines();
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), expected);

        QLabel* co2 = frmMain->findChild<QLabel*>("lblView3");
        // Both the value panel and Ndx must be set first; the next wait then needs both to change.
        ASSERT_TRUE(PumpUntil([&] { return !Ndx().empty() && !co2->text().isEmpty(); }));
        const QString first = co2->text();
        const std::string firstNdx = Ndx();
        ASSERT_TRUE(PumpUntil([&] { return co2->text() != first && Ndx() != firstNdx; }))
            << "the value panels follow the data";

        frmMain->RequestDisconnect();
        ASSERT_TRUE(PumpUntil([&] { return frmConnect->isVisible(); }));
        EXPECT_FALSE(frmMain->isVisible());
        const std::vector<std::string> after = simulator->Lines();
        // The search skips the first five lines, so the outputs command sent at connection is
        // never taken for the restore; rfind with position 0 is a prefix test.
        const auto restore = std::find_if(after.begin() + 5, after.end(), [](const std::string& line) {
            return line.rfind("(Outputs(ENet(Freq 2.00)", 0) == 0;
        });
        ASSERT_NE(restore, after.end()) << "the outputs found at connection are sent back";
        EXPECT_NE(restore->find("(CO2Raw FALSE)"), std::string::npos) << *restore;
        EXPECT_TRUE(boxes->Shown().empty());
    }
}

TEST_F(EndToEnd, ConnectsOverIPv6)
{
    if (!HasIPv6Loopback())
        GTEST_SKIP() << "no ::1 on this machine";
    Start({"--model", "KV-4420A"});
    Connect("::1");
    ASSERT_TRUE(frmMain->isVisible()) << (boxes->Shown().empty() ? "" : boxes->Shown()[0].text);
    EXPECT_EQ(frmMain->windowTitle().toStdString(), "KV-4420A Open Path CO2/H2O Analyzer QGX v8 (::1)");
    ASSERT_TRUE(PumpUntil([&] { return !Ndx().empty(); }));
}

// A listed analyzer's IPv6 address carries its own port: the port field is
// not asked.
TEST_F(EndToEnd, AListedIPv6AnalyzerConnectsWhateverThePortFieldSays)
{
    if (!HasIPv6Loopback())
        GTEST_SKIP() << "no ::1 on this machine";
    Start({"--model", "KV-4420A"});
    // Sixteen bytes with only the last set to 1 form ::1.
    std::array<unsigned char, 16> loopback{};
    loopback[15] = 1;
    SocketAddress v6(loopback);
    v6.SetPort(static_cast<unsigned short>(simulator->Port()));
    BonjourResolver& resolver = frmConnect->Resolver();
    const std::string type = "_orvan-kv4410._tcp.";
    // The same service resolves twice, first with an IPv4 address and a model TXT entry, then with
    // the IPv6 address alone; the list must hold a single merged entry.
    resolver.ServiceResolved("KV-A", type, "local.", 1, "a.local.",
                             SocketAddress(std::array<unsigned char, 4>{127, 0, 0, 1}), {{"model", "KV-4420A"}});
    resolver.ServiceResolved("KV-A", type, "local.", 1, "a.local.", v6, {});
    // The list is checked only after the window's Timer has been fired.
    Fire("Timer");
    auto* list = Find<QTreeWidget>("lvInstruments");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    ClickListed(list->topLevelItem(0));
    // 70000 is above the highest TCP port, 65535, so connecting succeeds only if the listed IPv6
    // port is used instead of this field.
    Find<QLineEdit>("txtPort")->setText("70000");
    ClickConnect();
    ASSERT_TRUE(frmMain->isVisible()) << (boxes->Shown().empty() ? "" : boxes->Shown()[0].text);
    EXPECT_EQ(frmConnect->GetAddressText(), "::1");
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(EndToEnd, SilenceBringsTheCountdownWhichReconnectsWithoutAHandshake)
{
    frmConnect->SetLinkTimeoutSeconds(2);
    // The link timeout is 2 seconds; the simulator goes silent after 5 records on its first
    // connection only, so the reconnection finds it sending.
    Start({"--model", "KV-4410", "--fault", "silence", "--fault-after-records", "5", "--fault-connections", "1"});
    Connect("127.0.0.1");
    ASSERT_TRUE(frmMain->isVisible());
    ASSERT_TRUE(PumpUntil([this] { return CountdownStarted(); }, 15000));
    EXPECT_TRUE(frmMain->isVisible()) << "the windows stay while the countdown runs";
    // The Ethernet page is hidden while the countdown runs.
    EXPECT_FALSE(Find<QTabWidget>("pcConTypes")->isTabVisible(Find<QTabWidget>("pcConTypes")->indexOf(Find<QWidget>("tsEthernet"))));

    // Fires the countdown timer by hand instead of waiting for it in real time.
    for (int second = 0; second < 10; ++second)
        Fire("timerReconnect");
    ASSERT_FALSE(frmConnect->isVisible()) << "the countdown reconnects";
    const std::string ndx = Ndx();
    ASSERT_TRUE(PumpUntil([&] { return Ndx() != ndx; })) << "data flows on the new link";
    // The handshake queries appear once in the log across both connections, so the reconnection
    // skipped the handshake.
    EXPECT_EQ(Count("(EmbeddedSW ?)"), 1u) << "no second handshake";
    EXPECT_EQ(Count("(Outputs ?)"), 1u);
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(EndToEnd, DisconnectDuringTheCountdownStopsIt)
{
    frmConnect->SetLinkTimeoutSeconds(1);
    Start({"--model", "KV-4420A", "--fault", "silence", "--fault-after-records", "5"});
    Connect("127.0.0.1");
    ASSERT_TRUE(PumpUntil([this] { return CountdownStarted(); }, 30000));
    frmMain->RequestDisconnect();
    // Disconnecting must leave the Reconnect page; the timer must stop and the page be hidden.
    ASSERT_TRUE(PumpUntil([&] { return Find<QTabWidget>("pcConTypes")->currentWidget() != Find<QWidget>("tsReconnect"); }));
    EXPECT_FALSE(frmMain->isVisible());
    EXPECT_EQ(Application::Title(), "Connect to KV-44x0");
    EXPECT_FALSE(Find<QTimer>("timerReconnect")->isActive());
    EXPECT_FALSE(Find<QTabWidget>("pcConTypes")->isTabVisible(Find<QTabWidget>("pcConTypes")->indexOf(Find<QWidget>("tsReconnect"))));
}

TEST_F(EndToEnd, CancelDuringTheCountdownEndsTheConnection)
{
    frmConnect->SetLinkTimeoutSeconds(1);
    Start({"--model", "KV-4420DS", "--fault", "silence", "--fault-after-records", "5"});
    Connect("127.0.0.1");
    ASSERT_TRUE(PumpUntil([this] { return CountdownStarted(); }, 30000));
    // The click acts at once, so the checks follow with no pumping.
    Find<QPushButton>("btnReconnectCancel")->click();
    EXPECT_FALSE(frmMain->isVisible());
    // A null tree shows that the connection's data was released.
    EXPECT_EQ(frmMain->GetTree(), nullptr);
    EXPECT_EQ(Find<QTabWidget>("pcConTypes")->currentWidget(), Find<QWidget>("tsEthernet"));
    EXPECT_EQ(Application::Title(), "Connect to KV-44x0");
}

TEST_F(EndToEnd, NewerFirmwareAsksAndNoEndsTheProgram)
{
    Start({"--model", "KV-4410", "--version", "9.0.0"});
    // The answer is queued before Connect because the question is asked during the connection
    // attempt; 9.0.0 is newer than the expected 8.9.0.
    boxes->PushAnswer(MsgAnswer::No);
    Connect("127.0.0.1");
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].caption, "Warning");
    EXPECT_EQ(boxes->Shown()[0].text,
              "This application is intended to operate with version 8.9.0 of the instrument software. The "
              "instrument you are connecting to is running version 9.0.0.  Would you like to continue and connect "
              "to the instrument anyway?");
    EXPECT_FALSE(frmMain->isVisible());
    // Answering No closes the main form, and the Connect window goes with it.
    EXPECT_FALSE(frmConnect->isVisible()) << "the main form closed";
}

// The connection pages coming back while the handshake waits take the
// socket pointer away; the attempt goes on with its own socket.
TEST_F(EndToEnd, ConnectionPagesShownDuringTheHandshakeLeaveTheAttemptWhole)
{
    // The reply timeout is 800 ms and showTabs fires at 400 ms, in the middle of the handshake's
    // wait.
    frmConnect->SetReplyTimeout(std::chrono::milliseconds(800));
    Start({"--model", "KV-4410", "--fault", "silence"});
    QTimer showTabs;
    showTabs.setSingleShot(true);
    QObject::connect(&showTabs, &QTimer::timeout, [&] { frmConnect->ShowConnectionTabs(); });
    showTabs.start(400);
    Connect("127.0.0.1");
    // An inactive single-shot timer means it fired before Connect returned.
    EXPECT_FALSE(showTabs.isActive()) << "the pages came back during the attempt";
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text, "The instrument did not answer.");
    EXPECT_FALSE(frmMain->isVisible());
}

TEST_F(EndToEnd, SilentAnalyzerEndsTheAttemptWithAMessage)
{
    frmConnect->SetReplyTimeout(std::chrono::milliseconds(800));
    Start({"--model", "KV-4410", "--fault", "silence"});
    Connect("127.0.0.1");
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text, "The instrument did not answer.");
    EXPECT_FALSE(frmMain->isVisible());
    // Cancel is enabled again after the failed attempt; during an attempt it is disabled.
    EXPECT_TRUE(Find<QPushButton>("btnCancel")->isEnabled());
}

// The handshake's waits leave the interface thread's loop turning; Cancel
// ends them without a box.
TEST_F(EndToEnd, SlowHandshakeLeavesTheWindowWorking)
{
    // Records the longest stretch the event loop went without turning during this test.
    const EventLoopGap gap;
    ASSERT_TRUE(ClickIntoASlowHandshake()) << "the loop turned while the handshake waited";
    EXPECT_FALSE(Find<QPushButton>("btnCancel")->isEnabled()) << "the attempt goes on";
    // Cancelling shows "Canceling connection" until the attempt ends, and the status is cleared
    // after that.
    Find<QPushButton>("btnCancelEth")->click();
    EXPECT_EQ(Find<QLabel>("sbPanel0")->text(), "Canceling connection");
    ASSERT_TRUE(AttemptEnded());
    // The limit is two thirds of SlowReplyTimeout, 20000 ms.
    EXPECT_LT(gap.Longest(), SlowReplyTimeout.count() * 2 / 3) << "only a blocking exchange stops the loop this long";
    EXPECT_TRUE(boxes->Shown().empty());
    EXPECT_EQ(Find<QLabel>("sbPanel0")->text(), "");
    EXPECT_FALSE(frmMain->isVisible());
}

// Closing the Connect window, or the program's windows going away, while a
// handshake waits ends it at once: no box, no connection, no crash.
TEST_F(EndToEnd, WindowGoingAwayDuringAHandshakeGetsNothing)
{
    // The closing round runs first, because the destroying round leaves no windows for a later
    // round; each round starts a fresh slow handshake.
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "destroyed" : "closed");
        ASSERT_TRUE(ClickIntoASlowHandshake());
        bool gone = false;
        // The close runs from the event loop while the handshake is still waiting.
        QTimer::singleShot(0, [&] {
            if (destroyed) {
                frmMain.reset();
                frmConnect.reset();
            } else {
                frmConnect->close();
            }
            gone = true;
        });
        ASSERT_TRUE(PumpUntil([&] { return gone; }));
        // Delivers events still queued, so any late box would be counted before the checks.
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(boxes->Shown().empty());
        if (!destroyed) {
            EXPECT_FALSE(frmConnect->isVisible());
            EXPECT_FALSE(frmMain->isVisible()) << "no connection began";
            EXPECT_TRUE(Find<QPushButton>("btnCancel")->isEnabled());
        }
    }
}

// A peer that answers like no analyzer and hangs up ends each attempt at once
// with one box; the window is ready for the next attempt.
TEST_F(EndToEnd, PeerThatClosesDuringTheHandshakeEndsTheAttemptWithOneBox)
{
    // A foreign peer answers unlike an analyzer; two attempts show that the window is ready again
    // after the first.
    Start({"--model", "KV-4410", "--fault", "foreign"});
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        // Each attempt must show exactly one box of its own.
        boxes->ClearShown();
        Connect("127.0.0.1");
        ASSERT_EQ(boxes->Shown().size(), 1u);
        EXPECT_EQ(boxes->Shown()[0].text, "The instrument closed the connection.");
        EXPECT_EQ(boxes->Shown()[0].caption, "Error");
        EXPECT_EQ(Find<QLabel>("sbPanel0")->text(), "");
        EXPECT_TRUE(Find<QPushButton>("btnConnect")->isEnabled());
        EXPECT_TRUE(frmConnect->isVisible());
        EXPECT_FALSE(frmMain->isVisible());
    }
}

// The instrument ending a running link brings the Connect window back with
// the reason on its status line and no box (a handshake's end would bring a
// box). The simulator closes once the handshake is over and records have
// followed, however long the handshake took.
TEST_F(EndToEnd, InstrumentClosingTheLinkIsToldOnTheStatusLine)
{
    // The simulator closes only its first connection after 5 records, so the second Connect below
    // succeeds.
    Start({"--model", "KV-4420A", "--fault", "close", "--fault-after-records", "5", "--fault-connections", "1"});
    Connect("127.0.0.1");
    ASSERT_TRUE(PumpUntil([&] { return frmConnect->isVisible() && !frmMain->isVisible(); }, 15000));
    EXPECT_EQ(Find<QLabel>("sbPanel0")->text(), "The instrument closed the connection.");
    // A closed link brings no countdown, unlike a silent one.
    EXPECT_FALSE(CountdownStarted());
    EXPECT_TRUE(boxes->Shown().empty());

    // A disconnect of the user's says nothing there.
    Connect("127.0.0.1");
    ASSERT_TRUE(frmMain->isVisible());
    // A successful connection clears the earlier reason from the status line.
    EXPECT_EQ(Find<QLabel>("sbPanel0")->text(), "");
    frmMain->RequestDisconnect();
    ASSERT_TRUE(PumpUntil([&] { return frmConnect->isVisible(); }));
    EXPECT_EQ(Find<QLabel>("sbPanel0")->text(), "");
}

} // namespace
