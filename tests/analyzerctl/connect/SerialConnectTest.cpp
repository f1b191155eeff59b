#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <thread>

#include "ConnectFixture.h"
#include "MessageService.h"
#include "IniFile.h"
#include "Serial.h"
#include "SerialCom.h"
#include "SerialHandshake.h"
#include "SettingsFolder.h"
#include "SimulatorProcess.h"
#include "SocatPair.h"
#include "xnode.h"
#include "xtree.h"

namespace {

const std::string ConfigLine = "(Outputs(RS232(Baud 9600)(Freq 2.00))(ENet(Freq 2.00)))"
                               "(EmbeddedSW(Model KV-4420A)(Version 8.9.5))\n";

// What the analyzer on the far end of the pair does wrong.
enum class Fault {
    None,
    NoEnq,    // silent from the start
    NoConfig, // reads the ACK, sends no line
    NoOut,    // sends lines without "(Out"
    ErrorOnce, // answers the first configuration with an error record
    NoAck,    // never acknowledges
};

// The analyzer's side on its own thread: ENQ about every 100 ms until it reads
// ACK, then its configuration line, then an acknowledgement to each new
// configuration; every byte it reads is kept.
class AnalyzerPeer {
public:
    AnalyzerPeer(const std::string& path, Fault fault) : port(path), fault(fault)
    {
        thread = std::thread([this] { Run(); });
    }
    ~AnalyzerPeer()
    {
        stop = true;
        thread.join();
    }
    std::string Received() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return received;
    }
    int Commands() const { return commands; }

private:
    std::string Read(const std::string& tail, int ms)
    {
        const std::string got = port.ReadUntil(tail, ms);
        const std::lock_guard<std::mutex> lock(mutex);
        received += got;
        return got;
    }
    void Run()
    {
        if (fault != Fault::NoEnq)
            while (!stop) {
                port.Write("\x05");
                if (Read("\x06", 100).find('\x06') != std::string::npos)
                    break;
            }
        if (fault == Fault::NoOut)
            for (int i = 0; i < 12 && !stop; ++i)
                port.Write("(Data 1)\n");
        else if (fault != Fault::NoEnq && fault != Fault::NoConfig)
            port.Write(ConfigLine);
        bool errored = false;
        while (!stop) {
            const std::string got = Read("))\n", 50);
            if (got.size() < 3 || got.compare(got.size() - 3, 3, "))\n") != 0 || fault == Fault::NoAck)
                continue;
            ++commands;
            if (fault == Fault::ErrorOnce && !errored) {
                errored = true;
                port.Write("(Error(Received FALSE))\n");
            } else {
                port.Write("(Ack(Received TRUE))\n");
            }
        }
    }

    PeerPort port;
    Fault fault;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<int> commands{0};
    mutable std::mutex mutex;
    std::string received;
};

// The waits shortened; the counts are the instrument's.
SerialHandshakeTiming ShortWaits()
{
    SerialHandshakeTiming timing;
    timing.breakMs = 10;
    timing.enqWaitMs = 20;
    timing.configReadMs = 300;
    timing.ackReadMs = 200;
    return timing;
}

// The handshake on an opened, unstarted link to the near end of a pair.
class Handshake : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pair.Ready());
        link = std::make_unique<SerialCom>(1, pair.PathA(), 0, 0, nullptr, 9600, 15);
        ASSERT_TRUE(link->Open());
    }
    SerialHandshake::Outcome Run(Fault fault, std::function<bool()> idle = [] { return true; }, int baud = 38400)
    {
        peer = std::make_unique<AnalyzerPeer>(pair.PathB(), fault);
        handshake = std::make_unique<SerialHandshake>(
            *link, [this](const std::string& text) { statuses += text + "|"; }, std::move(idle), ShortWaits());
        return handshake->Run(baud, 1.0f);
    }

    SocatPair pair;
    std::unique_ptr<SerialCom> link;
    std::unique_ptr<AnalyzerPeer> peer;
    std::unique_ptr<SerialHandshake> handshake;
    std::string statuses;
};

TEST_F(Handshake, AckConfigurationAcknowledgementAndTheNewRate)
{
    ASSERT_EQ(Run(Fault::None), SerialHandshake::Outcome::Done);
    EXPECT_EQ(handshake->Model(), Model4420A);
    EXPECT_FALSE(handshake->RsVariant());
    const std::string config = handshake->ConfigText();
    EXPECT_EQ(config.substr(config.size() - std::min(config.size(), ConfigLine.size())), ConfigLine)
        << "an ENQ sent before the ACK arrived may stand in front";
    EXPECT_EQ(handshake->DsOutputSet(), false);
    EXPECT_EQ(link->Port()->Baud(), 38400u);
    EXPECT_EQ(statuses,
              "Contacting instrument|Receiving current configuration|Sending new configuration|Changing baud rates||");

    const std::string head = "\x06\n(Outputs(RS232(Baud 38400)(Freq 1.00)(EOL \"0A\")(DiagRec FALSE)(Labels TRUE)(IM TRUE)";
    std::string received;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((received = peer->Received()).find("))\n\n\n") == std::string::npos && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(received.rfind(head, 0), 0u) << testing::PrintToString(received.substr(0, 8));
    EXPECT_EQ(received.size() - received.find("))\n\n\n"), 5u) << "the command, then two LFs: " << received;
    EXPECT_EQ(peer->Commands(), 1);
}

TEST_F(Handshake, ErrorReplySendsTheConfigurationAgain)
{
    ASSERT_EQ(Run(Fault::ErrorOnce), SerialHandshake::Outcome::Done);
    EXPECT_EQ(peer->Commands(), 2);
}

TEST_F(Handshake, SilenceOrAMissingStepFails)
{
    for (const Fault fault : {Fault::NoEnq, Fault::NoConfig, Fault::NoOut, Fault::NoAck}) {
        SCOPED_TRACE(static_cast<int>(fault));
        EXPECT_EQ(Run(fault), SerialHandshake::Outcome::Failed);
        peer.reset();
        link->FlushRx();
    }
}

TEST_F(Handshake, RefusedRateSwitchFailsAfterTheAcknowledgement)
{
    EXPECT_EQ(Run(Fault::None, [] { return true; }, 14400), SerialHandshake::Outcome::Failed);
    EXPECT_EQ(peer->Commands(), 1);
    EXPECT_EQ(link->Port()->Baud(), 9600u) << "the port stays where it was";
}

TEST_F(Handshake, CancelEndsTheWakeUpAtOnce)
{
    int idles = 0;
    EXPECT_EQ(Run(Fault::NoEnq, [&idles] { return ++idles < 5; }), SerialHandshake::Outcome::Cancelled);
    EXPECT_EQ(idles, 5) << "nothing runs after the idle callback asked to stop";
}

TEST(SerialRate, HighestOutputRateByBaudRate)
{
    struct Case {
        int baud;
        float rate;
        bool allowed;
    };
    for (const Case& c : {Case{9600, 2.0f, true}, Case{9600, 5.0f, false}, Case{19200, 5.0f, true},
                          Case{19200, 10.0f, false}, Case{38400, 10.0f, true}, Case{38400, 20.0f, false},
                          Case{57600, 15.0f, true}, Case{57600, 20.0f, false}, Case{115200, 1000.0f, true},
                          Case{9600, 0.0f, true}}) {
        SCOPED_TRACE(std::to_string(c.baud) + " " + std::to_string(c.rate));
        EXPECT_EQ(IsRateAllowed(c.baud, c.rate), c.allowed);
    }
}

// The serial page against the near end of a pair, COM 1 pointed at it.
class SerialPage : public ConnectFixture {
protected:
    void SetUp() override
    {
        ConnectFixture::SetUp();
        frmConnect->SetSerialTiming(ShortWaits());
        Find<QTabWidget>("pcConTypes")->setCurrentWidget(Find<QWidget>("tsSerial"));
        Find<QComboBox>("cbSerialFreq")->setCurrentIndex(3);
    }
    void UsePorts(const std::string& ports)
    {
        IniFile(GetSettingsDir() + "connect.ini").WriteString("Serial", "Ports", ports);
    }
    std::string Status() const { return Find<QLabel>("sbPanel0")->text().toStdString(); }
    // COM 1 on the near end of a fresh pair, the simulator as the analyzer on
    // the far end.
    void StartSimulator(const QStringList& options)
    {
        simulator.reset();
        pair = std::make_unique<SocatPair>();
        ASSERT_TRUE(pair->Ready());
        UsePorts(pair->PathA());
        simulator = SimulatorProcess::OnSerial(pair->PathB(), options);
    }
    std::vector<std::string> CommandsReceived() const
    {
        std::vector<std::string> commands;
        for (const std::string& line : simulator->Lines())
            if (line.rfind("(Outputs(RS232(Baud 38400)(Freq 1.00)", 0) == 0)
                commands.push_back(line);
        return commands;
    }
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
    EXPECT_EQ(received.rfind(head, 0), 0u) << testing::PrintToString(received.substr(0, 16));
    EXPECT_NE(received.find("))\n\n\n"), std::string::npos) << "the command ends the line, two LFs follow";
    EXPECT_EQ(IniFile(GetSettingsDir() + "connect.ini").ReadString("pcConTypes", "cbSerialFreq", ""), "3")
        << "connect.ini is written at a successful connection";

    ASSERT_TRUE(PumpUntil([&] { return !Ndx().empty(); }));
    const std::string first = Ndx();
    ASSERT_TRUE(PumpUntil([&] { return Ndx() != first; })) << "records at the RS232 rate reach the tree";

    frmMain->tbDisconnectClick();
    ASSERT_TRUE(PumpUntil([&] { return frmConnect->isVisible(); }));
    ASSERT_TRUE(PumpUntil([&] {
        for (const std::string& line : simulator->Lines())
            if (line.rfind("(Outputs(RS232(Baud 38400)(Freq 2.00)", 0) == 0)
                return true;
        return false;
    })) << "the RS232 outputs found at connection are sent back";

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
    for (const Case& c : {Case{"KV-4420RS", "KV-4420RS Open Path CO2/H2O Analyzer QGX v8", false},
                          Case{"KV-4420DS", "KV-4420DS Open Path CO2/H2O Analyzer", true}}) {
        SCOPED_TRACE(c.model);
        StartSimulator({"--model", c.model});
        ClickConnect("Button1");
        ASSERT_TRUE(frmMain->isVisible()) << (boxes->Shown().empty() ? "" : boxes->Shown()[0].text);
        EXPECT_EQ(frmMain->windowTitle().toStdString(), c.title);
        EXPECT_EQ(frmMain->fluxState.dsOutputSet, c.ds);
        frmMain->tbDisconnectClick();
        ASSERT_TRUE(PumpUntil([&] { return frmConnect->isVisible(); }));
    }
}

TEST_F(SerialPage, NoOutputRateChosenSendsFreqZero)
{
    StartSimulator({"--model", "KV-4410"});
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
    EXPECT_EQ(CommandsReceived().size(), 2u);
}

TEST_F(SerialPage, AnalyzerThatMissesAStepIsNotConnected)
{
    for (const char* fault : {"silence", "no-config", "no-out", "no-ack"}) {
        SCOPED_TRACE(fault);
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
    for (const Case& c : {Case{"foreign", "Contacting instrument"}, Case{"no-config", "Receiving current configuration"},
                          Case{"no-ack", "Sending new configuration"}}) {
        SCOPED_TRACE(c.fault);
        boxes->ClearShown();
        StartSimulator({"--model", "KV-4420A", "--fault", c.fault});
        SerialHandshakeTiming slow = ShortWaits();
        slow.configReadMs = slow.ackReadMs = 20000;
        frmConnect->SetSerialTiming(slow);
        QTimer unplug;
        QObject::connect(&unplug, &QTimer::timeout, [&] {
            if (Status() == c.step) {
                unplug.stop();
                pair->Kill();
            }
        });
        unplug.start(5);
        const auto started = std::chrono::steady_clock::now();
        ClickConnect("Button1");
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
    SerialCom::SetReporter(&MessageService::ShowForWorker);
    frmConnect->SetLinkTimeoutSeconds(1);
    // The silence starts well after a handshake on a loaded machine ends.
    StartSimulator({"--model", "KV-4420A", "--fault", "silence", "--fault-after", "5000"});
    ClickConnect("Button1");
    ASSERT_TRUE(frmMain->isVisible()) << (boxes->Shown().empty() ? "" : boxes->Shown()[0].text);
    ASSERT_TRUE(PumpUntil([&] { return frmConnect->isVisible(); }, 30000));
    ASSERT_FALSE(boxes->Shown().empty());
    EXPECT_EQ(boxes->Shown()[0].text, "Lost communication with the instrument.");
    EXPECT_EQ(boxes->Shown()[0].caption, "Error");
    QTabWidget* pages = Find<QTabWidget>("pcConTypes");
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
    for (const Case& c : {Case{"rate too high", "/nonexistent/tty", 0, "5.0",
                               "Please choose a faster baud rate for the selected Update Rate", ""},
                          Case{"missing port", "/nonexistent/tty", 2, "1.0", "Could not open serial port.",
                               "Opening serial port"},
                          Case{"COM past the list", "", 2, "1.0", "Could not open serial port.", "Opening serial port"}}) {
        SCOPED_TRACE(c.name);
        boxes->ClearShown();
        Find<QLabel>("sbPanel0")->clear();
        UsePorts(c.ports);
        Find<QSpinBox>("spinPort")->setValue(c.ports[0] ? 1 : 50);
        Find<QComboBox>("cbSerialBaud")->setCurrentIndex(c.baudIndex);
        QComboBox* rates = Find<QComboBox>("cbSerialFreq");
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
    // The handshake waits inside the click's attempt; Cancel arrives there.
    bool cancelled = false;
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        if (!cancelled && Status() == "Contacting instrument") {
            cancelled = true;
            Find<QPushButton>("btnCancelSerial")->click();
        }
    });
    cancel.start(10);
    ClickConnect("Button1");
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(boxes->Shown().empty()) << "the wait ended on Cancel, not in the failure of a silent analyzer";
    EXPECT_EQ(Status(), "");
    Serial again(0, 0);
    EXPECT_TRUE(again.Open(pair.PathA())) << "the device is free";
}

} // namespace
