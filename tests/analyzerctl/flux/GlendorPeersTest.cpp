/*
 * Runs the flux window against real helper processes rather than the scripted link: a simulated
 * analyzer on loopback and a status server process. GlendorPeers starts the simulator with a
 * preset device list, connects the main window to it and finds the window. AllowPoll then points
 * the flux state's poll at a status server port. Each test selects a row, presses Connect and
 * fires refresh-timer ticks, then checks what the simulator and the status server received and
 * what the labels show. A unit must be chosen and its address learned before a tick can poll it.
 */
#include "GlendorFixture.h"
#include "LineLists.h"
#include "SimulatorProcess.h"
#include "NumberFormat.h"
#include "StatusServerProcess.h"

#include <QToolButton>

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using Requests = std::vector<std::pair<int, std::string>>;

// One status-server answer made of backtick-separated key|value pairs. Its cloud_enabled value is
// upper-case TRUE, which the poll test expects to leave Enable Cloud unticked. It carries no bm_*
// keys, so those labels stay hidden.
const char* const GoodReply = "sonic_connection_state|active`stationd receiving sonic data|true`ptpd.service|active`"
                              "cloud_provisioned|true`cloud_enabled|TRUE`cloud_device_key|K9";

} // namespace

// The window on a main window connected to instrument-sim, the flux computer's
// status server on loopback.
class GlendorPeers : public GlendorWindow {
protected:
    // Waits for the listed units, then selects the row and presses Connect.
    void ChooseUnit(const char* row)
    {
        // Three rows: the "None" row plus gd1 and gd0 from the seeded list. Selecting before the
        // list arrives would fail SelectRow's one-match assertion.
        ASSERT_TRUE(RunUntil([&] { return Control<QTreeWidget>("lvFlux")->topLevelItemCount() == 3; }));
        SelectRow(row);
        Press("btnFluxConnect");
    }
    // Connects to a simulator whose device list names gd1 on loopback.
    void ConnectToSimulator(const QStringList& settings = {})
    {
        simulator = std::make_unique<SimulatorProcess>(
            QStringList{"--model", "KV-4410", "--set",
                        "(FluxDevices(DevList gd1:127.0.0.1:x:2.2.60,gd0:10.0.0.9:x:2.2.40)(Device None))"}
            + settings);
        ASSERT_TRUE(ConnectTo(simulator->Port()));
        // The window is looked up only once the connection exists, in the same order as
        // GlendorTest::SetUp.
        FindWindow();
        // The connection's own opening query is out.
        ASSERT_TRUE(RunUntil([&] { return Holds(simulator->Lines(), "(Network ?)"); }));
    }
    // Lets the poll run against the status server on port.
    void AllowPoll(int port)
    {
        // Polling stays off until allowed.
        main->GetFluxState().SetPollingAllowed(true);
        // The port is given both as the number to connect to and as the text shown to the user.
        // NothingListeningStopsThePollWithOneBox replaces only the text.
        main->GetFluxState().SetStatusPort(port, std::to_string(port));
    }

    // Started per test and owned by the fixture, so the process ends with the test.
    std::unique_ptr<SimulatorProcess> simulator;
};

TEST_F(GlendorPeers, ShowingAndConnectReachTheChosenUnit)
{
    ConnectToSimulator({"--set", "(Fluxes(Status(Glendor(Model GD2)(SerialNo S-3)(UARTS(State Connected)))))",
                        "--set", "(Server(HostName https://h.example)(APIKey K)(UpdateRate 30))", "--set",
                        "(AltServer(HostName https://r/{a})(UserName u)(Password p)(FileTypes qgx)"
                        "(NameFormat n)(TransferStart 0)(TransferStop 0))"});
    // The mark leaves out the connection's own opening queries, so only the window's queries are
    // compared.
    size_t mark = simulator->Lines().size();
    main->findChild<QToolButton*>("tbFlux")->click();
    ASSERT_TRUE(RunUntil([&] { return Holds(LinesFrom(simulator->Lines(), mark), "(FluxDevices ?)"); }));
    // Opening the window sends these four queries in exactly this order.
    EXPECT_EQ(LinesFrom(simulator->Lines(), mark),
              (Lines{"(Fluxes(Status ?))", "(Server ?))", "(AltServer ?))", "(FluxDevices ?)"}));
    ASSERT_TRUE(RunUntil([&] { return Control<QTreeWidget>("lvFlux")->topLevelItemCount() == 3; }));
    ASSERT_TRUE(RunUntil([&] { return Text("lblModel") == "GD2"; }));
    EXPECT_EQ(Text("lblConnectionStatus"), "Connected");
    // The repository's reply is the last of the three.
    ASSERT_TRUE(RunUntil([&] { return Control<QLineEdit>("txtServerURL")->text() == "https://r/(a)"; }));
    EXPECT_EQ(Control<QComboBox>("cmbHost")->currentText(), "https://h.example");
    // An UpdateRate of 30 shows as "30 minutes" in the rate box.
    EXPECT_EQ(Control<QComboBox>("cmbRates")->currentText(), "30 minutes");

    mark = simulator->Lines().size();
    SelectRow("gd1");
    Press("btnFluxConnect");
    ASSERT_TRUE(RunUntil([&] { return Holds(LinesFrom(simulator->Lines(), mark), "(Fluxes(Status ?))"); }));
    // Connect sends the choice of unit, then asks again for the device list and the status.
    EXPECT_EQ(LinesFrom(simulator->Lines(), mark),
              (Lines{"(FluxDevices(Device gd1))", "(FluxDevices ?)", "(Fluxes(Status ?))"}));
    // The simulator answers DevList before Device.
    ASSERT_TRUE(RunUntil([&] { return main->GetFluxState().FluxAddress() == "127.0.0.1"; }));
    // The window names the unit only after the analyzer's reply names it.
    EXPECT_EQ(Text("lblSelected"), "gd1");

    StatusServerProcess server({}, {GoodReply});
    AllowPoll(server.Port());
    Tick();
    // A tick with a unit that has a status server moves the timer to PollIntervalMs.
    EXPECT_EQ(RefreshTimer()->interval(), TfrmGlendor::PollIntervalMs);
    ASSERT_TRUE(NextAnswer());
    // Each pair is a connection number and the request read on it: one connection, one "status"
    // request.
    EXPECT_EQ(server.Lines(), (Requests{{1, "status"}}));
    EXPECT_EQ(Text("lblSonicConnectValue"), "active");
}

// The simulators' defaults: the analyzer's network holds a healthy unit, and
// its status server reports every key the poll shows.
TEST_F(GlendorPeers, AHealthyUnitFillsTheWindow)
{
    // With no --set, the simulator's defaults apply: a healthy unit on its network.
    simulator = std::make_unique<SimulatorProcess>(QStringList{"--model", "KV-4410"});
    ASSERT_TRUE(ConnectTo(simulator->Port()));
    FindWindow();
    StatusServerProcess server;
    AllowPoll(server.Port());
    form->show();
    // With the timer stopped, only the test's Ticks poll, so NextAnswer waits for the answer the
    // test started.
    RefreshTimer()->stop();
    // Two rows here: "None" and the simulator's default unit.
    ASSERT_TRUE(RunUntil([&] { return Control<QTreeWidget>("lvFlux")->topLevelItemCount() == 2; }));
    SelectRow("GD-SIM");
    Press("btnFluxConnect");
    ASSERT_TRUE(RunUntil([&] { return Text("lblModel") == "GD2"; }));
    EXPECT_EQ(Text("lblSerialNo"), "GD-SIM");
    EXPECT_EQ(Text("lblVersion"), "2.3.0");
    // The expected text comes from FormatByteCount itself, so this checks the wiring rather than
    // the formatting.
    EXPECT_EQ(Text("lblUSBFree").toStdString(), FormatByteCount(30000000000.0f, "Free"));
    EXPECT_EQ(Text("lblSatellites"), "9");
    ASSERT_TRUE(RunUntil([&] { return main->GetFluxState().FluxAddress() == "127.0.0.1"; }));

    Tick();
    ASSERT_TRUE(NextAnswer());
    // Each caption shown means the poll recognised that key in the server's default reply.
    for (const char* caption : {"lblSonicStatus", "lblStationdFeed", "lblBMLatestRun", "lblAlignerLog", "lblBMLog",
                                "lblBMGoodLog", "lblBMRunCopiedToUSB", "lblClock", "lblStationdGPSFeed", "lblBMRunName",
                                "lblConfigured", "lblResolvable", "lblReachable", "lblDSConfigured", "lblDSResolvable"})
        EXPECT_TRUE(Shown(caption)) << caption;
    // The clock value label shows the service key's name, not its value.
    EXPECT_EQ(Text("lblClockServiceValue"), "ptpd.service") << "the primary time source";
    EXPECT_EQ(Text("lblStationdFeedValue"), "active");
    EXPECT_EQ(Text("lblConfiguredValue"), "true");
    EXPECT_EQ(Text("lblStatusValue"), "true");
    EXPECT_TRUE(Control<QCheckBox>("cbEnableCloud")->isChecked());
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(GlendorPeers, EachTickOneConnectionWithOneStatusRequest)
{
    ConnectToSimulator();
    StatusServerProcess server({}, {GoodReply});
    AllowPoll(server.Port());
    form->show();
    RefreshTimer()->stop();
    ASSERT_NO_FATAL_FAILURE(ChooseUnit("gd1"));
    ASSERT_TRUE(RunUntil([&] { return main->GetFluxState().FluxAddress() == "127.0.0.1"; }));

    for (int tick = 1; tick <= 3; ++tick) {
        Tick();
        // A tick while an exchange is still running must not start a second one. Three rounds
        // therefore give three requests, one per connection.
        Tick(); // while the exchange runs: no second one
        ASSERT_TRUE(NextAnswer());
    }
    // The server process's log can lag behind the window's answer, hence the wait.
    ASSERT_TRUE(PumpUntil([&] { return server.Lines().size() == 3; }));
    EXPECT_EQ(server.Lines(), (Requests{{1, "status"}, {2, "status"}, {3, "status"}}));
    EXPECT_TRUE(Shown("lblSonicStatus"));
    EXPECT_EQ(Text("lblStationdFeedValue"), "active");
    EXPECT_EQ(Text("lblClockServiceValue"), "ptpd.service");
    EXPECT_EQ(Text("lblStatusValue"), "true");
    EXPECT_FALSE(Control<QPushButton>("btnProvisionCloud")->isEnabled());
    // The comparison is case-sensitive, so GoodReply's upper-case value leaves the box unticked.
    EXPECT_FALSE(Control<QCheckBox>("cbEnableCloud")->isChecked()) << "\"TRUE\" is not \"true\"";
    EXPECT_EQ(Text("lblDeviceKeyValue"), "K9");
    EXPECT_FALSE(Shown("lblBMLog")) << "a key that never came leaves its labels hidden";
}

// Against a refused port, the first tick stops the timer and raises a single error box.
TEST_F(GlendorPeers, NothingListeningStopsThePollWithOneBox)
{
    ConnectToSimulator();
    form->show();
    ASSERT_NO_FATAL_FAILURE(ChooseUnit("gd1"));
    ASSERT_TRUE(RunUntil([&] { return main->GetFluxState().FluxAddress() == "127.0.0.1"; }));
    AllowPoll(StatusServerProcess::RefusedPort());
    // The number stays on the refused port while the text becomes "5051", which the box text must
    // quote.
    main->GetFluxState().SetStatusPort(main->GetFluxState().StatusPort(), "5051");
    Tick();
    ASSERT_TRUE(PumpUntil([&] { return !boxes->Shown().empty(); }));
    EXPECT_FALSE(RefreshTimer()->isActive());
    // The extra pumping gives any late failure time to add a second box.
    PumpFor(100);
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text, "Unable to connect to port 5051");
}

// gd0 reports version 2.2.40. Choosing it makes a tick open no connection to the status server,
// and the interval stays at 500.
TEST_F(GlendorPeers, AnOldUnitIsNotPolled)
{
    ConnectToSimulator();
    StatusServerProcess server({}, {GoodReply});
    AllowPoll(server.Port());
    form->show();
    RefreshTimer()->stop();
    ASSERT_NO_FATAL_FAILURE(ChooseUnit("gd0"));
    ASSERT_TRUE(RunUntil([&] { return main->GetFluxState().FluxAddress() == "10.0.0.9"; }));
    Tick();
    PumpFor(100);
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_EQ(RefreshTimer()->interval(), 500);
}
