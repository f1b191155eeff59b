/*
 * Tests the status form against a simulator process over loopback. Start writes two canned
 * flux-report answers to a temporary file and launches the simulator as a KV-4410 with one flux
 * device and a Europe/Berlin clock. It then connects and fetches the form; every test calls it
 * first. RunUntil advances the fixture's timers 10 ms per pump until its condition holds, and
 * Received searches the lines the simulator logged. The tests check the order of the opening
 * queries, that chart requests carry the requestId of the matching canned answer, that broken or
 * foreign answers draw nothing, and that a held answer is still drawn after the wait panel was
 * hidden.
 */
#include "DrawnPoints.h"
#include "FluxResultsPlot.h"
#include "MainWindowFixture.h"
#include "SimulatorProcess.h"
#include "TfrmStatus.h"
#include "WindRoseDrawing.h"
#include "xnode.h"
#include "xtree.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

namespace {

using namespace std::chrono_literals;
using Sent = std::vector<std::string>;

// One JSON line per requestId. windrose_req answers with wind_dir and wind_speed at two times;
// series_req answers with three co2_flux values, the last of which (3.5) is checked as
// Points()[2].y.
const char* const Reports =
    "{\"requestId\": \"windrose_req\", \"seconds\": [1700000000, 1700001800], \"fields\": [{\"field\": "
    "\"wind_dir\", \"label\": \"d\", \"data\": [90, 180]}, {\"field\": \"wind_speed\", \"label\": \"s\", "
    "\"data\": [3, 2]}]}\n"
    "{\"requestId\": \"series_req\", \"seconds\": [1700000000, 1700001800, 1700003600], \"fields\": [{\"field\": "
    "\"co2_flux\", \"label\": \"CO2 flux\", \"data\": [1.5, 2.5, 3.5]}]}\n";

} // namespace

// The status panel's queries and charts against instrument-sim over loopback.
class StatusSimulator : public MainWindowTest {
protected:
    void Start(const QStringList& extra = {})
    {
        // The file is closed before the simulator starts, so its whole content is written when the
        // simulator reads it.
        QFile file(folder.filePath("reports.jsonl"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Reports);
        file.close();
        // extra is appended last, carrying the --fault and --report-hold options of later tests.
        simulator = std::make_unique<SimulatorProcess>(
            QStringList{"--model", "KV-4410", "--set",
                        "(FluxDevices(Device G1)(DeviceIP 127.0.0.1)(DevList G1:127.0.0.1:-:2.2.53)(Connected TRUE))",
                        "--set", "(Clock(Zone Europe/Berlin))", "--flux-report", file.fileName()} +
            extra);
        ASSERT_TRUE(ConnectTo(simulator->Port()));
        status = main->GetStatusForm();
        ASSERT_NE(status, nullptr);
    }
    bool RunUntil(const std::function<bool()>& done, int ms = 15000)
    {
        return PumpUntil(
            [&] {
                // Each pump moves the fixture's timers 10 ms, so waits that depend on form timers
                // pass on the test's clock.
                timers->Advance(10ms);
                return done();
            },
            ms);
    }
    bool Received(const std::string& line) const
    {
        const Sent lines = simulator->Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    template <typename T>
    T* Control(const char* name) const
    {
        return status->findChild<T*>(name);
    }
    // The user picks the Results duration shown again: the active tab's chart is asked for.
    void AskAgain() const
    {
        auto* days = Control<QComboBox>("cmbFluxDuration");
        // Re-emitting activated with the unchanged index makes the form ask for the active tab's
        // chart again.
        emit days->activated(days->currentIndex());
    }
    std::vector<FluxPoint> Points() const { return DrawnPoints(*Control<FluxResultsPlot>("Chart1")); }
    void ShowResults()
    {
        auto* tabs = Control<QTabWidget>("pcCharts");
        // The Time Series tab is hidden at first; ShowResults waits for the form to show it before
        // selecting it.
        ASSERT_TRUE(RunUntil([&] { return tabs->isTabVisible(tabs->indexOf(Control<QWidget>("tsTimeSeries"))); }));
        tabs->setCurrentWidget(Control<QWidget>("tsTimeSeries"));
    }

    QTemporaryDir folder;
    std::unique_ptr<SimulatorProcess> simulator;
    TfrmStatus* status = nullptr;
};

// The simulator's records tell a healthy analyzer.
TEST_F(StatusSimulator, HealthyRecordsShowOK)
{
    Start();
    auto* diag = Control<QLabel>("lblDiag");
    ASSERT_TRUE(RunUntil([&] { return diag->text() == "OK"; })) << diag->text().toStdString();
    EXPECT_EQ(main->GetTree()->Query("(KV4410(Data(DiagVal)")->GetValue(), "8176");
}

TEST_F(StatusSimulator, OpeningQueriesInOrderThenChartsRequestedAndDrawn)
{
    Start();
    ASSERT_TRUE(RunUntil([&] { return Received("(Fluxes(Status ?))"); }));
    Sent opening;
    for (const std::string& line : simulator->Lines()) {
        // Outputs and Network queries are dropped from the comparison, and only the first seven
        // remaining lines are kept. If fewer arrived, the comparison fails instead of reading past
        // the end.
        if (line.rfind("(Outputs", 0) != 0 && line != "(Network ?)")
            opening.push_back(line);
    }
    opening.resize(std::min<size_t>(opening.size(), 7));
    EXPECT_EQ(opening, (Sent{"(Info ?)", "(FluxDevices ?)", "(Coef ?)", "(CH4 ?)", "(MeteoDevices ?)", "(Clock ?))",
                             "(Fluxes(Status ?))"}));

    ShowResults();
    AskAgain();
    auto* wait = Control<QWidget>("panWait");
    // Each answer hides the wait panel that its request showed.
    ASSERT_TRUE(RunUntil([&] {
        // The first request asks for field H with startDate=2; the test also waits for the wait
        // panel to hide and three points to be drawn.
        return Received("(Fluxes(Report series?field=H&startDate=2&requestId=series_req))")
            && !wait->isVisibleTo(status) && Points().size() == 3;
    }));
    auto* field = Control<QComboBox>("cmbField");
    // Index 3 selects co2_flux, as the next request shows. The wait panel is already visible when
    // activated returns.
    field->setCurrentIndex(3);
    emit field->activated(3);
    ASSERT_TRUE(wait->isVisibleTo(status));
    ASSERT_TRUE(RunUntil([&] {
        return Received("(Fluxes(Report series?field=co2_flux&startDate=2&requestId=series_req))")
            && !wait->isVisibleTo(status) && Points().size() == 3;
    }));
    EXPECT_EQ(Points()[2].y, 3.5);
    // The label comes from the first timestamp shown in the Europe/Berlin zone set in Start.
    EXPECT_EQ(Points()[0].label, "14 Nov 23:13") << "labelled in the instrument's zone";

    Control<QTabWidget>("pcCharts")->setCurrentWidget(Control<QWidget>("tsWindRose"));
    AskAgain();
    auto* rose = Control<WindRoseChart>("Chart2");
    // The rose is compared pixel for pixel with a chart of the same size and font drawn from
    // AnsweredRose.
    ASSERT_TRUE(RunUntil([&] { return Drawing(*rose) == DrawingOf(*rose, AnsweredRose()); }));
    EXPECT_TRUE(Received("(Fluxes(Report series?field=wind_dir&field=wind_speed&last=96&requestId=windrose_req))"));
    EXPECT_TRUE(RunUntil([&] { return !Control<QWidget>("panWait2")->isVisibleTo(status); }))
        << "the answer (to the last request) hides the wait panel";
}

TEST_F(StatusSimulator, BrokenOrForeignAnswersDrawNothing)
{
    // Each fault gets a fresh simulator. AbandonConnection plus delivering deferred deletes clears
    // the previous connection before the next Start.
    for (const char* fault : {"report-syntax", "report-other-id"}) {
        SCOPED_TRACE(fault);
        Start({"--fault", fault});
        ShowResults();
        AskAgain();
        EXPECT_TRUE(Control<QWidget>("panWait")->isVisibleTo(status));
        ASSERT_TRUE(RunUntil([&] { return !Control<QWidget>("panWait")->isVisibleTo(status); }))
            << "the answer hides the wait panel";
        EXPECT_TRUE(Points().empty());
        main->AbandonConnection();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The simulator holds the answer until the release file exists.
TEST_F(StatusSimulator, LateAnswerIsStillDrawn)
{
    const QString release = folder.filePath("release");
    Start({"--report-hold", release});
    ShowResults();
    AskAgain();
    // The query has reached the simulator, then 300 ms pass on the test's clock.
    int steps = 0;
    ASSERT_TRUE(RunUntil([&] {
        // Because of the &&, steps only counts once the query has arrived; 30 pumps of 10 ms make
        // the 300 ms.
        return Received("(Fluxes(Report series?field=H&startDate=2&requestId=series_req))") && ++steps >= 30;
    }));
    EXPECT_TRUE(Control<QWidget>("panWait")->isVisibleTo(status)) << "still waiting";
    // Firing the spinner timer's timeout hides the wait panel. Creating the release file then lets
    // the held answer through, and it is still drawn.
    EXPECT_TRUE(QMetaObject::invokeMethod(Control<QTimer>("timerSpinner"), "timeout"));
    EXPECT_FALSE(Control<QWidget>("panWait")->isVisibleTo(status));
    QFile released(release);
    ASSERT_TRUE(released.open(QIODevice::WriteOnly));
    released.close();
    ASSERT_TRUE(RunUntil([&] { return Points().size() == 3; }));
}
