/*
 * Tests the status panel on a main window connected over a scripted link. It covers the panel's
 * labels and icons, the queries sent when a connection starts, warnings on showing, updates from
 * the instrument's tree, flux-device refreshes and teardown. StatusPanel answers the link's
 * commands with ReplyTo through AnswerAll, filters sent commands with Only, and finds the panel's
 * widgets and timers by object name. StatusCharts starts from a connection with flux device G1 and
 * drives the results and wind rose tabs. It reads the plotted points with DrawnPoints and compares
 * the rose as images.
 */
#include "DrawnPoints.h"
#include "FluxResultsPlot.h"
#include "LoggedWarnings.h"
#include "MainPcLoggingHost.h"
#include "MainWindowFixture.h"
#include "TfrmRTChart.h"
#include "TfrmStatus.h"
#include "WindRoseDrawing.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <vector>

using Sent = std::vector<std::string>;

namespace {

// The seven queries in the order a connection start sends them, compared after every other sent
// line is dropped.
const Sent ShowQueries = {"(Info ?)",         "(FluxDevices ?)", "(Coef ?)",          "(CH4 ?)",
                          "(MeteoDevices ?)", "(Clock ?))",      "(Fluxes(Status ?))"};

const char* const SeriesRequest = "(Fluxes(Report series?field=H&startDate=2&requestId=series_req))";
const char* const WindRequest2 =
    "(Fluxes(Report series?field=wind_dir&field=wind_speed&last=96&requestId=windrose_req))";
const char* const SeriesAnswer =
    "(Fluxes(Report {\"requestId\": \"series_req\", \"seconds\": [1700000000, 1700001800, 1700003600], "
    "\"fields\": [{\"field\": \"co2_flux\", \"label\": \"CO2 flux\", \"data\": [1.5, null, 99]}]}))";
const char* const WindAnswer =
    "(Fluxes(Report {\"requestId\": \"windrose_req\", \"seconds\": [1700000000, 1700001800], "
    "\"fields\": [{\"field\": \"wind_dir\", \"label\": \"d\", \"data\": [90, 180]}, "
    "{\"field\": \"wind_speed\", \"label\": \"s\", \"data\": [3, 2]}]}))";

} // namespace

// The status panel on a main window connected over a scripted link.
class StatusPanel : public MainWindowTest {
protected:
    void ConnectAs(int connectionKind, int modelKind, const std::string& config = Config)
    {
        link = Connect(connectionKind, modelKind, config, true);
        status = main->GetStatusForm();
        ASSERT_NE(status, nullptr);
    }

    static std::string ReplyTo(const std::string& command)
    {
        // Coef gets a serial number and the Fluxes status gets a flux device model; any other
        // command only gets the acknowledgement.
        if (command == "(Coef ?)")
            return "(Coef(Current(SerialNo 72H-0815)))";
        if (command == "(Fluxes(Status ?))")
            return "(Fluxes(Status(Glendor(Model G1))))(Ack(Received TRUE))";
        return "(Ack(Received TRUE))";
    }

    // Answers the command on the wire and every one the queue sends after it.
    void AnswerAll()
    {
        // Each round answers the newest sent command and advances the fake timers 50 ms so the
        // queue can send its next one. The loop stops when nothing new is sent, or after 200
        // rounds.
        for (int i = 0; i < 200 && !link->Sent().empty(); ++i) {
            const size_t before = link->Sent().size();
            Deliver(link, ReplyTo(link->Sent().back()));
            timers->Advance(std::chrono::milliseconds(50));
            if (link->Sent().size() == before)
                break;
        }
    }

    // Keeps only the wanted lines, in sent order and with repeats, so both order and count are
    // checked.
    static Sent Only(const Sent& sent, const Sent& wanted)
    {
        Sent kept;
        for (const std::string& line : sent) {
            if (std::find(wanted.begin(), wanted.end(), line) != wanted.end())
                kept.push_back(line);
        }
        return kept;
    }

    template <typename T>
    T* Control(const char* name) const
    {
        T* control = status->findChild<T*>(name);
        // A missing child fails the test with its name rather than passing silently.
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QString Text(const char* label) const { return Control<QLabel>(label)->text(); }
    // The panel's timer of that name times out.
    void Fire(const char* timer) const
    {
        EXPECT_TRUE(QMetaObject::invokeMethod(Control<QTimer>(timer), "timeout")) << timer;
    }
    bool Shown(const char* name) const { return Control<QWidget>(name)->isVisibleTo(status); }
    bool TabShown(const char* name) const
    {
        auto* tabs = Control<QTabWidget>("pcCharts");
        return tabs->isTabVisible(tabs->indexOf(Control<QWidget>(name)));
    }

    ScriptedLink* link = nullptr;
    TfrmStatus* status = nullptr;
};

TEST_F(StatusPanel, MainWindowHandsThePanelItsTextsAndFirstChart)
{
    ConnectAs(2, 2);
    EXPECT_EQ(status->parentWidget(), main->findChild<QWidget*>("formStatusDisplay"));
    // The instrument label copies the main window's model button text.
    EXPECT_EQ(Text("lblInstrument"), main->findChild<QToolButton*>("tb44x0")->text());
    EXPECT_EQ(Text("lblVersion"), "8.9.5");
    EXPECT_TRUE(Shown("imgEthernet"));
    EXPECT_FALSE(Shown("imgSerial"));
    // A kind value outside the known ones leaves the Ethernet icon shown.
    status->ShowConnectionKind(static_cast<ConnectionKind>(5));
    EXPECT_TRUE(Shown("imgEthernet"));
    status->ShowConnectionKind(ConnectionSerial);
    EXPECT_TRUE(Shown("imgSerial"));
    EXPECT_FALSE(Shown("imgEthernet"));
    EXPECT_EQ(Text("lblIntegration"), "Off");

    ASSERT_FALSE(ConnectionCharts(main.get()).empty());
    TfrmRTChart* chart = ConnectionCharts(main.get()).front();
    EXPECT_TRUE(status->isAncestorOf(chart));

    // A logging file shows Logging and the disk icon; an empty name clears both.
    MainPcLoggingHost host(main.get());
    host.SetPCLoggingFile("/any/where/log.txt");
    EXPECT_EQ(Text("lblLogging"), "Logging");
    EXPECT_TRUE(Shown("imgDisk"));
    host.SetPCLoggingFile("");
    EXPECT_EQ(Text("lblLogging"), "");
    EXPECT_FALSE(Shown("imgDisk"));
}

TEST_F(StatusPanel, ConnectionStartQueuesTheSevenQueriesInOrder)
{
    ConnectAs(2, 2);
    AnswerAll();
    EXPECT_EQ(Only(link->Sent(), ShowQueries), ShowQueries);
    EXPECT_EQ(Text("lblSerialNo"), "72H-0815");
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(StatusPanel, ContinuousLoggingAboveTwoHertzIsReportedAtEveryShowing)
{
    ConnectAs(2, 2);
    // 2 Hz is accepted silently; at 5 Hz each showing adds one Error box whose text starts with
    // the incompatible-logging line.
    Deliver(link, "(Outputs(Logging(Freq 2.0)(Split 0)))");
    status->FormShow();
    EXPECT_TRUE(boxes->Shown().empty());
    Deliver(link, "(Outputs(Logging(Freq 5.0)(Split 0)))");
    for (size_t showing = 1; showing <= 2; ++showing) {
        status->FormShow();
        ASSERT_EQ(boxes->Shown().size(), showing);
        EXPECT_EQ(boxes->Shown().back().caption, "Error");
        EXPECT_EQ(boxes->Shown().back().text.rfind("Incompatible Logging Configuration detected.\n", 0), 0u);
    }
}

TEST_F(StatusPanel, TreeUpdatesDriveTheHealthArea)
{
    ConnectAs(2, 2);
    // DiagVal 65519 reads as a sync problem with the warning icon, and 65535 reads as OK.
    Deliver(link, "(Data(DiagVal 65519))");
    EXPECT_EQ(Text("lblDiag"), "Check sync");
    EXPECT_TRUE(Shown("imgDiagWarning"));
    Deliver(link, "(Data(DiagVal 65535))");
    EXPECT_EQ(Text("lblDiag"), "OK");
    EXPECT_FALSE(Shown("imgDiagWarning"));

    Deliver(link, "(MeteoDevices(Device COM1)(DeviceState Waiting)(Model CR3000))");
    EXPECT_EQ(Text("lbl9210Name"), "CSI (COM1)");
    EXPECT_TRUE(Shown("imgMeteoWarning"));

    Deliver(link, "(Network(Name <b>field</b>))");
    EXPECT_EQ(Text("lblName"), "<b>field</b>");
    // Markup in the instrument name is shown as plain text.
    EXPECT_EQ(Control<QLabel>("lblName")->textFormat(), Qt::PlainText);

    EXPECT_FALSE(TabShown("tsTimeSeries"));
    Deliver(link, "(FluxDevices(Device Glendor7)(DeviceIP 10.1.2.3)(Connected FALSE))");
    EXPECT_EQ(Text("lblGlendorName"), "Glendor7");
    EXPECT_TRUE(TabShown("tsTimeSeries"));
    EXPECT_TRUE(TabShown("tsWindRose"));
    auto* tabs = Control<QTabWidget>("pcCharts");
    tabs->setCurrentWidget(Control<QWidget>("tsWindRose"));
    // Device None hides both flux tabs and moves the current tab off the hidden Wind Rose to Real
    // Time.
    Deliver(link, "(FluxDevices(Device None))");
    EXPECT_EQ(Text("lblGlendorName"), "None");
    EXPECT_FALSE(TabShown("tsTimeSeries"));
    EXPECT_FALSE(TabShown("tsWindRose"));
    EXPECT_EQ(tabs->currentWidget(), Control<QWidget>("tsRealTime"));
}

TEST_F(StatusPanel, NewlyConnectedFluxDeviceRefreshesOnceAcrossConnections)
{
    // Counts the FluxDevices queries sent from the mark on, after delivering a line and answering
    // everything.
    auto refreshes = [this](const char* line) {
        const size_t mark = link->Sent().size();
        Deliver(link, line);
        AnswerAll();
        const Sent sent = link->Sent();
        return std::count(sent.begin() + long(mark), sent.end(), "(FluxDevices ?)");
    };
    ConnectAs(2, 2);
    AnswerAll();
    // A refresh follows only a device's first connection. Unit-A refreshes once and reconnecting
    // it does not; Unit-B refreshes on its first TRUE. After a new link connection, Unit-B
    // connecting again does not refresh.
    EXPECT_EQ(refreshes("(FluxDevices(Device Unit-A)(Connected TRUE))"), 1);
    EXPECT_EQ(refreshes("(FluxDevices(Connected FALSE))"), 0);
    EXPECT_EQ(refreshes("(FluxDevices(Connected TRUE))"), 0);
    EXPECT_EQ(refreshes("(FluxDevices(Device Unit-B)(Connected FALSE))"), 0);
    EXPECT_EQ(refreshes("(FluxDevices(Connected TRUE))"), 1);

    main->AbandonConnection();
    ConnectAs(2, 2);
    AnswerAll();
    EXPECT_EQ(refreshes("(FluxDevices(Device Unit-B)(Connected TRUE))"), 0);
}

TEST_F(StatusPanel, DisconnectTakesThePanelOutAndTheEndFreesItWithItsChart)
{
    ConnectAs(2, 2);
    QPointer<TfrmStatus> panel = status;
    QPointer<TfrmRTChart> chart = ConnectionCharts(main.get()).front();
    // RequestDisconnect only hides the panel; AbandonConnection drops the main window's pointer,
    // and the deferred deletions then free the panel and its chart.
    main->RequestDisconnect();
    ASSERT_FALSE(panel.isNull());
    EXPECT_FALSE(panel->isVisibleTo(main.get()));
    main->AbandonConnection();
    EXPECT_EQ(main->GetStatusForm(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(panel.isNull());
    EXPECT_TRUE(chart.isNull());
    EXPECT_TRUE(ConnectionCharts(main.get()).empty());
}

// The flux results charts: requests for the active tab, answers drawn.
class StatusCharts : public StatusPanel {
protected:
    void SetUp() override
    {
        StatusPanel::SetUp();
        ConnectAs(2, 2);
        AnswerAll();
        Deliver(link, "(FluxDevices(Device G1)(DeviceIP 10.1.2.3)(Connected FALSE))");
        AnswerAll();
        // The panel asks for the charts 100 ms after the status reply.
        PumpFor(300);
        tabs = Control<QTabWidget>("pcCharts");
    }
    std::string LastSent() const { return link->Sent().empty() ? "" : link->Sent().back(); }
    void ClickTab(const char* page)
    {
        QTabBar* bar = tabs->tabBar();
        // A real click on the tab's centre counts as the user's change, unlike setCurrentWidget.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tabs->indexOf(Control<QWidget>(page))).center());
    }
    std::vector<FluxPoint> Points() const { return DrawnPoints(*Control<FluxResultsPlot>("Chart1")); }
    QImage Rose() const { return Drawing(*Control<WindRoseChart>("Chart2")); }
    QImage RoseOf(WindRose rose) const { return DrawingOf(*Control<WindRoseChart>("Chart2"), std::move(rose)); }
    // The user picks the Results duration shown again: the active tab's chart is asked for.
    void AskAgain() const
    {
        auto* days = Control<QComboBox>("cmbFluxDuration");
        // Emitting activated stands in for the user picking the current entry.
        emit days->activated(days->currentIndex());
    }
    // The label of the first point of an answer drawn now.
    std::string FirstLabel()
    {
        // Delivers the fixed series answer and reads its first point's label, empty when nothing
        // is drawn.
        Deliver(link, SeriesAnswer);
        return Points().empty() ? std::string() : Points().front().label;
    }

    QTabWidget* tabs = nullptr;
};

TEST_F(StatusCharts, UserTabChangesAndListsSendTheExactRequests)
{
    EXPECT_EQ(tabs->currentWidget(), Control<QWidget>("tsRealTime"));
    const size_t mark = link->Sent().size();
    tabs->setCurrentWidget(Control<QWidget>("tsTimeSeries"));
    EXPECT_EQ(link->Sent().size(), mark) << "a change made by code sends nothing";

    tabs->show();
    ClickTab("tsWindRose");
    EXPECT_EQ(LastSent(), WindRequest2);
    // The wait panel of the chart that was asked for is shown.
    EXPECT_TRUE(Shown("panWait2"));
    tabs->setFocus();
    // The tabs run Real Time, Time Series, Wind Rose: Ctrl+Tab from Wind Rose wraps to Real Time,
    // then moves on to Time Series.
    QTest::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentWidget(), Control<QWidget>("tsRealTime"));
    EXPECT_EQ(LastSent(), WindRequest2) << "the Real Time tab sends nothing";
    QTest::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentWidget(), Control<QWidget>("tsTimeSeries"));
    EXPECT_EQ(LastSent(), SeriesRequest) << "Ctrl+Tab is the user's change";
    EXPECT_TRUE(Shown("panWait"));

    auto* field = Control<QComboBox>("cmbField");
    // Nine fields; index 3 is co2_flux, whose title carries its unit.
    ASSERT_EQ(field->count(), 9);
    field->setCurrentIndex(3);
    emit field->activated(3);
    EXPECT_EQ(LastSent(), "(Fluxes(Report series?field=co2_flux&startDate=2&requestId=series_req))");
    EXPECT_EQ(Text("lblTitle"), QString::fromUtf8("CO2 flux (\u00b5mol/m\u00b2/s)"));
    auto* days = Control<QComboBox>("cmbRoseDuration");
    // The wind duration box asks for the active tab's chart, here Results, not the wind rose.
    days->setCurrentIndex(6);
    emit days->activated(6);
    EXPECT_EQ(LastSent(), "(Fluxes(Report series?field=co2_flux&startDate=2&requestId=series_req))")
        << "the Wind duration asks for the active Results tab";

    const size_t before = link->Sent().size();
    // Button1 refreshes: it sends the series request plus the FluxDevices, Fluxes status and Info
    // queries.
    Control<QPushButton>("Button1")->click();
    AnswerAll();
    // Sorted: the request goes straight to the link, the queries through the queue.
    const Sent wanted = {"(FluxDevices ?)", "(Fluxes(Report series?field=co2_flux&startDate=2&requestId=series_req))",
                         "(Fluxes(Status ?))", "(Info ?)"};
    const Sent sent = link->Sent();
    Sent refreshed = Only(Sent(sent.begin() + long(before), sent.end()), wanted);
    std::sort(refreshed.begin(), refreshed.end());
    EXPECT_EQ(refreshed, wanted);
}

TEST_F(StatusCharts, AnswersRedrawAndBadOnesKeepThePoints)
{
    // AskAgain re-sends for the active tab, so the Time Series tab is made current first.
    tabs->setCurrentWidget(Control<QWidget>("tsTimeSeries"));
    AskAgain();
    EXPECT_TRUE(Shown("panWait"));
    Deliver(link, SeriesAnswer);
    EXPECT_FALSE(Shown("panWait"));
    // 1700000000 to 1700003600 spans two half hours. The null value's stamp is skipped, so the
    // middle point is a white fill, and 99 is clamped to 40.
    ASSERT_EQ(Points().size(), 3u) << "the null value's half hour is bridged";
    EXPECT_EQ(Points()[0].y, 1.5);
    EXPECT_EQ(Points()[1].colour, GapWhite);
    EXPECT_EQ(Points()[2].y, 40.0) << "co2_flux clamped at its highest";
    EXPECT_EQ(Points()[0].label, "14 Nov 22:13") << "UTC until the instrument names its zone";

    // Each answer redraws only the chart its requestId names; the other chart keeps what it had.
    EXPECT_EQ(Rose(), RoseOf(WindRose())) << "a Results answer leaves the Wind chart";
    Deliver(link, WindAnswer);
    ASSERT_NE(Rose(), RoseOf(WindRose()));
    EXPECT_EQ(Rose(), RoseOf(AnsweredRose()));
    EXPECT_EQ(Points().size(), 3u) << "a Wind answer leaves the Results";

    // A syntax error and an unknown requestId both end the wait, yet leave both charts as they
    // were.
    for (const char* bad : {"(Fluxes(Report {\"requestId\": \"series_req\" \"seconds\": [1]}))",
                            "(Fluxes(Report {\"requestId\": \"other\", \"seconds\": [1], \"fields\": "
                            "[{\"field\": \"H\", \"label\": \"H\", \"data\": [1]}]}))"}) {
        AskAgain();
        Deliver(link, bad);
        EXPECT_FALSE(Shown("panWait")) << bad;
        EXPECT_EQ(Points().size(), 3u) << bad;
        EXPECT_EQ(Rose(), RoseOf(AnsweredRose())) << bad;
    }
    EXPECT_FALSE(Shown("lblZeroRec1"));
    EXPECT_TRUE(Control<QWidget>("lblZeroRec2")->isHidden());
}

TEST_F(StatusCharts, WaitEndsAfterThirtySecondsAndEverySixthRefreshAsksAgain)
{
    tabs->setCurrentWidget(Control<QWidget>("tsRealTime"));
    const size_t mark = link->Sent().size();
    AskAgain();
    EXPECT_EQ(link->Sent().size(), mark) << "nothing for the Real Time tab";
    // Firing the spinner timer hides both wait panels.
    Fire("timerSpinner");
    EXPECT_FALSE(Shown("panWait"));
    EXPECT_FALSE(Shown("panWait2"));

    tabs->setCurrentWidget(Control<QWidget>("tsTimeSeries"));
    const size_t before = link->Sent().size();
    // Twelve refreshes on the Results tab send the series request twice, once at each sixth
    // refresh.
    for (int i = 0; i < 12; ++i) {
        Fire("timerRefresh");
        AnswerAll();
    }
    const Sent sent = link->Sent();
    EXPECT_EQ(std::count(sent.begin() + long(before), sent.end(), SeriesRequest), 2);
}

TEST_F(StatusCharts, TimeLabelsFollowTheInstrumentZoneOrShowLocalTimeWithALoggedWarning)
{
    // Stamp 1700000000 is 22:13 UTC and 23:13 in Berlin, so the label shows which zone is used.
    Deliver(link, "(Clock(Zone Europe/Berlin))");
    EXPECT_EQ(FirstLabel(), "14 Nov 23:13");
    auto* days = Control<QComboBox>("cmbFluxDuration");
    const int initial = days->currentIndex();
    // Duration index 0 gives time-only labels.
    days->setCurrentIndex(0);
    EXPECT_EQ(FirstLabel(), "23:13");
    days->setCurrentIndex(initial);

    {
        // LoggedWarnings records warnings for its scope: the unknown zone's name is logged, and
        // labels fall back to local time.
        LoggedWarnings warnings;
        Deliver(link, "(Clock(Zone Nowhere/Else))");
        EXPECT_TRUE(warnings.Any("Nowhere/Else"));
    }
    EXPECT_EQ(FirstLabel(), "14 Nov 22:13") << "this computer's local time (UTC here)";
    Deliver(link, "(Clock(Zone Europe/Berlin))");
    EXPECT_EQ(FirstLabel(), "14 Nov 23:13") << "a zone that loads again is used again";
}
