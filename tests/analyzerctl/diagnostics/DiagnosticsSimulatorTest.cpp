/*
 * Runs the diagnostics window against an instrument-sim process over a real connection. Opening
 * the window sends the output, status and software queries in a set order, and the wave plot
 * fills. TestData is then polled at the timer's interval. Closing turns both outputs off in a
 * single line and stops the poll, and no message box is shown along the way.
 */
#include "LineLists.h"
#include "MainWindowFixture.h"
#include "SimulatorProcess.h"
#include "TfrmDiagnostics.h"

#include <QPushButton>
#include <QTimer>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>

#include <algorithm>
#include <vector>

using Lines = std::vector<std::string>;

namespace {

// The lines of wanted in the order they were received, each once.
Lines Only(const Lines& lines, const Lines& wanted)
{
    // A wanted line received twice is kept twice, so comparing the result with opening also shows
    // that no opening line repeated.
    Lines kept;
    for (const std::string& line : lines) {
        if (std::find(wanted.begin(), wanted.end(), line) != wanted.end())
            kept.push_back(line);
    }
    return kept;
}

} // namespace

// The diagnostics window of a main window connected to instrument-sim.
class DiagnosticsWithSimulator : public MainWindowTest {
protected:
    // Returns the point count of the first curve on chartWave, or 0 when the plot has no curve.
    size_t WavePoints(TfrmDiagnostics* window) const
    {
        for (QwtPlotItem* item : window->findChild<QwtPlot*>("chartWave")->itemList(QwtPlotItem::Rtti_PlotCurve))
            return static_cast<QwtPlotCurve*>(item)->dataSize();
        return 0;
    }
};

TEST_F(DiagnosticsWithSimulator, OpenTurnsTheOutputsOnPollsTestDataAndPlotsTheWave)
{
    SimulatorProcess simulator(QStringList{"--model", "KV-4410", "--set", "(Outputs(ENet(Freq 10)))"});
    ASSERT_TRUE(ConnectTo(simulator.Port()));
    TfrmDiagnostics* window = ConnectionForm<TfrmDiagnostics>(main.get());
    ASSERT_NE(window, nullptr);
    // The status panel's opening queries, "(Fluxes(Status ?))" among them,
    // go before the main window's "(Network ?)".
    ASSERT_TRUE(RunUntil([&] { return Holds(simulator.Lines(), "(Network ?)"); }, 10000));
    // The mark separates lines received before Open from those after, so LinesFrom sees only the
    // lines that Open caused.
    const size_t mark = simulator.Lines().size();
    auto* poll = window->findChild<QTimer*>("TestDataTimer");
    window->Open();
    // The interval is cut to 100 ms after Open, so the polls below come quickly enough for the
    // timings checked.
    poll->setInterval(100);
    const Lines opening = {"(Outputs(TestData TRUE))", "(Outputs(WaveData TRUE))", "(Fluxes(Status ?))",
                           "(EmbeddedSW ?)"};
    // The test waits until every opening line has arrived, then checks their order separately, so
    // a slow simulator fails on order rather than on time.
    ASSERT_TRUE(RunUntil([&] { return Only(LinesFrom(simulator.Lines(), mark), opening).size() == opening.size(); },
                         10000));
    EXPECT_EQ(Only(LinesFrom(simulator.Lines(), mark), opening), opening);
    // The test waits until the plot's curve holds 128 points.
    ASSERT_TRUE(RunUntil([&] { return WavePoints(window) == 128; }, 10000));

    const auto polls = [&] {
        const Lines lines = simulator.Lines();
        return std::count(lines.begin(), lines.end(), "(TestData ?)");
    };
    QElapsedTimer clock;
    clock.start();
    const long before = polls();
    ASSERT_TRUE(RunUntil([&] { return polls() >= before + 3; }, 10000));
    // Three more polls at 100 ms need about two full intervals after the first, so 150 ms leaves
    // slack while still ruling out polls sent back to back.
    EXPECT_GE(clock.elapsed(), 150) << "one query per interval";

    window->findChild<QPushButton*>("btnClose")->click();
    // Both outputs are turned off in a single line, which must arrive exactly once.
    ASSERT_TRUE(RunUntil(
        [&] {
            const Lines lines = simulator.Lines();
            return std::count(lines.begin(), lines.end(), "(Outputs(TestData FALSE)(WaveData FALSE))") == 1;
        },
        10000));
    const long afterClose = polls();
    // The condition is never true, so the test simply runs the loop for 300 ms, three intervals,
    // giving any stray poll time to arrive.
    RunUntil([] { return false; }, 300);
    EXPECT_EQ(polls(), afterClose) << "the poll stops with the window";
    EXPECT_TRUE(boxes->Shown().empty());
}
