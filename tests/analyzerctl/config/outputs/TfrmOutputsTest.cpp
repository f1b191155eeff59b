/*
 * Drives the outputs window through a full main window whose link is scripted, then against a
 * simulator and a socat serial pair. Opening sends "(Outputs ?)", and the reply fills the pages
 * and disables Apply. Apply sends only the sections that changed. On a serial link the RS-232 page
 * is deferred until disconnect, and on an Ethernet link the Ethernet page is. Deferred pages are
 * kept in the tree under OrigCfg and are expected to be sent back when the connection is closed.
 * Most tests move a fake clock, while the two live-peer tests switch to Qt timers.
 */
#include "MainWindowFixture.h"

#include "DataItems.h"
#include "FakeMainServices.h"
#include "LoggedWarnings.h"

#include "ControlEvents.h"
#include "IPV4Socket.h"
#include "SerialCom.h"
#include "SimulatorProcess.h"
#include "SocatPair.h"
#include "SocketCom.h"
#include "TfrmOutputs.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

#include <fstream>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// Dac2 uses the set-point source, so opening shows both kinds of DAC row; each Dac carries all
// four values even where the source ignores some.
constexpr const char* OutputsReply =
    "(Outputs(BW 5)(Delay 2)(SDM(Address 1))"
    "(Dac1(Source CO2MMOL)(Zero 0)(Full 30)(Set 0))(Dac2(Source SETPOINT)(Zero 0)(Full 0)(Set 2.5))"
    "(Dac3(Source H2OMMOL)(Zero 0)(Full 1000)(Set 0))(Dac4(Source NONE)(Zero 0)(Full 0)(Set 0))"
    "(Dac5(Source NONE)(Zero 0)(Full 0)(Set 0))(Dac6(Source NONE)(Zero 0)(Full 0)(Set 0)))";

class OutputsWindowTest : public MainWindowTest {
protected:
    TfrmOutputs* Window() const { return ConnectionForm<TfrmOutputs>(main.get()); }

    // A main window on the real clock, for a peer that answers in its own time.
    void UseRealTimers()
    {
        // The old main window goes first so only one is ever alive.
        main.reset();
        main = std::make_unique<TfrmMain>(&connectWindow, nullptr, std::make_shared<QtTimerSource>());
    }

    template <typename Control>
    Control* Find(const char* name) const
    {
        auto* control = Window()->findChild<Control*>(QString::fromLatin1(name));
        if (!control)
            throw std::runtime_error(std::string("no control ") + name);
        return control;
    }

    // Connects, lets the start-up query pass, opens the window and answers
    // its query.
    ScriptedLink* ConnectAndOpen(int connectionKind = 2, int modelKind = 2, const std::string& reply = OutputsReply)
    {
        ScriptedLink* link = Connect(connectionKind, modelKind);
        // Answers the connection's start-up query so the next reply is taken as the answer to the
        // window's own query.
        Deliver(link, "(Ack)");
        main->findChild<QAction*>(modelKind == 1 ? "Outputs2" : "Outputs1")->trigger();
        Deliver(link, reply);
        return link;
    }

    // The user picks an entry from a drop-down list.
    void Pick(const char* name, const char* text)
    {
        auto* box = Find<QComboBox>(name);
        const int index = box->findText(QString::fromUtf8(text));
        ASSERT_GE(index, 0) << text;
        box->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt sends only on user choice, so the
        // signal is raised by hand to run the window's handler.
        emit box->activated(index);
    }
    void Click(const char* name) { Find<QPushButton>(name)->click(); }
    std::string Text(const char* name) const { return Find<QLabel>(name)->text().toStdString(); }
    // False when no entry has that exact label, as well as when it is unchecked.
    bool Checked(const char* list, const std::string& label) const
    {
        const auto found = Find<QListWidget>(list)->findItems(QString::fromStdString(label), Qt::MatchExactly);
        return !found.isEmpty() && found.front()->checkState() == Qt::Checked;
    }
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> texts;
        for (const MessageBoxRequest& box : boxes->Shown())
            texts.push_back(box.caption + ": " + box.text);
        return texts;
    }
};

TEST_F(OutputsWindowTest, OpenQueriesTheOutputsAndTheReplyFillsThePagesWithApplyDisabled)
{
    ScriptedLink* link = Connect();
    Deliver(link, "(Ack)");
    EXPECT_FALSE(Window()->isVisible()) << "made hidden with the connection";
    // Apply starts enabled and is only disabled once the reply fills the pages.
    EXPECT_TRUE(Find<QPushButton>("btnApply")->isEnabled());
    main->findChild<QAction*>("Outputs1")->trigger();
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_EQ(Window()->windowTitle().toStdString(), "Outputs");
    EXPECT_EQ(link->Sent().back(), "(Outputs ?)");

    Deliver(link, OutputsReply);
    EXPECT_FALSE(Find<QPushButton>("btnApply")->isEnabled());
    EXPECT_EQ(Find<QComboBox>("cbBandwidth")->currentText().toStdString(), "5");
    EXPECT_EQ(Find<QSpinBox>("udDelay")->value(), 2);
    // Delay 2 gives 172 + 2 × 6.667 = 185.334, shown as 185.3.
    EXPECT_EQ(Text("lblDACDelay"), "DAC: 172+(2*6.667)=185.3 ms");
    EXPECT_EQ(Find<QSpinBox>("udDelay")->singleStep(), 1) << "the first caption update steps by one";
    EXPECT_EQ(Find<QComboBox>("cbDACSource1")->currentText().toStdString(), "CO2 (mmol/m³)");
    EXPECT_EQ(Find<QLineEdit>("txtDAC1_5V")->text().toStdString(), "30.00");
    EXPECT_EQ(Find<QComboBox>("cbDACSource2")->currentText().toStdString(), "Set Point");
    EXPECT_FALSE(Find<QLineEdit>("txtDAC2_0V")->isEnabled());
    EXPECT_TRUE(Find<QLineEdit>("txtDAC2_Set")->isEnabled());
    EXPECT_TRUE(Find<QLineEdit>("txtDAC1_0V")->isEnabled());
    EXPECT_FALSE(Find<QLineEdit>("txtDAC1_Set")->isEnabled());
    EXPECT_EQ(Find<QComboBox>("cbBaud")->currentText().toStdString(), "9600") << "the saved RS-232 section";
    EXPECT_EQ(Find<QComboBox>("cbENetFreq")->currentText().toStdString(), "10");
    EXPECT_TRUE(Find<QCheckBox>("chkIMENet")->isChecked());

    Click("btnApply");
    // With nothing changed Apply sends nothing, so the last line sent is still the query.
    EXPECT_EQ(link->Sent().back(), "(Outputs ?)") << "nothing changed, nothing sent";
}

TEST_F(OutputsWindowTest, SetupChangeSendsTheSetupPieceAndShowsTheDelayCaptions)
{
    ScriptedLink* link = ConnectAndOpen();
    Find<QSpinBox>("udDelay")->setValue(3);
    Pick("cbBandwidth", "10");
    EXPECT_EQ(Text("lblDACDelay"), "DAC: 172+(3*6.667)=192.0 ms");
    EXPECT_EQ(Text("lblSDMDelay"), "SDM/RS232/Ethernet: 130+(3*6.667)=150.0 ms");
    EXPECT_TRUE(Find<QPushButton>("btnApply")->isEnabled());
    Click("btnApply");
    // Changing the delay or bandwidth sends the whole setup piece, address included.
    EXPECT_EQ(link->Sent().back(), "(Outputs(Delay 3)(BW 10)(SDM(Address 1)))");
    EXPECT_FALSE(Find<QPushButton>("btnApply")->isEnabled());

    Deliver(link, "(Ack(Received TRUE))");
    Pick("cbBandwidth", "20");
    Click("btnOK");
    // The fake clock is moved on 50 ms before the OK send is checked; the sent line carries the
    // setup again because the acknowledged Apply cleared the change flags and the new bandwidth
    // set them.
    timers->Advance(50ms);
    EXPECT_EQ(link->Sent().back(), "(Outputs(Delay 3)(BW 20)(SDM(Address 1)))") << "the refresh cleared the flags";
    EXPECT_FALSE(Window()->isVisible());
}

TEST_F(OutputsWindowTest, FirstDelayOfThirtyOneOrThirtyTwoIsKeptAndSent)
{
    for (const int delay : {31, 32}) {
        SCOPED_TRACE(delay);
        const std::string piece = "(Delay " + std::to_string(delay) + ")";
        main.reset();
        // Flushes objects the old main window left for deferred deletion before a new one is
        // built.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        main = std::make_unique<TfrmMain>(&connectWindow, nullptr, timers);
        ScriptedLink* link = ConnectAndOpen(2, 2, "(Outputs(BW 5)" + piece + "(SDM(Address 1)))");
        EXPECT_EQ(Find<QSpinBox>("udDelay")->value(), delay);
        Pick("cbBandwidth", "10");
        Click("btnApply");
        EXPECT_EQ(link->Sent().back(), "(Outputs" + piece + "(BW 10)(SDM(Address 1)))");
    }
    // The caption is left from the last pass, 32: 172 + 32 × 6.667 = 385.344, shown as 385.3.
    EXPECT_EQ(Text("lblDACDelay"), "DAC: 172+(32*6.667)=385.3 ms");
}

TEST_F(OutputsWindowTest, SetPointSourceSendsOnlyItsVoltage)
{
    ScriptedLink* link = ConnectAndOpen();
    Pick("cbDACSource1", "Set Point");
    EXPECT_FALSE(Find<QLineEdit>("txtDAC1_0V")->isEnabled());
    EXPECT_FALSE(Find<QLabel>("lblDAC1_5V")->isEnabled());
    EXPECT_TRUE(Find<QLineEdit>("txtDAC1_Set")->isEnabled());
    Find<QLineEdit>("txtDAC1_Set")->setText("1.25");
    Click("btnApply");
    const std::string sent = link->Sent().back();
    // A set-point row sends only its voltage, with two decimals, so the delivered 2.5 goes as 2.50
    // while the typed 1.25 goes as typed.
    EXPECT_EQ(sent.rfind("(Outputs(Dac1(Source SETPOINT)(Set 1.25))(Dac2(Source SETPOINT)(Set 2.50))"
                         "(Dac3(Source H2OMMOL)(Zero 0.00)(Full 1000.00))(Dac4(Source NONE)",
                         0),
              0u)
        << sent;
    EXPECT_NE(sent.find("(Dac6"), std::string::npos);

    // Switching back to a measured source re-enables the zero field and locks the set point.
    Pick("cbDACSource1", "CO2 (mmol/m³)");
    EXPECT_TRUE(Find<QLineEdit>("txtDAC1_0V")->isEnabled());
    EXPECT_FALSE(Find<QLineEdit>("txtDAC1_Set")->isEnabled());
}

TEST_F(OutputsWindowTest, OneDacFieldThatIsNoNumberBlocksTheWholeApply)
{
    // The empty text, "12abc", the comma decimal "1,5" and a lone point are each refused.
    for (const char* text : {"", "12abc", "1,5", "."}) {
        SCOPED_TRACE(text);
        // A fresh fixture for each text so the boxes and link start empty.
        TearDown();
        SetUp();
        boxes->ClearShown();
        ScriptedLink* link = ConnectAndOpen();
        // Changes the setup so Apply has something to send, which the bad DAC field must still
        // block.
        Find<QSpinBox>("udSDMAddr")->setValue(4);
        Find<QLineEdit>("txtDAC6_Set")->setText(text);
        const size_t before = link->Sent().size();
        Click("btnApply");
        EXPECT_EQ(link->Sent().size(), before);
        EXPECT_EQ(Messages(),
                  std::vector<std::string>{"Error: Enter a floating point number for the DAC scaling values."});
        EXPECT_TRUE(Find<QPushButton>("btnApply")->isEnabled());
        // OK is expected to close the window even after its check failed.
        Click("btnOK");
        EXPECT_FALSE(Window()->isVisible()) << "OK closes after the failed check";
    }
}

// A path the schema lacks leaves only its own control unbound, and says so.
TEST(OutputsBindingTest, EachPathBindsOnItsOwnAndAMissingOneIsLogged)
{
    TestApplication();
    std::ifstream in(KV_RESOURCES_DIR "/4410tree.dtd");
    std::ostringstream all;
    all << in.rdbuf();
    std::string schema = all.str();
    ASSERT_NE(schema.find("(Delay)"), std::string::npos);
    // Removes the Delay path from the schema so only the delay spin box should stay unbound.
    schema.erase(schema.find("(Delay)"), std::string("(Delay)").size());
    FakeMainServices services(Model4410, schema);
    DataItems items(services.GetTree(), Model4410);
    // Created before the window so the binding warning is captured.
    LoggedWarnings warnings;
    TfrmOutputs window(nullptr, &services, &items);
    EXPECT_TRUE(warnings.Any("(KV4410(Outputs(Delay)")) << "the missing path is logged";

    services.Deliver(OutputsReply);
    // The Ethernet page is filled from the OrigCfg section, not from the Outputs reply.
    services.Deliver("(OrigCfg(ENet(Freq 10)(IM TRUE)))");
    auto find = [&window](const char* name) { return window.findChild<QWidget*>(name); };
    EXPECT_EQ(static_cast<QComboBox*>(find("cbBandwidth"))->currentText().toStdString(), "5");
    EXPECT_EQ(static_cast<QSpinBox*>(find("udSDMAddr"))->value(), 1);
    EXPECT_EQ(static_cast<QComboBox*>(find("cbENetFreq"))->currentText().toStdString(), "10");
    EXPECT_TRUE(static_cast<QCheckBox*>(find("chkIMENet"))->isChecked());
    EXPECT_EQ(static_cast<QComboBox*>(find("cbDACSource2"))->currentText().toStdString(), "Set Point");
    EXPECT_EQ(static_cast<QLineEdit*>(find("txtDAC2_Set"))->text().toStdString(), "2.50");
    EXPECT_EQ(static_cast<QLineEdit*>(find("txtDAC3_5V"))->text().toStdString(), "1000.00");
}

TEST_F(OutputsWindowTest, KindsDecideTheVisiblePagesAndTheDacsSent)
{
    const struct {
        int modelKind;
        bool allPages;
        bool sixDacs;
    } cases[] = {{0, true, false}, {1, false, false}, {2, true, true}, {3, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modelKind);
        TearDown();
        SetUp();
        ScriptedLink* link = ConnectAndOpen(2, c.modelKind);
        auto* pages = Find<QTabWidget>("pcOutputs");
        for (const char* page : {"tsRS232", "tsDA", "tsSDM"})
            EXPECT_EQ(pages->isTabVisible(pages->indexOf(Find<QWidget>(page))), c.allPages) << page;
        EXPECT_TRUE(pages->isTabVisible(pages->indexOf(Find<QWidget>("tsEthernet"))));
        EXPECT_EQ(Find<QGroupBox>("gbDelayTime")->isVisibleTo(Window()), c.allPages);
        // Typing into a fifth DAC field makes Apply send the DAC section even when that DAC is not
        // among those sent.
        Find<QLineEdit>("txtDAC5_5V")->setText("7");
        Click("btnApply");
        const std::string sent = link->Sent().back();
        EXPECT_NE(sent.find("(Dac2"), std::string::npos) << sent;
        EXPECT_EQ(sent.find("(Dac3") != std::string::npos, c.sixDacs) << sent;
    }
}

TEST_F(OutputsWindowTest, KeyFiltersRefuseMinusInSetPointsAndLettersEverywhere)
{
    ConnectAndOpen();
    auto type = [](QLineEdit* edit, const char* key) {
        // Sends a press with no key code and only text, so the filter is tested on the typed
        // character alone.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromLatin1(key));
        QCoreApplication::sendEvent(edit, &press);
    };
    auto* zero = Find<QLineEdit>("txtDAC1_0V");
    auto* set = Find<QLineEdit>("txtDAC2_Set");
    zero->clear();
    set->clear();
    // The zero field accepts minus and the set-point field refuses it: the keys give "-1e5" and
    // "1e5", and x and + are dropped in both.
    for (const char* key : {"-", "1", "e", "x", "+", "5"}) {
        type(zero, key);
        type(set, key);
    }
    EXPECT_EQ(zero->text().toStdString(), "-1e5");
    EXPECT_EQ(set->text().toStdString(), "1e5");
    auto* spin = Find<QSpinBox>("udSDMAddr");
    spin->setFocus();
    QKeyEvent digit(QEvent::KeyPress, Qt::Key_9, Qt::NoModifier, "9");
    QCoreApplication::sendEvent(spin, &digit);
    EXPECT_EQ(spin->value(), 1) << "no typing into the spin edits";
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QCoreApplication::sendEvent(spin, &up);
    EXPECT_EQ(spin->value(), 2) << "the arrow still steps";
}

TEST_F(OutputsWindowTest, EthernetLinkSendsTheSerialPageAtOnceAndRestoresOnlyTheEthernetSection)
{
    ScriptedLink* link = ConnectAndOpen();
    // The RS-232 warning label is hidden at frequency 0 and shown for any other frequency picked.
    Pick("cbFreq", "0");
    EXPECT_TRUE(Find<QLabel>("lbl_rs232_warning")->isHidden());
    Pick("cbFreq", "10");
    EXPECT_FALSE(Find<QLabel>("lbl_rs232_warning")->isHidden());
    Click("btnRS232SelectNone");
    Click("btnApply");
    const std::string sent = link->Sent().back();
    EXPECT_EQ(sent.rfind("(Outputs(RS232(Baud 9600)(Freq 10)(EOL \"0A\")(DiagRec FALSE)(Labels FALSE)(IM TRUE)"
                         "(Time FALSE)(Date FALSE)",
                         0),
              0u)
        << sent;
    // After Select None every item from Time on must be FALSE.
    EXPECT_EQ(sent.find("TRUE)(", sent.find("(Time")), std::string::npos) << "no item left checked";
    EXPECT_TRUE(boxes->Shown().empty());
    EXPECT_EQ(Value("(KV4410(OrigCfg(RS232(EOL)"), "\"0A\"");
    // OrigCfg keeps the sent RS-232 section: substr(8, size - 9) drops the 8 characters of
    // "(Outputs" and the closing bracket, leaving the inner sections to wrap in "(OrigCfg" and
    // ")".
    EXPECT_EQ(main->GetOrigRs232Config(), "(OrigCfg" + sent.substr(8, sent.size() - 9) + ")");

    Deliver(link, "(Ack(Received TRUE))");
    main->RequestDisconnect();
    const std::string restore = link->Sent().back();
    // On an Ethernet link the disconnect restores only the Ethernet section.
    EXPECT_EQ(restore.rfind("(Outputs(ENet(Freq 10)", 0), 0u) << restore;
    EXPECT_EQ(restore.find("RS232"), std::string::npos) << restore;
}

TEST_F(OutputsWindowTest, EthernetPageOnTheEthernetLinkWaitsForTheDisconnectAndItsThreeSeconds)
{
    ScriptedLink* link = ConnectAndOpen();
    Find<QCheckBox>("chkIMENet")->setChecked(false);
    Pick("cbENetFreq", "20");
    Click("btnApply");
    // The Ethernet page is deferred on this link, so the command has no sections.
    EXPECT_EQ(link->Sent().back(), "(Outputs)") << "the deferred page leaves the command empty";
    // Verbose was unchecked, so the message adds the 3 second disconnect delay note.
    EXPECT_EQ(Messages(), std::vector<std::string>{"Information: The changes will be applied when you disconnect.\n\n"
                                                   "Unchecking Verbose mode will add a 3 second disconnect delay to "
                                                   "ensure ethernet synchronization"});
    EXPECT_EQ(Value("(KV4410(OrigCfg(ENet(Freq)"), "20");
    EXPECT_EQ(Value("(KV4410(OrigCfg(ENet(IM)"), "FALSE");

    Deliver(link, "(Ack(Received TRUE))");
    main->RequestDisconnect();
    const std::string restore = link->Sent().back();
    EXPECT_EQ(restore.rfind("(Outputs(ENet(Freq 20)(EOL 0A)(DiagRec FALSE)(Labels FALSE)(IM FALSE)", 0), 0u) << restore;
    EXPECT_EQ(main->windowTitle().toStdString(), "Synchronizing Ethernet Output (3 seconds)");
    // One millisecond short of three seconds the link is still running and nothing else has been
    // written after the restore.
    timers->Advance(2999ms);
    EXPECT_TRUE(link->isRunning());
    EXPECT_EQ(link->Sent().back(), restore) << "the restore is the last line written";
    timers->Advance(1ms);
    // The full three seconds lets the disconnect finish and show the connect window's tabs.
    ASSERT_TRUE(PumpUntil([&] { return connectWindow.tabsShown == 1; }));
}

TEST_F(OutputsWindowTest, SerialLinkDefersTheSerialPageAndRestoresIt)
{
    ScriptedLink* link = ConnectAndOpen(1);
    Pick("cbBaud", "19200");
    Find<QRadioButton>("rbCRLF")->setChecked(true);
    Click("btnApply");
    EXPECT_EQ(link->Sent().back(), "(Outputs)");
    EXPECT_EQ(Messages(), std::vector<std::string>{"Information: The changes will be applied when you disconnect."});
    EXPECT_EQ(Value("(KV4410(OrigCfg(RS232(Baud)"), "19200");
    // The saved EOL is quoted, so it matches none of the radio keys and the user's CR-LF choice
    // stays selected.
    EXPECT_TRUE(Find<QRadioButton>("rbCRLF")->isChecked()) << "the quoted line ending matches no key";

    Deliver(link, "(Ack(Received TRUE))");
    main->RequestDisconnect();
    const std::string restore = link->Sent().back();
    // The deferred serial page is sent on disconnect with the new baud and the quoted CR-LF
    // ending.
    EXPECT_EQ(restore.rfind("(Outputs(RS232(Baud 19200)(Freq 10)(EOL \"0D0A\")", 0), 0u) << restore;
    EXPECT_EQ(restore.find("ENet"), std::string::npos);
}

TEST_F(OutputsWindowTest, RunningDisconnectedAppliesLocallyAndRestoresNothing)
{
    // Starts a connection with no link on a disconnected model kind.
    main->BeginConnection(ConnectionNone, nullptr, Model4410Disconnected, 1.0f, Config, false);
    main->findChild<QAction*>("Outputs1")->trigger();
    Pick("cbENetFreq", "5");
    Pick("cbBandwidth", "20");
    Click("btnApply");
    EXPECT_TRUE(boxes->Shown().empty());
    // With no link, Apply writes both the OrigCfg and Outputs parts of the tree, shows nothing and
    // restores nothing at disconnect.
    EXPECT_EQ(Value("(KV4410(OrigCfg(ENet(Freq)"), "5");
    EXPECT_EQ(Value("(KV4410(Outputs(ENet(Freq)"), "5");
    EXPECT_EQ(Value("(KV4410(Outputs(BW)"), "20");
    EXPECT_EQ(main->GetOrigEnetConfig().rfind("(OrigCfg(ENet(Freq 5)", 0), 0u);
    EXPECT_FALSE(Find<QPushButton>("btnApply")->isEnabled());
    main->RequestDisconnect();
    EXPECT_TRUE(PumpUntil([&] { return connectWindow.tabsShown == 1; }));
}

TEST_F(OutputsWindowTest, CancelPutsBackTheSavedSectionsAndSavedChildrenSetTheChecks)
{
    ScriptedLink* link = ConnectAndOpen();
    // Saved children with the values "true" and "1" test which spellings check an entry on Cancel.
    main->SetOrigEnetConfig("(OrigCfg(ENet(Freq 2)(CO2D true)(H2OD 1)))");
    Pick("cbENetFreq", "20");
    auto* list = Find<QListWidget>("ENetCheckListBox");
    list->findItems("H2O (mmol/m³)", Qt::MatchExactly).front()->setCheckState(Qt::Checked);
    Click("btnCancel");
    EXPECT_FALSE(Window()->isVisible());
    EXPECT_EQ(Find<QComboBox>("cbENetFreq")->currentText().toStdString(), "2");
    EXPECT_TRUE(Checked("ENetCheckListBox", "CO2 (mmol/m³)")) << "\"true\" checks";
    // H2O stays checked as the user left it, because "1" does not count as checked and leaves the
    // entry alone.
    EXPECT_TRUE(Checked("ENetCheckListBox", "H2O (mmol/m³)")) << "\"1\" leaves the entry";
    EXPECT_EQ(Find<QComboBox>("cbBaud")->currentText().toStdString(), "9600");
    EXPECT_EQ(link->Sent().back(), "(Outputs ?)") << "Cancel sends nothing";
}

TEST_F(OutputsWindowTest, WithTheSimulatorOverLoopback)
{
    // A separate process answers in real time, so the fake clock cannot be used.
    UseRealTimers();
    SimulatorProcess simulator(QStringList{"--model", "KV-4410"});
    QPointer<SocketCom> link = ConnectTo(simulator.Port());
    ASSERT_TRUE(link);
    main->findChild<QAction*>("Outputs1")->trigger();
    ASSERT_TRUE(PumpUntil([&] { return !Find<QPushButton>("btnApply")->isEnabled(); }));
    // These values come from the simulator, so the reply really filled the pages.
    EXPECT_EQ(Find<QSpinBox>("udSDMAddr")->value(), 7);
    EXPECT_EQ(Find<QComboBox>("cbDACSource3")->currentText().toStdString(), "Block Temperature (°C)");

    Find<QSpinBox>("udDelay")->setValue(3);
    Pick("cbBandwidth", "10");
    Find<QLineEdit>("txtDAC2_5V")->setText("900.5");
    Click("btnApply");
    // Waits until the last DAC arrives so the whole command is in the received text.
    ASSERT_TRUE(PumpUntil([&] { return simulator.Received().find("(Dac6") != std::string::npos; }));
    const std::string received = simulator.Received();
    EXPECT_NE(received.find("(Outputs(Delay 3)(BW 10)(SDM(Address 7))(Dac1(Source CO2MMOL)(Zero 0.00)(Full 30.00))"
                            "(Dac2(Source H2OMMOL)(Zero 0.00)(Full 900.5))"),
              std::string::npos)
        << received;
    main->RequestDisconnect();
    // Allows up to 10000 ms for the live disconnect to finish.
    ASSERT_TRUE(PumpUntil([&] { return connectWindow.tabsShown == 1; }, 10000));
    ASSERT_TRUE(PumpUntil([&] { return link.isNull(); }));
    EXPECT_TRUE(boxes->Shown().empty()) << Messages().front();
}

TEST_F(OutputsWindowTest, SerialLinkOverASocatPairSendsTheDeferredSerialPageAtDisconnect)
{
    UseRealTimers();
    SocatPair pair;
    ASSERT_TRUE(pair.Ready());
    // Lets the serial worker's reports reach the captured message boxes; the reporter is reset at
    // the end.
    SerialCom::SetReporter(&MessageService::ShowForWorker);
    QPointer<SerialCom> link = new SerialCom(3, pair.PathA(), 0, 0, main.get(), 9600, 15);
    ASSERT_TRUE(link->Open());
    PeerPort peer(pair.PathB());
    ASSERT_TRUE(peer.IsOpen());
    main->BeginConnection(ConnectionSerial, std::unique_ptr<DataExchange>(link), Model4410, 10.0f, Config, false);
    // The instrument answers each line as it arrives.
    auto answer = [&](const std::string& line, const std::string& reply) {
        std::string received;
        EXPECT_TRUE(PumpUntil([&] {
            received += peer.ReadCount(1, 10);
            return received.find(line + "\n") != std::string::npos;
        })) << received;
        EXPECT_TRUE(peer.Write(reply + "\n"));
        return received;
    };
    // The status panel's opening queries come first.
    for (const char* query : {"(Info ?)", "(FluxDevices ?)", "(Coef ?)", "(CH4 ?)", "(MeteoDevices ?)", "(Clock ?))",
                              "(Fluxes(Status ?))"}) {
        const std::string text = query;
        // The Coef and Fluxes status queries get their own empty sections; every other query gets
        // a plain acknowledgement.
        answer(text, text == "(Coef ?)" ? "(Coef)" : text == "(Fluxes(Status ?))" ? "(Fluxes)" : "(Ack(Received TRUE))");
    }
    answer("(Network ?)", "(Network(Name SIM))(Ack(Received TRUE))");
    main->findChild<QAction*>("Outputs1")->trigger();
    answer("(Outputs ?)", OutputsReply);
    ASSERT_TRUE(PumpUntil([&] { return !Find<QPushButton>("btnApply")->isEnabled(); }));

    Pick("cbBaud", "19200");
    Click("btnApply");
    EXPECT_EQ(Messages(), std::vector<std::string>{"Information: The changes will be applied when you disconnect."});
    // The deferred serial page leaves an empty "(Outputs)" command on the wire, which still needs
    // an answer.
    answer("(Outputs)", "(Ack(Received TRUE))");
    EXPECT_EQ(Value("(KV4410(OrigCfg(RS232(Baud)"), "19200");

    main->RequestDisconnect();
    // Waits for any line ending in ")", which is the restore sent at disconnect.
    const std::string restore = answer(")", "(Ack(Received TRUE))");
    EXPECT_NE(restore.find("(Outputs(RS232(Baud 19200)(Freq 10)(EOL \"0A\")"), std::string::npos) << restore;
    EXPECT_EQ(restore.find("ENet"), std::string::npos) << restore;
    ASSERT_TRUE(PumpUntil([&] { return connectWindow.tabsShown == 1; }));
    // The serial link object is expected to be deleted once the restore has been acknowledged.
    EXPECT_TRUE(PumpUntil([&] { return link.isNull(); })) << "the port closes after the acknowledgement";
    SerialCom::SetReporter(nullptr);
}

} // namespace
