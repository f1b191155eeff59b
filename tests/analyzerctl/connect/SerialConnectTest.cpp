/*
 * Tests the Connect window's serial page end to end: COM 1 is pointed at one end of a SocatPair,
 * and the far end is served by a simulator process or by an in-process AnalyzerPeer. Each test
 * sets widgets, clicks Button1 and then checks three things: the boxes recorded by the fixture,
 * the status panel text, and whether the main window appeared. Handshake waits are shortened in
 * SetUp, so failing attempts end quickly. The serial reporter is a static setting; the one test
 * that sets it clears it again at its end.
 */
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include "ConnectFixture.h"
#include "MessageService.h"
#include "IniFile.h"
#include "Serial.h"
#include "SerialCom.h"
#include "SerialAnalyzerPeer.h"
#include "SerialHandshake.h"
#include "SettingsFolder.h"
#include "SimulatorProcess.h"
#include "SocatPair.h"
#include "xnode.h"
#include "xtree.h"

namespace {

// The serial page against the near end of a pair, COM 1 pointed at it.
class SerialPage : public ConnectFixture {
protected:
    void SetUp() override
    {
        // The base fixture's setup runs first, since every line after it uses frmConnect and its
        // widgets.
        ConnectFixture::SetUp();
        frmConnect->SetSerialTiming(ShortWaits());
        Find<QTabWidget>("pcConTypes")->setCurrentWidget(Find<QWidget>("tsSerial"));
        // Rate index 3 is sent as (Freq 1.00) in the handshake command, as the first test checks,
        // and is saved as "3" in connect.ini.
        Find<QComboBox>("cbSerialFreq")->setCurrentIndex(3);
    }
    // Writes the Serial/Ports key of connect.ini in the settings folder; tests pass a pair path, a
    // missing device, or an empty list.
    void UsePorts(const std::string& ports)
    {
        IniFile(GetSettingsDir() + "connect.ini").WriteString("Serial", "Ports", ports);
    }
    // The first status panel shows the current handshake step; after a failure or a cancel the
    // tests expect it empty.
    std::string Status() const { return Find<QLabel>("sbPanel0")->text().toStdString(); }
    // COM 1 on the near end of a fresh pair, the simulator as the analyzer on
    // the far end.
    void StartSimulator(const QStringList& options)
    {
        // The old simulator goes before the old pair is replaced by the assignment below.
        simulator.reset();
        pair = std::make_unique<SocatPair>();
        ASSERT_TRUE(pair->Ready());
        UsePorts(pair->PathA());
        simulator = SimulatorProcess::OnSerial(pair->PathB(), options);
    }
    // Counts the configuration commands the handshake wrote: rfind at position 0 is a prefix test
    // on each line the simulator logged.
    std::vector<std::string> CommandsReceived() const
    {
        std::vector<std::string> commands;
        for (const std::string& line : simulator->Lines())
            if (line.rfind("(Outputs(RS232(Baud 38400)(Freq 1.00)", 0) == 0)
                commands.push_back(line);
        return commands;
    }
    // Data Ndx changes with each record, so a changed value shows that records are flowing.
    std::string Ndx() const { return frmMain->GetTree()->Query("(KV4410(Data(Ndx)")->GetValue(); }

    std::unique_ptr<SocatPair> pair;
    std::unique_ptr<SimulatorProcess> simulator;
};

TEST_F(SerialPage, SimulatorConnectsStreamsRestoresAndConnectsAgain)
{
    StartSimulator({"--model", "KV-4420A"});
    ClickConnect("Button1");
    ASSERT_TRUE(frmMain->isVisible()) << (boxes->Shown().empty() ? "" : boxes->Shown()[0].text);
    EXPECT_EQ(frmMain->windowTitle().toStdString(), "KV-4420A Open Path CO2/H2O Analyzer QGX v8");
    EXPECT_EQ(frmMain->GetConnectionKind(), ConnectionSerial);
    const std::string received = simulator->Received();
    const std::string head = "\x06\n(Outputs(RS232(Baud 38400)(Freq 1.00)(EOL \"0A\")(DiagRec FALSE)(Labels TRUE)(IM TRUE)";
    // Printing only the first 16 bytes makes the leading control byte visible when the prefix does
    // not match.
    EXPECT_EQ(received.rfind(head, 0), 0u) << testing::PrintToString(received.substr(0, 16));
    // The command's closing "))" ends the line and two bare LFs follow it.
    EXPECT_NE(received.find("))\n\n\n"), std::string::npos) << "the command ends the line, two LFs follow";
    EXPECT_EQ(IniFile(GetSettingsDir() + "connect.ini").ReadString("pcConTypes", "cbSerialFreq", ""), "3")
        << "connect.ini is written at a successful connection";

    // The first wait is for any record; the second is for a different Ndx, which proves that a
    // second record arrived at the new rate.
    ASSERT_TRUE(PumpUntil([&] { return !Ndx().empty(); }));
    const std::string first = Ndx();
    ASSERT_TRUE(PumpUntil([&] { return Ndx() != first; })) << "records at the RS232 rate reach the tree";

    frmMain->RequestDisconnect();
    ASSERT_TRUE(PumpUntil([&] { return frmConnect->isVisible(); }));
    // On disconnect the rate found at connection (Freq 2.00) replaces the 1.00 set by the
    // handshake, while Baud 38400 stays.
    ASSERT_TRUE(PumpUntil([&] {
        for (const std::string& line : simulator->Lines())
            if (line.rfind("(Outputs(RS232(Baud 38400)(Freq 2.00)", 0) == 0)
                return true;
        return false;
    })) << "the RS232 outputs found at connection are sent back";

    // Reconnects over the same pair and simulator, which must still be usable after the restore.
    ClickConnect("Button1");
    EXPECT_TRUE(frmMain->isVisible()) << "a new connection on the same pair";
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(SerialPage, ModelsByTheirConfigurationLine)
{
    struct Case {
        const char* model;
        const char* title;
        bool ds;
    };
    // The title tells RS apart from DS, and only DS sets DsOutputSet; each case gets a fresh pair
    // and simulator.
    for (const Case& c : {Case{"KV-4420RS", "KV-4420RS Open Path CO2/H2O Analyzer QGX v8", false},
                          Case{"KV-4420DS", "KV-4420DS Open Path CO2/H2O Analyzer", true}}) {
        SCOPED_TRACE(c.model);
        StartSimulator({"--model", c.model});
        ClickConnect("Button1");
        ASSERT_TRUE(frmMain->isVisible()) << (boxes->Shown().empty() ? "" : boxes->Shown()[0].text);
        EXPECT_EQ(frmMain->windowTitle().toStdString(), c.title);
        EXPECT_EQ(frmMain->GetFluxState().DsOutputSet(), c.ds);
        // Each case disconnects and waits for the Connect window, so the next click starts from
        // the same state.
        frmMain->RequestDisconnect();
        ASSERT_TRUE(PumpUntil([&] { return frmConnect->isVisible(); }));
    }
}

TEST_F(SerialPage, NoOutputRateChosenSendsFreqZero)
{
    StartSimulator({"--model", "KV-4410"});
    // Index -1 leaves no rate selected, and the command then carries Freq 0.00.
    Find<QComboBox>("cbSerialFreq")->setCurrentIndex(-1);
    ClickConnect("Button1");
    ASSERT_TRUE(frmMain->isVisible()) << (boxes->Shown().empty() ? "" : boxes->Shown()[0].text);
    EXPECT_NE(simulator->Received().find("\n(Outputs(RS232(Baud 38400)(Freq 0.00)(EOL"), std::string::npos);
}

TEST_F(SerialPage, ErrorReplyToTheConfigurationSendsItAgain)
{
    StartSimulator({"--model", "KV-4420A", "--fault", "error-once"});
    ClickConnect("Button1");
    ASSERT_TRUE(frmMain->isVisible()) << (boxes->Shown().empty() ? "" : boxes->Shown()[0].text);
    // The first configuration gets an error reply and the second an Ack, so exactly two commands
    // are logged.
    EXPECT_EQ(CommandsReceived().size(), 2u);
}

TEST_F(SerialPage, AnalyzerThatMissesAStepIsNotConnected)
{
    for (const char* fault : {"silence", "no-config", "no-out", "no-ack"}) {
        SCOPED_TRACE(fault);
        // Boxes accumulate across the loop, so each case starts from an empty list.
        boxes->ClearShown();
        StartSimulator({"--model", "KV-4420A", "--fault", fault});
        ClickConnect("Button1");
        ASSERT_EQ(boxes->Shown().size(), 1u);
        EXPECT_EQ(boxes->Shown()[0].text, "Could not communicate with instrument.");
        EXPECT_EQ(Status(), "");
        EXPECT_FALSE(frmMain->isVisible());
    }
}

// The line hanging up (an unplugged adapter) at any step ends the attempt at
// once with one box.
TEST_F(SerialPage, LineThatHangsUpEndsTheAttemptWithOneBox)
{
    struct Case {
        const char* fault;
        const char* step;
    };
    // Each case names the status text shown while the handshake is at the step where the line is
    // cut.
    for (const Case& c : {Case{"foreign", "Contacting instrument"}, Case{"no-config", "Receiving current configuration"},
                          Case{"no-ack", "Sending new configuration"}}) {
        SCOPED_TRACE(c.fault);
        boxes->ClearShown();
        StartSimulator({"--model", "KV-4420A", "--fault", c.fault});
        SerialHandshakeTiming slow = ShortWaits();
        // Read waits of 20 s are longer than the 15 s bound below, so only the hang-up, not a
        // time-out, can end the attempt in time.
        slow.configReadMs = slow.ackReadMs = 20000;
        frmConnect->SetSerialTiming(slow);
        QTimer unplug;
        // Polls the status every 5 ms; at the named step it stops itself first, so the pair is
        // killed only once.
        QObject::connect(&unplug, &QTimer::timeout, [&] {
            if (Status() == c.step) {
                unplug.stop();
                pair->Kill();
            }
        });
        unplug.start(5);
        const auto started = std::chrono::steady_clock::now();
        ClickConnect("Button1");
        // A still-active timer would mean the named step was never shown, so the kill never
        // happened.
        EXPECT_FALSE(unplug.isActive()) << "the line hung up at that step";
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15)) << "not after the waits";
        ASSERT_EQ(boxes->Shown().size(), 1u);
        EXPECT_EQ(boxes->Shown()[0].text, "The instrument closed the connection.");
        EXPECT_EQ(boxes->Shown()[0].caption, "Error");
        EXPECT_EQ(Status(), "");
        EXPECT_FALSE(frmMain->isVisible());
    }
}

TEST_F(SerialPage, SilenceAfterConnectingEndsTheConnectionWithoutACountdown)
{
    // Routes SerialCom's failure reports to MessageService, so a dead link surfaces as a box; it
    // is reset to null at the end.
    SerialCom::SetReporter(&MessageService::ShowForWorker);
    // With a 1 s link time-out, the simulator's silence after three records ends the connection
    // quickly.
    frmConnect->SetLinkTimeoutSeconds(1);
    // The silence starts once the handshake is over and records have
    // followed, however long the handshake took; the box tells a running
    // link's end, not a handshake's.
    StartSimulator({"--model", "KV-4420A", "--fault", "silence", "--fault-after-records", "3"});
    ClickConnect("Button1");
    ASSERT_TRUE(PumpUntil([&] { return frmConnect->isVisible() && !frmMain->isVisible(); }, 30000));
    ASSERT_FALSE(boxes->Shown().empty());
    EXPECT_EQ(boxes->Shown()[0].text, "Lost communication with the instrument.");
    EXPECT_EQ(boxes->Shown()[0].caption, "Error");
    QTabWidget* pages = Find<QTabWidget>("pcConTypes");
    // No countdown started: the reconnect page is not current, the serial page is still shown, and
    // timerReconnect is idle.
    EXPECT_NE(pages->currentWidget(), Find<QWidget>("tsReconnect"));
    EXPECT_TRUE(pages->isTabVisible(pages->indexOf(Find<QWidget>("tsSerial"))));
    EXPECT_FALSE(Find<QTimer>("timerReconnect")->isActive());
    EXPECT_FALSE(frmMain->isVisible());
    SerialCom::SetReporter(nullptr);
}

TEST_F(SerialPage, FailuresNameTheProblem)
{
    struct Case {
        const char* name;
        const char* ports;
        int baudIndex;
        const char* rate;
        const char* message;
        const char* status;
    };
    // In the first case the rate is refused before any port is opened, so the status stays empty;
    // the other two cases fail while opening.
    for (const Case& c : {Case{"rate too high", "/nonexistent/tty", 0, "5.0",
                               "Please choose a faster baud rate for the selected Update Rate", ""},
                          Case{"missing port", "/nonexistent/tty", 2, "1.0", "Could not open serial port.",
                               "Opening serial port"},
                          Case{"COM past the list", "", 2, "1.0", "Could not open serial port.", "Opening serial port"}}) {
        SCOPED_TRACE(c.name);
        boxes->ClearShown();
        Find<QLabel>("sbPanel0")->clear();
        UsePorts(c.ports);
        // Port 1 with a listed path or a missing device; port 50 with an empty list asks for a COM
        // beyond the list.
        Find<QSpinBox>("spinPort")->setValue(c.ports[0] ? 1 : 50);
        Find<QComboBox>("cbSerialBaud")->setCurrentIndex(c.baudIndex);
        QComboBox* rates = Find<QComboBox>("cbSerialFreq");
        // A rate not offered in the list is added first, so that findText can select it.
        if (rates->findText(c.rate) < 0)
            rates->addItem(c.rate);
        rates->setCurrentIndex(rates->findText(c.rate));
        ClickConnect("Button1");
        ASSERT_EQ(boxes->Shown().size(), 1u);
        EXPECT_EQ(boxes->Shown()[0].text, c.message);
        EXPECT_EQ(boxes->Shown()[0].caption, "Error");
        EXPECT_EQ(Status(), c.status);
        EXPECT_FALSE(frmMain->isVisible());
    }
}

TEST_F(SerialPage, SilentAnalyzerFailsAndCancelIsSilent)
{
    SocatPair pair;
    ASSERT_TRUE(pair.Ready());
    UsePorts(pair.PathA());
    {
        AnalyzerPeer peer(pair.PathB(), Fault::NoEnq);
        ClickConnect("Button1");
        ASSERT_EQ(boxes->Shown().size(), 1u);
        EXPECT_EQ(boxes->Shown()[0].text, "Could not communicate with instrument.");
        EXPECT_EQ(Status(), "");
    }
    boxes->ClearShown();
    AnalyzerPeer peer(pair.PathB(), Fault::NoEnq);
    // Cancel arrives while the handshake waits for the ENQ.
    bool cancelled = false;
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        // The flag makes the Cancel click happen once, and only while the handshake waits at its
        // first step.
        if (!cancelled && Status() == "Contacting instrument") {
            cancelled = true;
            Find<QPushButton>("btnCancelSerial")->click();
        }
    });
    cancel.start(10);
    ClickConnect("Button1");
    // True means Cancel reached the handshake during its wait, not after the attempt had failed on
    // its own.
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(boxes->Shown().empty()) << "the wait ended on Cancel, not in the failure of a silent analyzer";
    EXPECT_EQ(Status(), "");
    cancel.stop();

    // Cancel pressed before the handshake began ends it as it begins.
    Find<QPushButton>("Button1")->click();
    // Clicking Cancel right after Button1 hits the attempt before the handshake starts.
    Find<QPushButton>("btnCancelSerial")->click();
    ASSERT_TRUE(AttemptEnded());
    EXPECT_TRUE(boxes->Shown().empty());
    EXPECT_EQ(Status(), "");
    // Opening the near end again only succeeds if the ended attempt released the device.
    Serial again(0, 0);
    EXPECT_TRUE(again.Open(pair.PathA())) << "the device is free";
}

// Closing the Connect window while the handshake waits ends it at once: no
// box, no connection, and the port is free again.
TEST_F(SerialPage, ClosingTheWindowDuringTheHandshakeGetsNothing)
{
    SocatPair pair;
    ASSERT_TRUE(pair.Ready());
    UsePorts(pair.PathA());
    AnalyzerPeer peer(pair.PathB(), Fault::NoEnq);
    Find<QPushButton>("Button1")->click();
    ASSERT_TRUE(PumpUntil([&] { return Status() == "Contacting instrument"; }));
    frmConnect->close();
    // Delivers the events queued when the window closed, before the checks run.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(boxes->Shown().empty());
    EXPECT_FALSE(frmMain->isVisible());
    // After the close, btnCancel is left enabled.
    EXPECT_TRUE(Find<QPushButton>("btnCancel")->isEnabled());
    Serial again(0, 0);
    EXPECT_TRUE(again.Open(pair.PathA())) << "the link is gone";
}

} // namespace
