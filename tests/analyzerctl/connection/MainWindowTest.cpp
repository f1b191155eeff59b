/*
 * Drives a main window through whole connections as a user and an instrument would: scripted
 * links, or a simulator process over loopback, feed lines in, and each test checks the tree, the
 * value panels, the lines sent, the recorded message boxes and the files left in the temporary
 * home. Time on the session's clock moves only when a test advances the fixture's ManualTimers, so
 * panel refreshes, queue steps and the synchronizing wait after a restore happen at the moments
 * the test picks. Most tests end a connection with RequestDisconnect and the restore's
 * acknowledgement, then pump until the fake connect window has shown its tabs once.
 */
#include "MainWindowFixture.h"

#include "DataItems.h"
#include "FixedIntegrationPage.h"
#include "GasFormulas.h"
#include "IPV4Socket.h"
#include "IniFile.h"
#include "LiveRefresh.h"
#include "LoggedWarnings.h"
#include "SettingsFolder.h"
#include "SimulatorProcess.h"
#include "SocketCom.h"
#include "TfrmDataItemView.h"
#include "TfrmDiagnostics.h"
#include "TfrmDigitalHead.h"
#include "TfrmLogging.h"
#include "TfrmPCLogging.h"
#include "TfrmSettings.h"
#include "TfrmStatus.h"
#include "xnode.h"
#include "xtree.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using Sent = std::vector<std::string>;

// Reads the whole file in binary mode, so line endings stay as written; a file that cannot be
// opened yields an empty string, which the polling in the logging test relies on.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(MainWindowTest, ReceivedLinesReachTheTreeAndTheValuePanels)
{
    // Connect answers the status panel's opening queries inside the link, so the network query is
    // the only line Sent lists.
    ScriptedLink* link = Connect();
    EXPECT_EQ(link->Sent(), Sent{"(Network ?)"}) << "showing the window queues the network query";
    ASSERT_NE(main->GetTree(), nullptr);
    // These values come from the config string handed to BeginConnection, not from any received
    // line; OrigCfg keeps the starting configuration.
    EXPECT_EQ(Value("(KV4410(EmbeddedSW(Version)"), "8.9.5");
    EXPECT_EQ(Value("(KV4410(Coef(Current(SerialNo)"), "72H-0815");
    EXPECT_EQ(Value("(KV4410(OrigCfg(ENet(Freq)"), "10");
    EXPECT_EQ(main->windowTitle().toStdString(), "KV-4410 Enclosed CO2/H2O Analyzer QGX v8 (127.0.0.1)");

    ASSERT_TRUE(PickItem(main.get(), 0, "CO2 (mmol/m³)"));
    Deliver(link, "(Data(CO2D 15.67891)(Pres 98.5))");
    EXPECT_EQ(Value("(KV4410(Data(CO2D)"), "15.67891");
    // The panel redraws only on the LiveRefresh tick, at three decimals: 15.67891 is shown as
    // "15.679".
    timers->Advance(LiveRefresh::Period);
    EXPECT_EQ(PanelText(main.get(), 0), "15.679");

    Deliver(link, "(Data(CO2D))");
    EXPECT_EQ(PanelText(main.get(), 0), "15.679")
        << "an empty value leaves the last one shown";
}

TEST_F(MainWindowTest, DisconnectSendsTheRestoreAndEndsOnItsAcknowledgement)
{
    ScriptedLink* link = Connect();
    QPointer<ScriptedLink> watch(link);
    // Answers the pending network query first, so the restore is the second line sent.
    Deliver(link, "(Ack)");
    main->findChild<QToolButton*>("tbDisconnect")->click();
    ASSERT_EQ(link->Sent().size(), 2u);
    // rfind with position 0 is a prefix test: the restore starts with the ENet settings of the
    // config, Freq 10.
    EXPECT_EQ(link->Sent().back().rfind("(Outputs(ENet(Freq 10)", 0), 0u) << link->Sent().back();
    EXPECT_TRUE(main->findChild<QWidget*>("panWait")->isVisibleTo(main.get()));

    Deliver(link, "(Ack(Received TRUE))");
    EXPECT_FALSE(main->findChild<QWidget*>("panWait")->isVisibleTo(main.get()));
    // The connect window showing its tabs once marks the connection's end.
    ASSERT_TRUE(PumpUntil([&] { return connectWindow.tabsShown == 1; }));
    EXPECT_EQ(main->GetTree(), nullptr);
    EXPECT_FALSE(main->isVisible());
    // The QPointer goes null once the link object is deleted, which happens without the test
    // deleting it.
    EXPECT_TRUE(PumpUntil([&] { return watch.isNull(); })) << "the link frees itself";
}

TEST_F(MainWindowTest, RestoreWithVerboseModeOffShowsTheSynchronizingCaptionUntilTheLinkStops)
{
    // IM FALSE turns verbose mode off: no acknowledgement is awaited, so the disconnect waits out
    // the three seconds of the caption instead.
    const std::string config = "(Outputs(RS232(Freq 10))(ENet(Freq 10)(IM FALSE)))";
    ScriptedLink* link = Connect(2, 2, config);
    main->RequestDisconnect();
    EXPECT_EQ(main->windowTitle().toStdString(), "Synchronizing Ethernet Output (3 seconds)");
    // The status panel's chart wait panel has a Label12 of its own.
    EXPECT_EQ(main->findChild<QWidget*>("panWait")->findChild<QLabel*>("Label12")->text().toStdString(),
              "Synchronizing Ethernet Output (3 seconds)");
    // One millisecond short of the wait the link still runs; the last millisecond lets the timer
    // fire and the link stop.
    timers->Advance(2999ms);
    EXPECT_TRUE(link->isRunning());
    timers->Advance(1ms);
    ASSERT_TRUE(PumpUntil([&] { return connectWindow.tabsShown == 1; }));
}

TEST_F(MainWindowTest, SecondConnectionSeesNothingOfTheFirst)
{
    ScriptedLink* first = Connect();
    ASSERT_TRUE(PickItem(main.get(), 0, "CO2 (mmol/m³)"));
    int callbacks = 0;
    // Two commands queue up, each waiting for a line starting "(Ack" for up to a minute; neither
    // is answered on the first link.
    main->SendAndWait("(A 1)", "(Ack", [&] { ++callbacks; }, 60000);
    main->SendAndWait("(B 1)", "(Ack", [&] { ++callbacks; }, 60000);
    first->EndTimedOut();
    ASSERT_TRUE(PumpUntil([&] { return connectWindow.countdowns == 1; }));
    // Dropping the first connection must also drop its pending waits and its picker window.
    main->AbandonConnection();
    EXPECT_EQ(ConnectionForm<TfrmDataItemView>(main.get()), nullptr);

    ScriptedLink* second = Connect();
    EXPECT_EQ(second->Sent(), Sent{"(Network ?)"});
    // Two acknowledgements that would complete the first connection's waits if they had carried
    // over to this one.
    Deliver(second, "(Ack)");
    Deliver(second, "(Ack)");
    timers->Advance(60ms);
    EXPECT_EQ(second->Sent(), Sent{"(Network ?)"});
    // No callback ran, and no queued command from the first connection went out on the second
    // link.
    EXPECT_EQ(callbacks, 0);
    ASSERT_TRUE(PickItem(main.get(), 0, "CO2 (mmol/m³)"));
    Deliver(second, "(Data(CO2D 2))");
    timers->Advance(LiveRefresh::Period);
    // The freshly picked panel shows "2" from the second link as "2.000".
    EXPECT_EQ(PanelText(main.get(), 0), "2.000");
}

TEST_F(MainWindowTest, LostEthernetLinkKeepsTheWindowsRefusesCommandsAndReconnects)
{
    ScriptedLink* first = Connect();
    // The link ends as if timed out; for an Ethernet connection the windows and tree stay while
    // the connect window counts down.
    first->EndTimedOut();
    ASSERT_TRUE(PumpUntil([&] { return connectWindow.countdowns == 1; }));
    EXPECT_NE(main->GetTree(), nullptr);
    EXPECT_NE(ConnectionForm<TfrmDataItemView>(main.get()), nullptr);

    // The logging window's queries find no link and are dropped without any box.
    main->findChild<QAction*>("PCLogging1")->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes->Shown().empty()) << "the logging window's queries are dropped silently";

    // A command sent with no link shows one error box and leaves the local tree's ENet Freq at its
    // old value.
    main->SendCommand("(Outputs(ENet(Freq 5)))", false);
    QCoreApplication::processEvents();
    EXPECT_EQ(Value("(KV4410(Outputs(ENet(Freq)"), "10") << "the local tree does not drift";
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].caption, "Error");

    // Reconnect refuses no link and a ScriptedLink built with false, and takes a default one;
    // later commands go out on it.
    EXPECT_FALSE(main->Reconnect(nullptr));
    EXPECT_FALSE(main->Reconnect(std::make_unique<ScriptedLink>(main.get(), false)));
    auto* second = new ScriptedLink(main.get());
    ASSERT_TRUE(main->Reconnect(std::unique_ptr<DataExchange>(second)));
    main->SendCommand("(Outputs(ENet(Freq 5)))", false);
    EXPECT_EQ(second->Sent(), Sent{"(Outputs(ENet(Freq 5)))"});
}

TEST_F(MainWindowTest, StatusPanelButtonsOpenTheConnectionsWindows)
{
    Connect();
    auto click = [&](const char* button) {
        main->GetStatusForm()->findChild<QToolButton*>(button)->click();
        QCoreApplication::processEvents();
    };
    click("imgDisk");
    EXPECT_TRUE(main->findChild<TfrmPCLogging*>()->isVisible());
    click("imgFlash");
    EXPECT_TRUE(ConnectionForm<TfrmLogging>(main.get())->isVisible());
    click("imgDiagWarning");
    EXPECT_TRUE(ConnectionForm<TfrmDiagnostics>(main.get())->isVisible());
    // Fetched before the clicks: both warning buttons reuse this one settings window, only
    // retitled.
    auto* settings = ConnectionForm<TfrmSettings>(main.get());
    click("img4470Warning");
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->windowTitle(), "KV-4470");
    // Closed in between, so the second visibility check proves the second button reopened it.
    settings->close();
    click("imgMeteoWarning");
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->windowTitle(), "Veldra System");
}

TEST_F(MainWindowTest, HelpWithoutItsFileShowsOneErrorBox)
{
    // The expected text names a missing file, so the test cannot hold when a help file is
    // installed.
    if (QFile::exists(QString::fromStdString(GetExeDir() + "help/index.html")))
        GTEST_SKIP() << "a help file is installed beside the tests";
    main->findChild<QAction*>("Help")->trigger();
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text,
              GetResourcePath("help/index.html") + ": the file does not exist.\nCould not display help files.");
    EXPECT_EQ(boxes->Shown()[0].caption, "Error");
    EXPECT_EQ(boxes->Shown()[0].icon, MsgIcon::Error);
}

TEST_F(MainWindowTest, VersionQuestionNoEndsTheProgramWithoutWindows)
{
    // The version warning appears inside BeginConnection, so its answer has to be queued before
    // the call.
    boxes->PushAnswer(MsgAnswer::No);
    QPointer<ScriptedLink> link = new ScriptedLink(main.get());
    // Version 9.0.0 differs from the 8.9.0 the text names, which raises the question.
    main->BeginConnection(ConnectionEthernet, std::unique_ptr<DataExchange>(link.data()), Model4410, 10.0f,
                          "(EmbeddedSW(Version 9.0.0))(Outputs(ENet(Freq 10)))", false);
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].caption, "Warning");
    EXPECT_EQ(boxes->Shown()[0].text,
              "This application is intended to operate with version 8.9.0 of the instrument software. The "
              "instrument you are connecting to is running version 9.0.0.  Would you like to continue and "
              "connect to the instrument anyway?");
    // Answering No closes the connect window, frees the connection's windows and tree, and deletes
    // the link.
    EXPECT_EQ(connectWindow.closes, 1);
    EXPECT_EQ(ConnectionForm<TfrmDataItemView>(main.get()), nullptr);
    EXPECT_EQ(main->GetTree(), nullptr);
    EXPECT_TRUE(link.isNull());
}

TEST_F(MainWindowTest, ViewFileIsWrittenAtHideAndReadAtShow)
{
    // The folder name pairs the model and the software version from the fixture's Config.
    const std::string dir = home.Path() + "/.orvan/4410-8.9.5/";
    // With the model's own view file gone, the common view.ini is read in its place.
    std::remove((dir + "4410view.ini").c_str());
    // Panel 1 names a real item and panel 3 an unknown one; the other panels are left unnamed.
    std::ofstream(dir + "view.ini") << "[view1]\nlabel=CO2 (mmol/m³)\n[view3]\nlabel=No such item\n";
    ScriptedLink* link = Connect();
    EXPECT_EQ(PanelName(main.get(), 0), "CO2 (mmol/m³)") << "the common file stands in for a missing one";
    EXPECT_EQ(PanelName(main.get(), 2), "Date") << "an unknown label shows the second item";
    // Panel 7 is changed by hand so the file written at hide must carry it.
    ASSERT_TRUE(PickItem(main.get(), 6, "Integral"));
    Deliver(link, "(Ack)");
    main->RequestDisconnect();
    Deliver(link, "(Ack)");
    ASSERT_TRUE(PumpUntil([&] { return connectWindow.tabsShown == 1; }));
    // The written file lists all seven panels; every panel without a known item is saved as Date.
    EXPECT_EQ(ReadFile(dir + "4410view.ini"), "[view1]\nlabel=CO2 (mmol/m³)\n[view2]\nlabel=Date\n[view3]\n"
                                              "label=Date\n[view4]\nlabel=Date\n[view5]\nlabel=Date\n[view6]\n"
                                              "label=Date\n[view7]\nlabel=Integral\n");
}

TEST_F(MainWindowTest, ViewFileThatCannotBeWrittenIsSaidAndLeavesNoTemporaryFile)
{
    const std::string dir = home.Path() + "/.orvan/4410-8.9.5/";
    ScriptedLink* link = Connect();
    // A folder in the way of the file: nothing can replace it.
    std::remove((dir + "4410view.ini").c_str());
    // A directory under the view file's name makes the write fail with "Is a directory".
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir + "4410view.ini")));
    Deliver(link, "(Ack)");
    // Collects log warnings from this point on.
    LoggedWarnings warnings;
    main->RequestDisconnect();
    Deliver(link, "(Ack)");
    ASSERT_TRUE(PumpUntil([&] { return connectWindow.tabsShown == 1; }));
    EXPECT_TRUE(warnings.Any("4410view.ini")) << "the failed write is logged";
    // The error box comes later than the end of the connection, so the test pumps for it.
    ASSERT_TRUE(PumpUntil([&] { return !boxes->Shown().empty(); }));
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text, "Unable to save settings to file: " + dir +
                                          "4410view.ini: Is a directory\nThe file keeps the settings saved before.");
    EXPECT_EQ(boxes->Shown()[0].caption, "Error");
    // The failed save leaves no temporary file beside the kept one.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir + "4410view.ini.tmp")));
}

TEST_F(MainWindowTest, PickingIntegralShowsZeroAtOnce)
{
    Connect();
    ASSERT_TRUE(PickItem(main.get(), 0, "Integral"));
    EXPECT_EQ(Value("(KV4410(Data(Integral)"), "0");
    // A zero step fires timers already due at the current time without moving the clock, so the
    // panel redraws at once.
    timers->Advance(0ms);
    EXPECT_EQ(PanelText(main.get(), 0), "0.000");
}

TEST_F(MainWindowTest, SessionWithTheSimulatorOverLoopback)
{
    // The status panel's opening queries come first.
    std::string script;
    // Collects the opening queries in the order the simulator must receive them, one per line.
    std::string opening;
    for (const char* query : {"(Info ?)", "(FluxDevices ?)", "(Coef ?)", "(CH4 ?)", "(MeteoDevices ?)", "(Clock ?))",
                              "(Fluxes(Status ?))"}) {
        // Coef and Fluxes queries get their own empty replies; every other query gets a plain
        // acknowledgement.
        const std::string reply = query == std::string("(Coef ?)")             ? "(Coef)"
                                  : query == std::string("(Fluxes(Status ?))") ? "(Fluxes)"
                                                                               : "(Ack(Received TRUE))";
        script += std::string("expect ") + query + "\nsend " + reply + "\n";
        opening += std::string(query) + "\n";
    }
    // After the opening queries the simulator acknowledges the network query, sends one data line,
    // then awaits the restore, which starts "(Outputs(ENet".
    SimulatorProcess simulator(script +
                               "expect (Network ?)\n"
                               "send (Ack(Received TRUE))\n"
                               "send (Data(CO2D 16.5)(H2OD 500)(Pres 98.5)(AvgTemp 25))\n"
                               "expect (Outputs(ENet\n"
                               "send (Ack(Received TRUE))\n"
                               "pause 5000\n");
    QPointer<SocketCom> link = ConnectTo(simulator.Port());
    ASSERT_TRUE(link);
    // The queue steps on the session's clock.
    auto running = [&](const std::function<bool()>& done) {
        return [&, done] {
            timers->Advance(std::chrono::milliseconds(10));
            return done();
        };
    };
    // CO2MF is not sent: the program derives it from CO2D, Pres and AvgTemp once the data line
    // arrives.
    ASSERT_TRUE(PumpUntil(running([&] { return main->GetTree() && !Value("(KV4410(Data(CO2MF)").empty(); })));
    std::ostringstream expected;
    // Formats the same float result widened to double with the stream's default precision, the
    // text the tree must hold.
    expected << double(MoleFractionFromDensity(16.5f, 98.5f, 25));
    EXPECT_EQ(Value("(KV4410(Data(CO2MF)"), expected.str());

    main->RequestDisconnect();
    ASSERT_TRUE(PumpUntil(running([&] { return connectWindow.tabsShown == 1; }), 10000));
    ASSERT_TRUE(PumpUntil([&] { return link.isNull(); }));
    const std::string received = simulator.Received();
    // The simulator received the opening queries, then the network query, then the restore with
    // the config's ENet Freq and EOL, in that order.
    EXPECT_EQ(received.rfind(opening + "(Network ?)\n(Outputs(ENet(Freq 10)(EOL 0A)", 0), 0u) << received;
    // The last line sent ended with its newline.
    EXPECT_EQ(received.back(), '\n');
    EXPECT_TRUE(boxes->Shown().empty());
}

// The Connect window keeps one socket object across connections. A
// disconnect while received lines still wait in the link ends that link's
// thread before the connection pages come back, so the next connection on the
// same socket is read and closed by its own link alone, up to the program's
// end.
TEST_F(MainWindowTest, ADisconnectWithLinesWaitingLeavesTheSocketToTheNextLink)
{
    // Notes how many received lines still waited when it was stopped.
    class NotingLink : public SocketCom {
    public:
        // Both links made in this test share one counter through this reference.
        NotingLink(WinSocket* socket, QObject* window, int& waiting) : SocketCom(socket, 15, window), waiting(waiting) {}
        int Queued() const { return incoming.Size(); }
        void Stop() override
        {
            // Keeps the largest count seen at any stop, so a later stop with an empty queue cannot
            // erase it.
            waiting = std::max(waiting, incoming.Size());
            SocketCom::Stop();
        }

    private:
        int& waiting;
    };
    int waitingAtStop = 0;
    // One socket object serves both connections, as the connect window's does.
    IPV4Socket& socket = sockets.emplace_back();
    socket.SetHost("127.0.0.1");
    const auto connectTo = [&](const SimulatorProcess& analyzer, const std::string& config) {
        socket.SetPort(analyzer.Port());
        auto link = std::make_unique<NotingLink>(&socket, main.get(), waitingAtStop);
        // Taken before Open so a refused connection returns a null pointer and the link is freed
        // with its unique_ptr.
        const QPointer<NotingLink> held = link.get();
        if (!link->Open())
            return QPointer<NotingLink>();
        main->BeginConnection(ConnectionEthernet, std::move(link), Model4410, 10.0f, config, false);
        return held;
    };
    // Reads the record index from the tree, or empty while no connection has a tree.
    const auto record = [&] { return main->GetTree() ? Value("(KV4410(Data(Ndx)") : std::string(); };

    // Verbose mode off: the link stops on the session's clock after the
    // restore, while the window takes no events and the records pile up.
    SimulatorProcess flooding({"--model", "KV-4410", "--flood", "200"});
    // Verbose mode off, so the link stops on the session's clock after the restore rather than on
    // an acknowledgement.
    const QPointer<NotingLink> first = connectTo(flooding, "(Outputs(RS232(Freq 10))(ENet(Freq 10)(IM FALSE)))");
    ASSERT_TRUE(first);
    ASSERT_TRUE(RunUntil([&] { return !record().empty(); }));
    main->RequestDisconnect();
    // Waits in real time for the link's thread to queue lines: no events are processed here, so
    // received lines pile up, giving up after ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (first->Queued() == 0 && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(5);
    // Runs out the synchronizing wait, which stops the first link while lines still wait.
    timers->Advance(AnalyzerSession::SyncWait);
    // Proves the stop happened with lines waiting, the case the test is about.
    ASSERT_GT(waitingAtStop, 0);
    ASSERT_TRUE(RunUntil([&] { return connectWindow.tabsShown == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return first.isNull(); })) << "the first link's thread still waits";

    SimulatorProcess analyzer({"--model", "KV-4410", "--flood", "50"});
    const QPointer<NotingLink> second = connectTo(analyzer, Config);
    ASSERT_TRUE(second);
    // The descriptor the second link opened; the first link must neither close nor replace it.
    const int descriptor = socket.GetHandle();
    ASSERT_GE(descriptor, 0);
    ASSERT_TRUE(RunUntil([&] { return !record().empty(); }));
    const std::string seen = record();
    // The record index keeps changing, so the second link still reads the socket.
    ASSERT_TRUE(RunUntil([&] { return record() != seen; })) << "the second link reads on";
    EXPECT_EQ(socket.GetHandle(), descriptor);
    main.reset();
    // Deleting the main window lets the second link close the socket, leaving no handle.
    EXPECT_EQ(socket.GetHandle(), -1) << "closed by the second link at the program's end";
}

TEST_F(MainWindowTest, ClosingTheWindowEndsTheProgramOnceTheLinkHasEnded)
{
    Connect();
    main->close();
    // Close only asks the link to end; the program ends after the link thread has finished.
    EXPECT_EQ(connectWindow.closes, 0) << "the link thread has not ended yet";
    ASSERT_TRUE(PumpUntil([&] { return connectWindow.closes == 1; }));
    // Closing the window ends the program without returning to the connection pages.
    EXPECT_EQ(connectWindow.tabsShown, 0);
    EXPECT_EQ(main->GetTree(), nullptr);
}

TEST_F(MainWindowTest, DsAnalyzerWithoutAHeadKeepsWaitingThroughSilence)
{
    // Model kind 1 with HostName None is a DS analyzer without a head; its link keeps waiting
    // through silence.
    ScriptedLink* link = Connect(2, 1, std::string(Config) + "(KV4420DS(HostName None))");
    EXPECT_TRUE(link->IsKeepingWaiting());
    EXPECT_EQ(main->windowTitle().toStdString(), "KV-4420DS Open Path CO2/H2O Analyzer (127.0.0.1)");
    main->SetKeepWaiting(false);
    EXPECT_FALSE(link->IsKeepingWaiting());
}

TEST_F(MainWindowTest, NoHeadChosenResetsTheValuesAndKeepsThePanelLayout)
{
    const std::string dir = home.Path() + "/.orvan/4410-8.9.5/";
    ScriptedLink* link = Connect(2, 1, std::string(Config) + "(KV4420DS(HostName None))");
    auto* head = main->findChild<TfrmDigitalHead*>();
    ASSERT_NE(head, nullptr);
    ASSERT_TRUE(head->isVisible());
    ASSERT_TRUE(PickItem(main.get(), 6, "Integral"));
    std::vector<std::string> names;
    for (int view = 0; view < 7; ++view)
        names.push_back(PanelName(main.get(), view));
    // Lets the due refresh run so panel 7 shows the Integral's zero.
    timers->Advance(0ms);
    EXPECT_EQ(PanelText(main.get(), 6), "0.000");

    head->findChild<QPushButton*>("btnDisconnect")->click();
    ASSERT_TRUE(PumpUntil([&] { return !head->isVisible(); }));
    // Choosing no head keeps every panel's item name but shows the placeholder in place of each
    // value.
    for (int view = 0; view < 7; ++view) {
        SCOPED_TRACE(view);
        EXPECT_EQ(PanelName(main.get(), view), names[std::size_t(view)]);
        EXPECT_EQ(PanelText(main.get(), view), "------.--");
    }
    EXPECT_TRUE(link->IsKeepingWaiting());

    // Hiding writes the view file; the placeholder must not be saved as a label.
    main->hide();
    const std::string saved = ReadFile(dir + "4420DSview.ini");
    EXPECT_NE(saved.find("[view7]\nlabel=Integral\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("label=--"), std::string::npos) << saved;
}

TEST_F(MainWindowTest, PickerOpensOncePerPanelAndBindsTheChosenItem)
{
    ScriptedLink* link = Connect();
    const std::string fifthName = PanelName(main.get(), 4);
    QTest::mouseClick(PanelValue(main.get(), 3), Qt::LeftButton);
    TfrmDataItemView* picker = ConnectionForm<TfrmDataItemView>(main.get());
    ASSERT_TRUE(picker->isVisible());
    // The panel waiting for a choice is greyed, and turns black again once the choice is made.
    EXPECT_EQ(PanelValue(main.get(), 3)->palette().color(QPalette::WindowText), Qt::gray) << "the panel being chosen for";
    // QTest gives no mouse position here, so the picker opens beside the main window's right edge.
    EXPECT_GT(picker->x(), main->x() + main->width()) << "no mouse position: beside the main window";
    // A click on another panel while the picker is open must not retarget it.
    QTest::mouseClick(PanelValue(main.get(), 4), Qt::LeftButton);
    auto* list = picker->findChild<QListWidget*>("lbChoices");
    const QList<QListWidgetItem*> found = list->findItems("CO2 (mmol/m³)", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    list->setCurrentItem(found[0]);
    picker->findChild<QPushButton*>("btnOK")->click();
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(PanelValue(main.get(), 3)->palette().color(QPalette::WindowText), Qt::black);
    EXPECT_EQ(PanelName(main.get(), 3), "CO2 (mmol/m³)");
    EXPECT_EQ(PanelName(main.get(), 4), fifthName) << "an open picker ignores another panel";
    Deliver(link, "(Data(CO2D 3))");
    timers->Advance(LiveRefresh::Period);
    EXPECT_EQ(PanelText(main.get(), 3), "3.000");
}

TEST_F(MainWindowTest, DownloadNeedsTheOutsideSftpProgram)
{
    // The runner built beside the programs is the default: name one that is not there.
    QDir().mkpath(QString::fromStdString(GetSettingsDir("siphon")));
    // Names an absent program under the temporary home, so the download cannot find its transfer
    // tool.
    IniFile(GetSettingsDir("siphon") + "siphon_transfer.ini").WriteString("Transfer", "OutsideProgram",
                                                                          home.Path() + "/absent");
    Connect();
    main->findChild<QToolButton*>("tbDownload")->click();
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].caption, "Error");
    EXPECT_EQ(boxes->Shown()[0].text, "Download capability requires that WinSCP be installed.");
}

// Answers every box by ending the connection, as a user could from the
// nested loop a box runs.
class EndingResponder : public MessageResponder {
public:
    explicit EndingResponder(TfrmMain* main) : main(main) {}
    MsgAnswer Answer(const MessageBoxRequest&) override
    {
        ++answered;
        // Ends the connection from inside the box's nested loop, while the apply that raised the
        // box may still run.
        main->AbandonConnection();
        return MsgAnswer::Ok;
    }
    TfrmMain* main;
    // Counts the boxes answered.
    int answered = 0;
};

TEST_F(MainWindowTest, BoxesFromATreeApplyWaitUntilTheApplyIsDone)
{
    ScriptedLink* link = Connect();
    auto responder = std::make_shared<EndingResponder>(main.get());
    auto previous = MessageService::SetResponder(responder);
    // One line raises two boxes, from Error and DeviceUpdate, and carries data after them.
    Deliver(link, "(Error(Received TRUE(Text first)))(DeviceUpdate(Title T)(Text second))(Data(CO2D 1))");
    QCoreApplication::processEvents();
    MessageService::SetResponder(previous);
    // Both boxes were shown even though the first answer ended the connection, and the tree is
    // gone afterwards.
    EXPECT_EQ(responder->answered, 2);
    EXPECT_EQ(main->GetTree(), nullptr);
}

TEST_F(MainWindowTest, IntegrationButtonsAndTheStatusPanelFollowTheSession)
{
    ScriptedLink* link = Connect();
    FixedIntegrationPage page;
    // Integration runs over CO2D, with the rest of the setup supplied by the fixed page.
    page.setup.channel = main->GetTree()->Query("(KV4410(Data(CO2D)");
    main->SetIntegrationPage(&page);
    auto* on = main->findChild<QToolButton*>("sbOn");
    auto* off = main->findChild<QToolButton*>("sbOff");
    auto* shown = main->GetStatusForm()->findChild<QLabel*>("lblIntegration");
    Deliver(link, "(Data(CO2D 0))");
    on->click();
    // After integration starts, the second value yields an Integral of 1 on this page's setup.
    Deliver(link, "(Data(CO2D 10))");
    EXPECT_EQ(Value("(KV4410(Data(Integral)"), "1");
    EXPECT_FALSE(on->isEnabled());
    EXPECT_TRUE(off->isEnabled());
    EXPECT_EQ(shown->text(), "On");
    off->click();
    // Turning integration off ends the page's run once and swaps the buttons and the status label
    // back.
    EXPECT_EQ(page.ended, 1);
    EXPECT_TRUE(on->isEnabled());
    EXPECT_FALSE(off->isEnabled());
    EXPECT_EQ(shown->text(), "Off");
}

TEST_F(MainWindowTest, DataLinesReachThePcLoggerAndItsWindowGoesWithTheConnection)
{
    ScriptedLink* link = Connect();
    // Plays the instrument: once the command is on the wire, the reply.
    auto answer = [&](const std::string& command, const std::string& reply) {
        // Moves the clock one queue step so the next command goes out, checks it begins with the
        // expected text, then delivers the reply.
        timers->Advance(AnalyzerSession::PopStep);
        ASSERT_EQ(link->Sent().back().rfind(command, 0), 0u) << command;
        Deliver(link, reply);
    };
    answer("(Network ?)", "(Ack)");
    QPointer<TfrmPCLogging> logging = main->findChild<TfrmPCLogging*>();
    ASSERT_FALSE(logging.isNull());
    main->findChild<QAction*>("PCLogging1")->trigger();
    EXPECT_TRUE(logging->isVisible());
    // Opening the logging window sends its own queries, which the instrument answers here.
    answer("(Info?)", "(Ack)");
    answer("(Outputs ?)", "(Outputs(ENet(Freq 10)))");

    // Arrives before logging starts, so it must not be logged; only the line after Start should
    // be.
    Deliver(link, "(Data(Time 12:00:00:000)(Date 2024-05-07)(CO2D 1))");
    logging->findChild<QLineEdit*>("txtPath")->setText(QString::fromStdString(home.Path() + "/LogFile.txt"));
    logging->findChild<QPushButton*>("btnStart")->click();
    Deliver(link, "(Data(Time 12:00:01:000)(Date 2024-05-07)(CO2D 2))");
    logging->findChild<QPushButton*>("btnStop")->click();
    const QStringList files = QDir(QString::fromStdString(home.Path())).entryList({"LogFile-*.txt"});
    ASSERT_EQ(files.size(), 1);
    // The log's worker writes the record.
    const std::string path = home.Path() + "/" + files[0].toStdString();
    // The log's worker writes on its own, so the test polls until a DATA record shows up.
    ASSERT_TRUE(PumpUntil([&] { return ReadFile(path).find("\nDATA\t") != std::string::npos; }));
    const std::string text = ReadFile(path);
    std::size_t records = 0;
    // Counts DATA records: one, the line delivered between Start and Stop.
    for (std::size_t at = text.find("\nDATA\t"); at != std::string::npos; at = text.find("\nDATA\t", at + 1))
        ++records;
    EXPECT_EQ(records, 1u) << text;

    main->RequestDisconnect();
    answer("(Outputs(ENet", "(Ack)");
    // The logging window is freed with the connection's other windows.
    ASSERT_TRUE(PumpUntil([&] { return logging.isNull(); }));
}

} // namespace
