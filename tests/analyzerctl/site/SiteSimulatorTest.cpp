/*
 * Runs the site-setup window and the USB panels against a simulator process on loopback. Each test
 * seeds the simulator's values with --set, connects, clicks through the window and then checks
 * both the lines the simulator received and the texts the window shows. Progress is awaited with
 * RunUntil on the simulator's line log rather than fixed waits, except for short idle runs of the
 * event loop.
 */
#include "SiteFixture.h"

#include "LineLists.h"
#include "SimulatorProcess.h"
#include "TfrmLoggingSmall.h"
#include "TfrmStatus.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

using namespace std::chrono_literals;

// The site-setup window and the USB panels against instrument-sim on loopback.
class SiteSimulator : public SiteTest {
protected:
    // The "(Network ?)" query marks the connection's opening queries as sent. The never-true
    // predicate then only runs the event loop for 200 ms so that the replies settle.
    void Connect(const SimulatorProcess& simulator)
    {
        ASSERT_TRUE(ConnectTo(simulator.Port(), Model4410));
        site = ConnectionForm<TfrmMetadata>(main.get());
        ASSERT_NE(site, nullptr);
        ASSERT_TRUE(RunUntil([&] { return Holds(simulator.Lines(), "(Network ?)"); }));
        RunUntil([] { return false; }, 200);
    }
    // Drops the link and flushes objects queued for deferred deletion before the test returns.
    void End()
    {
        main->AbandonConnection();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(SiteSimulator, ShowsTheInstrumentsSetupAndAppliesEdits)
{
    // Seeds metadata at 10 Hz, USB state 6 with 104857600 bytes (100 MiB) free, a tube power of
    // 2.5 and no CH4 head.
    SimulatorProcess simulator(
        {"--model", "KV-4410", "--set",
         "(Outputs(Logging(Freq 10.0)(Split 30)(Metadata(Site(site_name Hainich)(latitude 50.5)(longitude 10.25))"
         "(Instruments(instr_1_manufacturer gill)(instr_1_model hs_50)(instr_1_connection 1)(instr_1_port 1)"
         "(instr_2_north_separation 0)(instr_2_east_separation 15)))))",
         "--set", "(Info(USB(State 6)(Size 16000000000)(Free 104857600)))", "--set", "(Tube(SetWatts 2.5))",
         "--set", "(CH4(Head None))"});
    Connect(simulator);
    const size_t mark = simulator.Lines().size();
    main->findChild<QToolButton*>("tbSite")->click();
    ASSERT_TRUE(RunUntil([&] { return Holds(simulator.Lines(), "(Tube (SetWatts ?))"); }));
    // Opening the window sends exactly these four queries, in this order. The tube power is last,
    // so its label shows that all the replies are in.
    EXPECT_EQ(LinesFrom(simulator.Lines(), mark), (Sent{"(Outputs ?)", "(Info ?)", "(MeteoDevices ?)", "(Tube (SetWatts ?))"}));
    ASSERT_TRUE(RunUntil([&] { return Site<QLabel>("lblTubePower")->text() == "2.5"; }));
    EXPECT_EQ(Site<QLineEdit>("txtSiteName")->text(), "Hainich");
    EXPECT_EQ(Site<QComboBox>("cbUSBSplitInterval")->currentText(), "30 Minutes");
    EXPECT_EQ(Site<QComboBox>("cmbSonicModel")->currentText(), "HS-50");
    // The positive latitude 50.5 selects N, and the CH4 head "None" disables the CH4 separation
    // field.
    EXPECT_EQ(Site<QComboBox>("cmbLatDir")->currentText(), "N");
    EXPECT_FALSE(Site<QWidget>("txtCH4NorthSep")->isEnabled());
    EXPECT_EQ(Site<QLabel>("lblCO2Warning")->text(), "");
    auto* small = main->GetStatusForm()->findChild<TfrmLoggingSmall*>();
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->findChild<QLabel*>("lblUSBStatus")->text(), "Ready");
    // The warning matches UsbSpaceLow, which counts 100 MiB free as low with 6.
    EXPECT_FALSE(small->findChild<QLabel*>("imgUSBWarning")->isHidden());

    // A refused field sends nothing; then a good edit goes out and is taken.
    Site<QLineEdit>("txtSiteName")->setText("x)))(Full DeleteAll");
    // The Error box and the empty line list show the check ran before anything was sent.
    size_t before = simulator.Lines().size();
    Site<QPushButton>("btnApply")->click();
    RunUntil([] { return false; }, 300);
    EXPECT_EQ(boxes->Shown().back().caption, "Error");
    EXPECT_EQ(LinesFrom(simulator.Lines(), before), Sent{});
    Site<QLineEdit>("txtSiteName")->setText("Hainich 2");
    Site<QLineEdit>("txtSonicSerialNumber")->setText("AB 12");
    before = simulator.Lines().size();
    Site<QPushButton>("btnOK")->click();
    ASSERT_TRUE(RunUntil([&] { return LinesFrom(simulator.Lines(), before).size() == 1; }));
    const std::string applied = LinesFrom(simulator.Lines(), before).front();
    // (BW 5) follows from the 10 Hz rate, and the serial arrives without its blank.
    EXPECT_EQ(applied.rfind("(Outputs(BW 5)(Logging(Metadata(Log)(Site(site_name Hainich 2)", 0), 0u) << applied;
    EXPECT_NE(applied.find("(instr_1_serial_no AB12)"), std::string::npos) << applied;
    EXPECT_FALSE(site->isVisible());

    before = simulator.Lines().size();
    main->findChild<QToolButton*>("tbSite")->click();
    ASSERT_TRUE(RunUntil([&] { return Holds(LinesFrom(simulator.Lines(), before), "(Tube (SetWatts ?))"); }));
    // Reopening queries the simulator again, so the cleaned serial proves the value was stored
    // there, not just kept in the window.
    ASSERT_TRUE(RunUntil([&] { return Site<QLineEdit>("txtSonicSerialNumber")->text() == "AB12"; }))
        << "the simulator kept the metadata";
    End();
}

TEST_F(SiteSimulator, UsbCommandsReachTheInstrument)
{
    // USB state 2 enables start and eject, matching the button table.
    SimulatorProcess simulator({"--model", "KV-4410", "--set", "(Info(USB(State 2)(Size 1000)(Free 1000)))"});
    Connect(simulator);
    TfrmLogging* logging = ConnectionForm<TfrmLogging>(main.get());
    ASSERT_NE(logging, nullptr);
    main->GetStatusForm()->findChild<QToolButton*>("imgFlash")->click();
    EXPECT_TRUE(logging->isVisible());
    size_t before = simulator.Lines().size();
    // The Info query makes the panel refresh its status text from the simulator.
    main->SendCommand("(Info ?)", false);
    ASSERT_TRUE(RunUntil([&] { return Holds(LinesFrom(simulator.Lines(), before), "(Info ?)"); }));
    ASSERT_TRUE(RunUntil([&] { return logging->findChild<QLabel*>("lblUSBStatus")->text() == "Not logging"; }));

    before = simulator.Lines().size();
    logging->findChild<QPushButton*>("btnStartUSBLogging")->click();
    ASSERT_TRUE(RunUntil([&] { return Holds(LinesFrom(simulator.Lines(), before), "(Command start_logging)"); }));
    // Starting first re-reads the outputs, then sends the command.
    EXPECT_EQ(LinesFrom(simulator.Lines(), before), (Sent{"(Outputs ?)", "(Command start_logging)"}));

    // The Yes answer is queued before the click, so the confirmation box is answered and the eject
    // goes out.
    boxes->PushAnswer(MsgAnswer::Yes);
    before = simulator.Lines().size();
    logging->findChild<QPushButton*>("btnEjectUSB")->click();
    ASSERT_TRUE(RunUntil([&] { return Holds(LinesFrom(simulator.Lines(), before), "(Command eject_usb)"); }));
    EXPECT_EQ(boxes->Shown().back().text, "Are you sure you want to eject the USB device?");
    End();
}
