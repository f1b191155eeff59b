/*
 * Drives the diagnostics window through a scripted link and fake timers. Each test connects with
 * ConnectAs, opens the window, delivers replies with Deliver, then checks the commands recorded on
 * the link and the state of named controls. Command checks take a mark of the link's sent list and
 * compare only what was sent after it. Wave-data logging tests pick a log file through the save
 * dialog, then wait with PumpUntil for the log's worker to write or sync, on disks that can be
 * filled, cut, slowed or told to fail. onFsync is a shared hook, so tests that set it clear it
 * again on leaving.
 */
#include "DiagnosticsFixture.h"
#include "EventLoopGap.h"
#include "FluxComputerState.h"
#include "PowerCutDisk.h"
#include "SmallTmpfs.h"
#include "SyncedWrites.h"
#include "TempFolder.h"
#include "TfrmStatus.h"
#include "WhenShown.h"

#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_item.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <vector>

using Sent = std::vector<std::string>;

// The diagnostics window of a main window connected over a scripted link.
class DiagnosticsWindow : public DiagnosticsTest {
protected:
    // Answers the command on the wire and every one the queue sends after it.
    void AnswerAll()
    {
        // Each round answers with an acknowledgement and an embedded version, then lets 50 ms of
        // fake time pass so queued commands go out. It ends when a round adds nothing to the sent
        // list, or after 50 rounds, so a queue that never settles cannot hang the test.
        for (int i = 0; i < 50 && !link->Sent().empty(); ++i) {
            const size_t before = link->Sent().size();
            Deliver(link, "(Ack(Received TRUE))(EmbeddedSW(Version 8.9.5))");
            timers->Advance(std::chrono::milliseconds(50));
            if (link->Sent().size() == before)
                break;
        }
    }
    // Returns the commands sent after mark, an earlier size of the link's growing sent list. A
    // mark past the end is clamped, giving an empty list instead of an invalid iterator.
    Sent SentSince(size_t mark) const
    {
        const Sent sent = link->Sent();
        return Sent(sent.begin() + long(std::min(mark, sent.size())), sent.end());
    }
    // Counts exact matches only, so a combined line such as two outputs in one command does not
    // count for either output alone.
    static long Count(const Sent& sent, const std::string& line) { return std::count(sent.begin(), sent.end(), line); }
    // Answers the save dialog that btnLog runs with path.
    void LogTo(const std::string& path)
    {
        // The handler is set up before the press because the dialog appears during it. It picks
        // path and accepts as a user would.
        WhenShown<QFileDialog>([path](QFileDialog* dialog) {
            dialog->selectFile(QString::fromStdString(path));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        Press(window, "btnLog");
    }
    // Reads the whole file as bytes. A file that does not open gives an empty string, which the
    // waits below treat as nothing written yet.
    static std::string FileText(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    size_t WavePoints() const
    {
        // Gives the point count of the first curve on chartWave, or 0 when the chart has no curve.
        for (QwtPlotItem* item : Control<QwtPlot>("chartWave")->itemList(QwtPlotItem::Rtti_PlotCurve))
            return static_cast<QwtPlotCurve*>(item)->dataSize();
        return 0;
    }

    // Holds the log files of tests that need an ordinary folder rather than a fault-injecting
    // disk.
    TempFolder folder;
};

TEST_F(DiagnosticsWindow, OpenOverEthernetTurnsTestAndWaveDataOnThenAsks)
{
    ConnectAs(2, 2);
    // The mark leaves out whatever connecting sent, so wanted lists only the commands that opening
    // the window caused, in order.
    const size_t mark = link->Sent().size();
    window->Open();
    AnswerAll();
    const Sent wanted = {"(Outputs(TestData TRUE))", "(Outputs(WaveData TRUE))", "(Fluxes(Status ?))",
                         "(EmbeddedSW ?)"};
    Sent sent = SentSince(mark);
    EXPECT_EQ(sent, wanted);
    EXPECT_TRUE(main->GetFluxState().DiagnosticsOpen());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Text("lblEmbeddedVer"), "8.9.5");
    EXPECT_TRUE(Control<QPushButton>("btnLog")->isEnabled());
    EXPECT_FALSE(Shown("lblInfo2"));
    EXPECT_TRUE(Shown("panHead"));
    EXPECT_EQ(Text("lblSignalStrength"), "Avg. Signal Strength");
    EXPECT_TRUE(TabShown("tsTestPoints"));

    auto* poll = Control<QTimer>("TestDataTimer");
    EXPECT_TRUE(poll->isActive());
    EXPECT_EQ(poll->interval(), 5000);
    // The 5 s poll is shortened to 20 ms so two (TestData ?) requests go out well inside the 5 s
    // wait.
    poll->setInterval(20);
    const size_t before = link->Sent().size();
    ASSERT_TRUE(PumpUntil([&] { return Count(SentSince(before), "(TestData ?)") >= 2; }, 5000));
    Deliver(link, "(TestData(ADC_Ch1_V 1.23456)(Short_V 7))");
    // Values arriving while another page is current are kept, not shown. Selecting the page shows
    // the last ones, with the voltage at four decimals: 1.23456 becomes 1.2346.
    EXPECT_EQ(Text("lblADC1"), "-----") << "a page not shown is not updated";
    Control<QTabWidget>("pcDiagnostics")->setCurrentWidget(Control<QWidget>("tsTestPoints"));
    EXPECT_EQ(Text("lblADC1"), "1.2346");
    EXPECT_EQ(Text("lblShort"), "7");
    Deliver(link, "(TestData(ADC_Ch1_V 2.5)(Short_V 8))");
    EXPECT_EQ(Text("lblADC1"), "2.5000");
    EXPECT_EQ(Text("lblShort"), "8");
}

TEST_F(DiagnosticsWindow, OpenOverSerialOffersNoWaveformOrFluxPages)
{
    ConnectAs(1, 3);
    const size_t mark = link->Sent().size();
    window->Open();
    AnswerAll();
    // Counts rather than a full list, since only whether each output command went out matters
    // here.
    EXPECT_EQ(Count(SentSince(mark), "(Outputs(WaveData TRUE))"), 0);
    EXPECT_EQ(Count(SentSince(mark), "(Outputs(TestData TRUE))"), 1);
    EXPECT_FALSE(Control<QPushButton>("btnLog")->isEnabled());
    EXPECT_TRUE(Shown("lblInfo2"));
    EXPECT_EQ(Text("lblInfo2"), "Waveform data enabled when connected over Ethernet");
    EXPECT_FALSE(TabShown("tsGlendor"));
    EXPECT_FALSE(TabShown("tsAdvanced"));
    EXPECT_FALSE(Shown("panHead"));
    EXPECT_EQ(Text("lblSignalStrength"), "CO2 Signal Strength");
}

TEST_F(DiagnosticsWindow, DsHeadAndRunDisconnectedKinds)
{
    ConnectAs(2, 1);
    EXPECT_FALSE(Shown("lblDSP"));
    const size_t mark = link->Sent().size();
    window->Open();
    AnswerAll();
    EXPECT_EQ(Count(SentSince(mark), "(Outputs(TestData TRUE))"), 1);
    EXPECT_FALSE(TabShown("tsTestPoints"));
    EXPECT_EQ(Text("lblFPGA"), "DSI Embedded");
    EXPECT_EQ(Text("lblEmbedded"), "QGX Embedded");
    EXPECT_EQ(Text("lblDSP"), "DSI DSP");
    EXPECT_EQ(Text("lblSignalStrength"), "AGC");
    // For this connection kind the inner page control shows the DSI diagnostics page and hides the
    // 4450 one.
    auto* inner = Control<QTabWidget>("PageControl1");
    EXPECT_TRUE(inner->isTabVisible(inner->indexOf(Control("tsDSIDiag"))));
    EXPECT_FALSE(inner->isTabVisible(inner->indexOf(Control("ts4450Diag"))));

    Deliver(link, "(Data(CO2SS 97.2)(DiagBits 16392))");
    // The signal text puts the received CO2SS value in parentheses after the state word.
    EXPECT_EQ(Text("lblDSISignal"), "Service (97.2)");
    EXPECT_EQ(Text("lblDSIReady"), "OK");
    // panFlux follows each Connected report, both on and off.
    Deliver(link, "(FluxDevices(Connected TRUE))");
    EXPECT_TRUE(Shown("panFlux"));
    Deliver(link, "(FluxDevices(Connected FALSE))");
    EXPECT_FALSE(Shown("panFlux"));
}

TEST_F(DiagnosticsWindow, RunDisconnectedKindSendsNoTestDataAndNoPoll)
{
    ConnectAs(2, 4);
    const size_t mark = link->Sent().size();
    // Without the TestData output the poll timer is never started, though the head panel still
    // shows.
    window->Open();
    EXPECT_EQ(Count(SentSince(mark), "(Outputs(TestData TRUE))"), 0);
    EXPECT_FALSE(Control<QTimer>("TestDataTimer")->isActive());
    EXPECT_TRUE(Shown("panHead"));
}

TEST_F(DiagnosticsWindow, HeadFlagsFollowDiagVal)
{
    ConnectAs(2, 2);
    // Both values arrive while the window is hidden, so the labels keep their placeholder. Opening
    // then shows the flags from the later value.
    Deliver(link, "(Data(DiagVal 0))");
    Deliver(link, "(Data(DiagVal 8176))");
    EXPECT_EQ(Text("lblHead"), "-----") << "a hidden window is not updated";
    window->Open();
    for (const char* label : {"lblSync", "lblPLL", "lblDetector", "lblChopper", "lblHeadPressure", "lblAux", "lblTin",
                              "lblTout"})
        EXPECT_EQ(Text(label), "OK") << label;
    EXPECT_EQ(Text("lblHead"), "KV-4410");
}

TEST_F(DiagnosticsWindow, WaveDataIsPlottedAndLoggedAsReceived)
{
    ConnectAs(2, 2);
    window->Open();
    const std::string path = folder.File("wave.txt");
    // Old contents are written first to show that starting the log replaces the file instead of
    // appending to it.
    std::ofstream(path) << "old contents\n";
    LogTo(path);
    EXPECT_FALSE(Control<QPushButton>("btnLog")->isEnabled());
    EXPECT_TRUE(Control<QPushButton>("btnStop")->isEnabled());
    // The space before the closing bracket yields a third, empty value. Three points are plotted,
    // and the logged line is 10,20, with a trailing comma.
    Deliver(link, "(WaveData 10 20 )");
    EXPECT_EQ(WavePoints(), 3u);
    // After Stop the chart still redraws for each line, two points now, but nothing more reaches
    // the file. The final check on the text after the header shows this.
    Press(window, "btnStop");
    Deliver(link, "(WaveData 30 40)");
    EXPECT_EQ(WavePoints(), 2u);
    // The log's worker writes the line.
    ASSERT_TRUE(PumpUntil([&] { return FileText(path).find("\n10,20,\n") != std::string::npos; }));
    const std::string text = FileText(path);
    const size_t firstEnd = text.find('\n');
    ASSERT_NE(firstEnd, std::string::npos);
    // The first line is the start-time header, found by its " at ". Everything after it must be
    // exactly the one wave line.
    EXPECT_NE(text.find(" at "), std::string::npos) << "the start time first";
    EXPECT_EQ(text.substr(firstEnd + 1), "10,20,\n");
}

TEST_F(DiagnosticsWindow, AFullDiskStopsWaveLoggingWithOneBoxAndARestartLogsAgain)
{
    // A 64 KiB tmpfs lets the test fill the disk. The test is skipped where such a mount cannot be
    // made.
    SmallTmpfs disk(64 * 1024);
    SKIP_WITHOUT_SMALL_TMPFS(disk);
    ConnectAs(2, 2);
    window->Open();
    const std::string path = disk.File("wave.txt");
    LogTo(path);
    // The log's worker writes the first line.
    ASSERT_TRUE(PumpUntil([&] { return !FileText(path).empty(); }));
    disk.Fill("filler");
    // 128 values of 1021 log as 128 four-digit fields, 127 commas and a newline: 640 bytes a line.
    std::string wave = "(WaveData";
    for (int i = 0; i < 128; ++i)
        wave += " 1021";
    wave += ")";
    // The file's last page takes some lines before the disk refuses one;
    // each line is written by the log's worker, or told refused.
    for (int i = 0; i < 100 && !Control<QPushButton>("btnLog")->isEnabled(); ++i) {
        const size_t before = FileText(path).size();
        Deliver(link, wave);
        ASSERT_TRUE(PumpUntil([&] {
            const std::string now = FileText(path);
            return Control<QPushButton>("btnLog")->isEnabled() || (now.size() > before && now.back() == '\n');
        }));
    }
    EXPECT_TRUE(Control<QPushButton>("btnLog")->isEnabled()) << "logging shows it stopped";
    EXPECT_FALSE(Control<QPushButton>("btnStop")->isEnabled());
    EXPECT_EQ(FileText(path).back(), '\n') << "cut back to its last whole line";
    Deliver(link, wave);
    // The box is awaited after a further line. The next line after it must not add a second box.
    ASSERT_TRUE(PumpUntil([&] { return !boxes->Shown().empty(); }));
    EXPECT_EQ(boxes->Shown()[0].text,
              "Unable to write to file: " + path + ": No space left on device\nWave data logging has stopped.");
    EXPECT_EQ(boxes->Shown()[0].caption, "Error");
    Deliver(link, wave);
    EXPECT_EQ(boxes->Shown().size(), 1u);

    // Freeing the space and logging to the same path starts a fresh file: after its header, only
    // the new wave line is present.
    disk.Free("filler");
    LogTo(path);
    Deliver(link, "(WaveData 30 40)");
    ASSERT_TRUE(PumpUntil([&] { return FileText(path).find("30,40") != std::string::npos; }));
    const std::string text = FileText(path);
    EXPECT_EQ(text.substr(text.find('\n') + 1), "30,40\n");
}

// The first line is refused as later ones are; a file that does not open
// starts nothing and says nothing.
TEST_F(DiagnosticsWindow, ARefusedFirstLineStopsWaveLoggingWithItsBox)
{
    PowerCutDisk disk;
    // PowerCutDisk supplies the injected write and sync faults. The test is skipped where it is
    // unavailable.
    SKIP_WITHOUT_POWER_CUT_DISK(disk);
    ConnectAs(2, 2);
    window->Open();
    LogTo(disk.Path() + "/no such folder/wave.txt");
    EXPECT_TRUE(Control<QPushButton>("btnLog")->isEnabled());
    EXPECT_TRUE(boxes->Shown().empty());

    const std::string path = disk.Path() + "/wave.txt";
    // The injected failure hits the first write, the header line. It is reported with the same box
    // text as a full disk and leaves logging off.
    ASSERT_TRUE(disk.FailNextWrite());
    LogTo(path);
    ASSERT_TRUE(PumpUntil([&] { return !boxes->Shown().empty(); }));
    EXPECT_EQ(boxes->Shown()[0].text,
              "Unable to write to file: " + path + ": No space left on device\nWave data logging has stopped.");
    EXPECT_EQ(boxes->Shown()[0].caption, "Error");
    EXPECT_TRUE(Control<QPushButton>("btnLog")->isEnabled()) << "logging shows it stopped";
    EXPECT_FALSE(Control<QPushButton>("btnStop")->isEnabled());
}

TEST_F(DiagnosticsWindow, WaveLinesOlderThanTheSyncIntervalSurviveACutAndAFailedSyncStopsTheLog)
{
    PowerCutDisk disk;
    SKIP_WITHOUT_POWER_CUT_DISK(disk);
    // Counted with atomics so the hook can update them from whichever thread runs the sync.
    std::atomic<int> fileSyncs{0};
    std::atomic<int> nextFileSyncs{0};
    // Clears the global hook on any exit from the test, a failed ASSERT included, since the hook
    // refers to this test's locals.
    struct Unhook {
        ~Unhook() { onFsync = nullptr; }
    } unhook;
    onFsync = [&](const std::string& synced) {
        // Keeps the text after the last slash. With no slash, rfind gives npos, and npos + 1 wraps
        // to 0, keeping the whole path.
        const std::string name = synced.substr(synced.rfind('/') + 1);
        if (name == "wave.txt")
            ++fileSyncs;
        else if (name == "next.txt")
            ++nextFileSyncs;
    };
    ConnectAs(2, 2);
    window->Open();
    const std::string path = disk.Path() + "/wave.txt";
    LogTo(path);
    Deliver(link, "(WaveData 10 20)");
    // The interval's sync of the first line starts once the line is written;
    // the next line asks for another, whose start means the first has ended.
    ASSERT_TRUE(PumpUntil([&] { return fileSyncs >= 1; })) << "no sync while logging";
    // Snapshot taken once the first sync has started. When the second starts, the first has ended,
    // so these bytes must survive the cut.
    const std::string synced = FileText(path);
    Deliver(link, "(WaveData 30 40)");
    ASSERT_TRUE(PumpUntil([&] { return fileSyncs >= 2; }));
    ASSERT_TRUE(disk.Cut());
    EXPECT_EQ(FileText(path).substr(0, synced.size()), synced);
    EXPECT_NE(synced.find("\n10,20\n"), std::string::npos);

    // A failed sync stops the log with an I/O error box. A later line is then neither written nor
    // synced.
    ASSERT_TRUE(disk.FailNextFsync());
    Deliver(link, "(WaveData 50 60)");
    ASSERT_TRUE(PumpUntil([&] { return !boxes->Shown().empty(); }));
    EXPECT_EQ(boxes->Shown()[0].text,
              "Unable to write to file: " + path + ": Input/output error\nWave data logging has stopped.");
    EXPECT_TRUE(Control<QPushButton>("btnLog")->isEnabled()) << "logging shows it stopped";
    const int syncsAfterFailure = fileSyncs;
    Deliver(link, "(WaveData 70 80)");
    EXPECT_EQ(FileText(path).find("70,80"), std::string::npos);
    // Files are synced in turn: once the next log's first sync starts, the
    // closing of the failed one is done.
    LogTo(disk.Path() + "/next.txt");
    // A line for the new log, so that its first sync starts.
    Deliver(link, "(WaveData 90)");
    ASSERT_TRUE(PumpUntil([&] { return nextFileSyncs >= 1; }));
    EXPECT_EQ(fileSyncs, syncsAfterFailure) << "a failed sync is never retried";
    EXPECT_EQ(boxes->Shown().size(), 1u);
    Press(window, "btnStop");
}

// Wave lines at 10 Hz through the log's interval syncs, each taking 1.5 s: the
// window never waits for a sync of its log, and every line reaches the file.
TEST_F(DiagnosticsWindow, WaveLinesWrittenWhileTheirLogsSyncSlowlyNeverStopTheWindow)
{
    PowerCutDisk disk;
    SKIP_WITHOUT_POWER_CUT_DISK(disk);
    const std::string path = disk.Path() + "/wave.txt";
    std::atomic<int> fileSyncs{0};
    std::atomic<int> folderSyncs{0};
    struct Unhook {
        ~Unhook() { onFsync = nullptr; }
    } unhook;
    onFsync = [&](const std::string& synced) {
        if (synced == path)
            ++fileSyncs;
        else if (synced == disk.Path())
            ++folderSyncs;
    };
    ConnectAs(2, 2);
    window->Open();
    LogTo(path);
    // The new log's folder is synced before the syncs turn slow.
    ASSERT_TRUE(PumpUntil([&] { return folderSyncs >= 1; }));
    // The syncs counted so far are the baseline. Two more mean that one interval sync ran to its
    // end while lines were being fed.
    const int syncsBefore = fileSyncs;
    ASSERT_TRUE(disk.SlowFsync(1500));
    // Records the longest time the event loop went without turning while lines arrive.
    const EventLoopGap gap;
    int lines = 0;
    // Lines come from a timer in the event loop every 100 ms, so a stalled loop would also delay
    // the feed and show up in the gap.
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, [&] {
        Deliver(link, "(WaveData 10 20)");
        ++lines;
    });
    feed.start(100);
    // An interval sync runs under the lines; the next one's start means it
    // has ended.
    ASSERT_TRUE(PumpUntil([&] { return fileSyncs >= syncsBefore + 2; }, 30000));
    feed.stop();
    // 300 ms leaves room for the 100 ms feed but is far below one 1.5 s sync.
    EXPECT_LT(gap.Longest(), 300) << "a line waited for its log's sync";
    // Syncs are made fast again so closing the log does not slow the final wait.
    ASSERT_TRUE(disk.SlowFsync(0));
    Press(window, "btnStop");
    const auto written = [&] {
        const std::string text = FileText(path);
        // Newlines minus one for the header line gives the wave lines written.
        return long(std::count(text.begin(), text.end(), '\n')) - 1;
    };
    ASSERT_TRUE(PumpUntil([&] { return written() == lines; })) << written() << " of " << lines;
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(DiagnosticsWindow, ClosingWithTheLogOpenAsksFirst)
{
    ConnectAs(2, 2);
    window->Open();
    AnswerAll();
    const std::string path = folder.File("wave.txt");
    LogTo(path);
    // The first answer is No: the window stays, logging goes on and nothing is sent.
    boxes->PushAnswer(MsgAnswer::No);
    size_t mark = link->Sent().size();
    Press(window, "btnClose");
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text,
              "Closing this window will stop logging waveform data.  Do you want to continue and stop logging?");
    EXPECT_EQ(boxes->Shown()[0].caption, "Warning");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(Control<QPushButton>("btnStop")->isEnabled());
    EXPECT_TRUE(SentSince(mark).empty());

    // Yes closes the window. Test and wave data are turned off in one command, the poll stops, and
    // later wave lines are not logged.
    boxes->PushAnswer(MsgAnswer::Yes);
    Press(window, "btnClose");
    AnswerAll();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(Count(SentSince(mark), "(Outputs(TestData FALSE)(WaveData FALSE))"), 1);
    EXPECT_FALSE(Control<QTimer>("TestDataTimer")->isActive());
    EXPECT_FALSE(main->GetFluxState().DiagnosticsOpen());
    Deliver(link, "(WaveData 1 2)");
    EXPECT_EQ(FileText(path).find("1,2"), std::string::npos);
}

TEST_F(DiagnosticsWindow, ConnectionEndWithTheLogOpenOnlyClosesTheLog)
{
    ConnectAs(2, 2);
    window->Open();
    AnswerAll();
    LogTo(folder.File("wave.txt"));
    const size_t mark = link->Sent().size();
    main->AbandonConnection();
    EXPECT_TRUE(boxes->Shown().empty());
    // A lost connection gets no command to turn outputs off, and the window's form is gone from
    // the connection.
    EXPECT_EQ(Count(SentSince(mark), "(Outputs(TestData FALSE)(WaveData FALSE))"), 0);
    EXPECT_EQ(ConnectionForm<TfrmDiagnostics>(main.get()), nullptr);
}

TEST_F(DiagnosticsWindow, IdentificationPicksTheDeviceAndGatesTheFluxPages)
{
    // Each devList entry reads name:address:x:version, and Device names the chosen unit. The cases
    // show the pages for 2.2.53 and 2.3 but not for 2.2.52 or 2.2.40. The first case picks gd2
    // though gd1 is listed first.
    const struct {
        const char* devList;
        const char* device;
        const char* address;
        bool pages;
    } cases[] = {
        {"gd1:10.0.0.5:x:2.2.60,gd2:10.0.0.6:y:2.2.40", "gd2", "10.0.0.6", false},
        {"gd1:10.0.0.5:x:2.2.53", "gd1", "10.0.0.5", true},
        {"gd1:10.0.0.5:x:2.2.52", "gd1", "10.0.0.5", false},
        {"gd1:10.0.0.5:x:2.3", "gd1", "10.0.0.5", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.devList);
        // Each case connects afresh and abandons the connection at the end, so the next case
        // starts without this one's device state.
        ConnectAs(2, 2);
        Deliver(link, std::string("(FluxDevices(DevList ") + c.devList + ")(Device " + c.device + "))");
        main->GetFluxState().SelectFluxComputer("", "");
        window->Open();
        EXPECT_EQ(main->GetFluxState().FluxAddress(), c.address);
        EXPECT_EQ(TabShown("tsGlendor"), c.pages);
        EXPECT_EQ(TabShown("tsAdvanced"), c.pages);
        EXPECT_EQ(Control<QTimer>("gd23_status_timer")->isActive(), c.pages);
        main->AbandonConnection();
    }
}

TEST_F(DiagnosticsWindow, ToolbarAndStatusPanelWarningOpenTheWindow)
{
    ConnectAs(2, 2);
    main->findChild<QToolButton*>("tbDiagnostics")->click();
    EXPECT_TRUE(window->isVisible());
    Press(window, "btnClose");
    EXPECT_FALSE(window->isVisible());
    // The status form's warning button opens the same window and marks diagnostics open in the
    // flux state.
    main->GetStatusForm()->findChild<QToolButton*>("imgDiagWarning")->click();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(main->GetFluxState().DiagnosticsOpen());
}

TEST_F(DiagnosticsWindow, FactoryResetDialogBlinksThenEnablesProceedAndClosesAsCancel)
{
    ConnectAs(2, 2);
    window->Open();
    auto* proceed = dialog->findChild<QPushButton*>("btn_proceed");
    auto* warning = dialog->findChild<QLabel*>("lbl_warning");
    auto* enable = dialog->findChild<QTimer*>("tmr_enable_proceed_timer");
    EXPECT_EQ(dialog->windowTitle(), "Factory Reset");
    // The proceed timer is cut to 100 ms so the wait below stays short. The spy counts its
    // timeouts.
    enable->setInterval(100);
    QSignalSpy enabled(enable, &QTimer::timeout);
    Press(window, "btn_factory_reset_glendor");
    EXPECT_FALSE(proceed->isEnabled());
    EXPECT_TRUE(dialog->findChild<QTimer*>("tmr_blink_warning_timer")->isActive());
    std::vector<bool> shown;
    // The blink timer is fired by hand so that each toggle of the warning is seen in turn.
    for (int tick = 0; tick < 3; ++tick) {
        Fire(dialog.get(), "tmr_blink_warning_timer");
        shown.push_back(!warning->isHidden());
    }
    EXPECT_EQ(shown, (std::vector<bool>{true, false, true}));
    ASSERT_TRUE(PumpUntil([&] { return proceed->isEnabled(); }, 5000));
    EXPECT_EQ(enabled.count(), 1) << "Proceed waits for its timer";
    EXPECT_FALSE(warning->isHidden()) << "steady once Proceed is enabled";
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(window->isEnabled()) << "the window manager's close acts as Cancel";
    EXPECT_TRUE(dialog->isEnabled()) << "not proceeded";
}
