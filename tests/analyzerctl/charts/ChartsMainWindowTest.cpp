/*
 * Tests charts as the main window manages them, on top of MainWindowTest. ChartsInMainWindow adds
 * helpers to press Charting, list the connection's charts as QPointers that turn null once a chart
 * is freed, deliver a full record, and run pending deferred deletions. The tests connect through a
 * scripted link or a simulator process, then check that charts open beside the first chart hosted
 * on the status panel, share the refresh period with the panels, pause together, leave the list
 * and get freed when closed or on disconnect.
 */
#include "ChartCurves.h"
#include "MainWindowFixture.h"

#include "IPV4Socket.h"
#include "LiveRefresh.h"
#include "SingleItemView.h"
#include "SimulatorProcess.h"
#include "SocketCom.h"
#include "TfrmAbout.h"
#include "TfrmChartOptions.h"
#include "TfrmRTChart.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QToolButton>

namespace {

class ChartsInMainWindow : public MainWindowTest {
protected:
    void Charting() { main->findChild<QToolButton*>("tbCharting")->click(); }
    // QPointers let a test keep the list across a close or disconnect and then see which charts
    // were freed.
    std::vector<QPointer<TfrmRTChart>> Charts() const
    {
        const std::vector<TfrmRTChart*> list = ConnectionCharts(main.get());
        return {list.begin(), list.end()};
    }
    void Record(ScriptedLink* link, int ndx)
    {
        // Each record carries the values the chart needs to derive its CO2 point.
        Deliver(link, "(Data(Ndx " + std::to_string(ndx) + ")(CO2D 16.5)(H2OD 500)(Pres 98.5)(AvgTemp 25))");
    }
    // Objects passed to deleteLater go only when DeferredDelete events are sent, so this is what
    // makes the QPointers null.
    static void FreeDeleted() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

TEST_F(ChartsInMainWindow, ChartingOpensAChartWithItsSetupBesideTheHiddenFirstChart)
{
    ScriptedLink* link = Connect();
    ASSERT_EQ(Charts().size(), 1u) << "the first chart of the connection";
    QPointer<TfrmRTChart> first = Charts()[0];
    EXPECT_TRUE(main->isAncestorOf(first)) << "hosted on the status panel";

    Charting();
    ASSERT_EQ(Charts().size(), 2u);
    QPointer<TfrmRTChart> opened = Charts()[1];
    EXPECT_TRUE(opened->isVisible());
    TfrmChartOptions* setup = opened->findChild<TfrmChartOptions*>();
    ASSERT_NE(setup, nullptr);
    EXPECT_TRUE(setup->isVisible());
    EXPECT_EQ(setup->windowTitle(), "Chart Setup");

    Record(link, 1000);
    Record(link, 1300);
    // Both the first and the opened chart chart every record.
    EXPECT_EQ(Points(*opened, "Series1"), 2u) << "the derived CO2 of each record";
    EXPECT_EQ(Points(*first, "Series1"), 2u);
    EXPECT_NE(opened->findChild<QLabel*>("lblLVal")->text(), "**.**");
}

TEST_F(ChartsInMainWindow, PanelsAndChartsShowTheLatestRecordTogetherAtMostOnceAPeriod)
{
    ScriptedLink* link = Connect();
    ASSERT_TRUE(PickItem(main.get(), 0, "CO2 (mmol/m³)"));
    QLabel* panel = PanelValue(main.get(), 0);
    QLabel* chart = Charts()[0]->findChild<QLabel*>("lblLVal");
    const auto record = [&](int ndx, const char* co2) {
        Deliver(link, "(Data(Ndx " + std::to_string(ndx) + ")(CO2D " + co2 + ")(Pres 98.5)(AvgTemp 25))");
    };

    record(1000, "16.5");
    // The first record after a quiet period shows at once.
    EXPECT_EQ(panel->text(), "16.500") << "the first record after a quiet period shows at the end of its line";
    const QString firstChartText = chart->text();
    timers->Advance(LiveRefresh::Period / 2);
    record(1300, "17.5");
    EXPECT_EQ(panel->text(), "16.500") << "records within the period wait";
    EXPECT_EQ(chart->text(), firstChartText);
    timers->Advance(LiveRefresh::Period / 2);
    // Two halves make a whole period; its end shows nothing while records keep coming.
    EXPECT_EQ(panel->text(), "16.500") << "the period's end alone shows nothing while records come";
    record(1600, "18.5");
    // The record after the period shows the latest value in the panel and the chart together.
    EXPECT_EQ(panel->text(), "18.500") << "the first record after the period shows the latest";
    EXPECT_NE(chart->text(), firstChartText) << "in the chart too";
    EXPECT_EQ(Points(*Charts()[0], "Series1"), 3u) << "every record is charted";
}

TEST_F(ChartsInMainWindow, PauseAllTogglesEveryChartTheFirstIncluded)
{
    Connect();
    Charting();
    Charting();
    const auto charts = Charts();
    ASSERT_EQ(charts.size(), 3u);
    // Pause All from any chart pauses all three, the hidden first one included, and a second press
    // from another chart resumes them.
    charts[2]->findChild<QToolButton*>("tbPauseAll")->click();
    for (const auto& chart : charts)
        EXPECT_FALSE(chart->findChild<QLabel*>("lblPaused")->isHidden());
    charts[1]->findChild<QToolButton*>("tbPauseAll")->click();
    for (const auto& chart : charts)
        EXPECT_TRUE(chart->findChild<QLabel*>("lblPaused")->isHidden());
}

TEST_F(ChartsInMainWindow, AClosedChartLeavesTheListAndIsFreed)
{
    ScriptedLink* link = Connect();
    Charting();
    QPointer<TfrmRTChart> opened = Charts()[1];
    opened->close();
    // The closed chart leaves the list at once but is freed only after the deferred deletion runs.
    EXPECT_EQ(Charts().size(), 1u);
    FreeDeleted();
    EXPECT_TRUE(opened.isNull());
    Record(link, 1000);
    EXPECT_EQ(Points(*Charts()[0], "Series1"), 1u);
}

TEST_F(ChartsInMainWindow, DisconnectingFreesEveryChartAfterItLeftTheTree)
{
    ScriptedLink* link = Connect();
    Charting();
    Record(link, 1000);
    const auto charts = Charts();
    ASSERT_EQ(charts.size(), 2u);

    main->RequestDisconnect();
    Deliver(link, "(Ack(Received TRUE))");
    // The session's step timer sends the restoring "(Outputs" line after the first
    // acknowledgement.
    timers->Advance(AnalyzerSession::PopStep);
    ASSERT_EQ(link->Sent().back().rfind("(Outputs", 0), 0u) << "the restore is written";
    Deliver(link, "(Ack(Received TRUE))");
    ASSERT_TRUE(PumpUntil([&] { return connectWindow.tabsShown == 1; }));
    // Charts leave the list first and are freed only at the deferred deletion.
    EXPECT_TRUE(Charts().empty());
    FreeDeleted();
    for (const auto& chart : charts)
        EXPECT_TRUE(chart.isNull());

    link = Connect();
    ASSERT_EQ(Charts().size(), 1u) << "a new first chart";
    Record(link, 2000);
    Record(link, 2300);
    EXPECT_EQ(Points(*Charts()[0], "Series1"), 2u);
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(ChartsInMainWindow, AboutShowsTheOneWindowMadeAtStart)
{
    TfrmAbout about;
    main->SetAboutWindow(&about);
    QAction* item = main->findChild<QAction*>("About");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "About...");
    item->trigger();
    EXPECT_TRUE(about.isVisible());
    EXPECT_EQ(about.findChild<QLabel*>("lblVersion")->text(), "Software Version 8.9.5");
    about.close();
    item->trigger();
    EXPECT_TRUE(about.isVisible());
    int abouts = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        abouts += qobject_cast<TfrmAbout*>(widget) != nullptr;
    // Triggering twice reuses the one About window instead of making another.
    EXPECT_EQ(abouts, 1);
}

TEST_F(ChartsInMainWindow, ChartsTheSimulatorsRecordsAtTheirTime)
{
    SimulatorProcess simulator(QStringList{"--model", "KV-4410"});
    QPointer<SocketCom> link = ConnectTo(simulator.Port(), Model4410, 2.0f);
    ASSERT_TRUE(link);
    Charting();
    QPointer<TfrmRTChart> chart = Charts().back();
    ASSERT_TRUE(PumpUntil([&] { return Points(*chart, "Series1") >= 4; }, 15000));
    const QwtPlotCurve* points = Curve(*chart, "Series1");
    for (std::size_t i = 1; i < points->dataSize(); ++i)
        EXPECT_NEAR(points->sample(i).x() - points->sample(i - 1).x(), 0.5, 1e-4) << "two records a second";
    EXPECT_GT(points->sample(0).y(), 300.0);
    EXPECT_LT(points->sample(0).y(), 500.0);

    main->RequestDisconnect();
    // The restore waits in the queue behind the status panel's queries,
    // which steps on the session's clock.
    ASSERT_TRUE(PumpUntil(
        [&] {
            // Each poll also moves the session's clock by 10 ms, so the queued queries, and the
            // restore behind them, can go out.
            timers->Advance(std::chrono::milliseconds(10));
            return connectWindow.tabsShown == 1;
        },
        15000));
    ASSERT_TRUE(PumpUntil([&] { return link.isNull(); }));
    FreeDeleted();
    EXPECT_TRUE(chart.isNull());
}

} // namespace
