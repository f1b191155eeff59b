/*
 * Tests the real-time chart window TfrmRTChart through the ChartTest fixture. Each test makes a
 * chart with NewChart, sometimes after WriteOptions stores its setup under the setup dialog's
 * widget names. It then feeds records with Second or Record, ends a refresh period with EndPeriod,
 * and reads back labels, curve point counts, axis scales, paint regions and on-screen pixels.
 * EventCounter and PaintedRegion filters watch layout and paint events, and Shown reads pixels as
 * last drawn, so a partial redraw can be checked against a full repaint. Save and print tests
 * answer their dialogs through WhenShown; the power-cut disk tests are guarded by
 * SKIP_WITHOUT_POWER_CUT_DISK.
 */
#include "ChartCurves.h"
#include "ChartFixture.h"
#include "EventCounter.h"
#include "PowerCutDisk.h"
#include "ProgramEnd.h"
#include "SyncedWrites.h"
#include "TestFiles.h"
#include "WhenShown.h"
#include "xnode.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegion>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_map.h>
#include <qwt_text.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// Dereferences findChild's result without a check, so a label of that object name must exist in
// the chart.
QString Text(TfrmRTChart& chart, const char* label)
{
    return chart.findChild<QLabel*>(label)->text();
}

using ChartWindow = ChartTest;

TEST_F(ChartWindow, LeftNoneAndRightCo2PutTheRightPanelWhereTheLeftOneStands)
{
    TfrmRTChart& usual = NewChart();
    usual.show();
    ASSERT_TRUE(PumpUntil([&] { return usual.findChild<QFrame*>("lmdPan1")->isVisible(); }));
    EXPECT_FALSE(usual.findChild<QFrame*>("lmdPan2")->isVisible()) << "the shipped setup charts no right item";
    // Measured on a chart made from the shipped options, so the second chart's right panel can be
    // compared with where the left panel normally stands.
    const int leftPanelX = usual.findChild<QFrame*>("lmdPan1")->x();

    // Left index 0 and right index 4 are what the test name calls none and CO2, as the right
    // label's "CO2 (µmol/mol)" confirms.
    WriteOptions({{"cbChoices", "0"}, {"cbChoicesRight", "4"}});
    TfrmRTChart& chart = NewChart();
    chart.show();
    QFrame* right = chart.findChild<QFrame*>("lmdPan2");
    ASSERT_TRUE(PumpUntil([&] { return right->isVisible(); }));
    // Handles whatever was posted while the panel became visible, so x() is read after any pending
    // move.
    QCoreApplication::processEvents();
    EXPECT_FALSE(chart.findChild<QFrame*>("lmdPan1")->isVisible());
    EXPECT_EQ(right->x(), leftPanelX);
    EXPECT_FALSE(Plot(chart)->axisEnabled(QwtPlot::yLeft));
    EXPECT_TRUE(Plot(chart)->axisEnabled(QwtPlot::yRight));
    EXPECT_EQ(Text(chart, "lblRValLabel"), QString::fromUtf8("CO2 (µmol/mol)"));

    // 401.256 shows rounded to two places as 401.26; only Series2, the right line, gains the
    // point, and the empty left value reads "*".
    Second(0, "401.256");
    EndPeriod();
    EXPECT_EQ(Text(chart, "lblRVal"), "401.26");
    EXPECT_EQ(Text(chart, "lblLVal"), "*");
    EXPECT_EQ(Points(chart, "Series2"), 1u);
    EXPECT_EQ(Points(chart, "Series1"), 0u);
}

TEST_F(ChartWindow, RecordsShowAtOnceAfterAQuietPeriodElseTheLatestLater)
{
    TfrmRTChart& chart = NewChart();
    chart.show();
    QFrame* panel = chart.findChild<QFrame*>("lmdPan1");
    ASSERT_TRUE(PumpUntil([&] { return panel->isVisible(); }));
    // Lets the first showing settle, so its layouts and paints are not counted below.
    PumpFor(200);

    EventCounter layouts(QEvent::LayoutRequest);
    chart.installEventFilter(&layouts);
    panel->installEventFilter(&layouts);
    EventCounter paints(QEvent::Paint);
    Plot(chart)->canvas()->installEventFilter(&paints);
    QLabel* value = chart.findChild<QLabel*>("lblLVal");
    // Kept to show that the much wider "-123456.79" later fits without resizing the label or
    // requesting a layout.
    const QSize size = value->size();
    const QwtScaleDiv& time = Plot(chart)->axisScaleDiv(QwtPlot::xBottom);
    Second(0, "1");
    EXPECT_EQ(Text(chart, "lblLVal"), "1.00") << "the first record after a quiet period shows at once";
    EXPECT_TRUE(PumpUntil([&] { return paints.count > 0; }));
    const int paintsAtOnce = paints.count;
    // Odd seconds give -123456.789 and even ones 2; second 65 is odd, so the latest record the
    // period's end must show is -123456.789.
    for (int second = 1; second <= 65; ++second) {
        Second(second, second % 2 ? "-123456.789" : "2");
        // Delivers posted events after every record, so any deferred update would land inside the
        // loop and raise the paint count checked below.
        QCoreApplication::sendPostedEvents();
    }
    PumpFor(50);
    EXPECT_EQ(Text(chart, "lblLVal"), "1.00") << "later records wait";
    EXPECT_EQ(paints.count, paintsAtOnce);
    EXPECT_DOUBLE_EQ(time.upperBound(), 60.0);
    // Records for seconds 0 to 65 are 66 in all; the line holds 62, the most a sixty-second span
    // keeps at one record a second.
    EXPECT_EQ(Points(chart, "Series1"), 62u) << "every record adds its point at once";

    EndPeriod();
    EXPECT_EQ(Text(chart, "lblLVal"), "-123456.79") << "the end of the wait shows the latest record";
    // The axis moves only when the period ends, ending at 64 for the last record at second 65.
    EXPECT_DOUBLE_EQ(Plot(chart)->axisScaleDiv(QwtPlot::xBottom).upperBound(), 64.0);
    EXPECT_TRUE(PumpUntil([&] { return paints.count > paintsAtOnce; }));
    EXPECT_EQ(value->size(), size);
    EXPECT_EQ(layouts.count, 0);

    const int paintsShown = paints.count;
    // This period has no records; it is the quiet period that lets the record after the next end
    // show at once.
    EndPeriod();
    PumpFor(50);
    EXPECT_EQ(paints.count, paintsShown) << "a period without records draws nothing";
    EndPeriod();
    Second(66, "3");
    EXPECT_EQ(Text(chart, "lblLVal"), "3.00") << "after a quiet period a record shows at once again";
}

// With every axis where it was only the lines are drawn again; an axis that
// scales itself still follows the values.
TEST_F(ChartWindow, APeriodsEndDrawsTheNewPointsAndAScalingAxisFollowsThem)
{
    // Auto scale off with a fixed 300 to 500 axis; the second chart is made from options written
    // with no pairs and scales itself, as its axis reaching 1200 shows.
    WriteOptions({{"chkLAutoScale", "0"}, {"txtYmax", "500"}, {"txtYmin", "300"}});
    TfrmRTChart& fixed = NewChart();
    WriteOptions();
    TfrmRTChart& scaling = NewChart();
    for (TfrmRTChart* chart : {&fixed, &scaling})
        chart->show();
    ASSERT_TRUE(PumpUntil([&] { return fixed.isVisible() && scaling.isVisible(); }));
    Second(0, "400");
    EndPeriod();
    PumpFor(50);
    const QImage before = Plot(fixed)->canvas()->grab().toImage();

    Second(1, "450");
    // 1200 lies above the fixed axis's 500, so the fixed chart must keep 300 to 500 while the
    // scaling one stretches to include it.
    Second(2, "1200");
    EndPeriod();
    PumpFor(50);
    EXPECT_NE(Plot(fixed)->canvas()->grab().toImage(), before) << "the new points are drawn";
    EXPECT_DOUBLE_EQ(Plot(fixed)->axisScaleDiv(QwtPlot::yLeft).lowerBound(), 300.0);
    EXPECT_DOUBLE_EQ(Plot(fixed)->axisScaleDiv(QwtPlot::yLeft).upperBound(), 500.0);
    EXPECT_GE(Plot(scaling)->axisScaleDiv(QwtPlot::yLeft).upperBound(), 1200.0);
    EXPECT_LE(Plot(scaling)->axisScaleDiv(QwtPlot::yLeft).lowerBound(), 400.0);
}

// Records the region of every paint event of the objects it filters.
class PaintedRegion : public QObject {
public:
    // Union of every paint region seen; a test clears it by assigning an empty QRegion.
    QRegion region;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent*>(event)->region();
        // The base filter does not stop the event, so the widget still paints.
        return QObject::eventFilter(watched, event);
    }
};

// The pixels of widget in its window as last drawn, not drawn anew.
QImage Shown(QWidget* widget)
{
    // The widget's origin within its window, used to cut its rectangle out of the window's grab.
    const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
    return widget->screen()
        ->grabWindow(widget->window()->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage();
}

// With every axis where it was, a showing draws again only the canvas
// columns of the lines' new ends, and the canvas reads as drawn whole.
TEST_F(ChartWindow, NewPointsRedrawOnlyTheirColumnsAndTheCanvasReadsAsDrawnWhole)
{
    WriteOptions({{"chkLAutoScale", "0"}, {"txtYmax", "500"}, {"txtYmin", "300"}});
    TfrmRTChart& chart = NewChart();
    chart.show();
    QWidget* canvas = Plot(chart)->canvas();
    ASSERT_TRUE(PumpUntil([&] { return canvas->isVisible(); }));
    // The modulo binds before the addition, so values run from 320 to 479, inside the fixed axis;
    // second 5 gives 320 + 185 % 160 = 345.
    for (int second = 0; second < 20; ++second)
        Second(second, std::to_string(320 + second * 37 % 160));
    EndPeriod();
    PumpFor(50);

    PaintedRegion painted;
    canvas->installEventFilter(&painted);
    // Down from the last end, whose cap a whole drawing would not have, and up again.
    Second(20, "310");
    Second(21, "490");
    EndPeriod();
    ASSERT_TRUE(PumpUntil([&] { return !painted.region.isEmpty(); }));
    // Only the new end's columns repaint, so the region stays under a quarter of the canvas width.
    EXPECT_LT(painted.region.boundingRect().width(), canvas->width() / 4);
    const QImage shown = Shown(canvas);
    // A full repaint must leave the pixels unchanged, proving the partial drawing matched a whole
    // one.
    canvas->repaint();
    EXPECT_EQ(Shown(canvas), shown) << "drawn in part as whole";

    painted.region = QRegion();
    EndPeriod();
    PumpFor(50);
    EXPECT_TRUE(painted.region.isEmpty()) << "no new points, nothing drawn";
}

TEST_F(ChartWindow, ASixtySecondSpanScrollsAtThe61stSecondAndDropsTheOldestPoints)
{
    TfrmRTChart& chart = NewChart();
    EXPECT_EQ(Plot(chart)->axisTitle(QwtPlot::xBottom).text(), "Time (seconds)");
    // Seconds 0 to 61 fill the span without scrolling it.
    for (int second = 0; second <= 61; ++second)
        Second(second);
    EndPeriod();
    const QwtScaleDiv& time = Plot(chart)->axisScaleDiv(QwtPlot::xBottom);
    EXPECT_DOUBLE_EQ(time.lowerBound(), 0.0);
    EXPECT_DOUBLE_EQ(time.upperBound(), 60.0);
    EXPECT_EQ(Points(chart, "Series1"), 62u);

    Second(62);
    EndPeriod();
    // Second 62 scrolls the axis by one second, to 1 to 61.
    EXPECT_DOUBLE_EQ(Plot(chart)->axisScaleDiv(QwtPlot::xBottom).lowerBound(), 1.0);
    EXPECT_DOUBLE_EQ(Plot(chart)->axisScaleDiv(QwtPlot::xBottom).upperBound(), 61.0);
    EXPECT_EQ(Points(chart, "Series1"), 62u);
    Second(63);
    // Checked before any period ends: the point count is capped as each record arrives.
    EXPECT_EQ(Points(chart, "Series1"), 62u) << "each new point replaces the oldest";
    EXPECT_DOUBLE_EQ(Curve(chart, "Series1")->sample(0).x(), 1.0);
}

// A chart filled at 2 Hz and then fed at 10 Hz (PC logging raises the rate)
// keeps its line across the whole span, and back at 2 Hz holds no more
// points than the span takes.
TEST_F(ChartWindow, ALineKeepsTheWholeSpanWhenTheRateChanges)
{
    TfrmRTChart& chart = NewChart();
    int ndx = 1000;
    // The record number advances 300 per simulated second: 150 a record at 2 Hz, 30 at 10 Hz.
    const auto feed = [&](int hertz, int seconds) {
        for (int record = 0; record < hertz * seconds; ++record) {
            ndx += 300 / hertz;
            Record(std::to_string(ndx), "400.5");
        }
        EndPeriod();
    };
    // Checks a sixty-second axis, the given point count, a first point on or before the left edge,
    // a second point not before it, and a last point on the right edge.
    const auto expectWholeSpan = [&](std::size_t points) {
        const QwtScaleDiv& time = Plot(chart)->axisScaleDiv(QwtPlot::xBottom);
        EXPECT_DOUBLE_EQ(time.upperBound() - time.lowerBound(), 60.0);
        const QwtPlotCurve* line = Curve(chart, "Series1");
        ASSERT_EQ(line->dataSize(), points);
        EXPECT_LE(line->sample(0).x(), time.lowerBound()) << "the line reaches the left edge";
        EXPECT_GE(line->sample(1).x(), time.lowerBound()) << "no point kept left of the one that reaches it";
        EXPECT_DOUBLE_EQ(line->sample(points - 1).x(), time.upperBound());
    };
    // The points of the span after its left edge, the one on it and the one before.
    feed(2, 70);
    // 70 seconds at 2 Hz: 120 points after the left edge plus the one on it and the one before,
    // 122.
    expectWholeSpan(2 * 60 + 2);
    feed(10, 30);
    // 30 seconds at 10 Hz and 30 at 2 Hz: 300 + 60 + 2 = 362 points.
    expectWholeSpan(10 * 30 + 2 * 30 + 2);
    feed(2, 60);
    // Sixty more seconds at 2 Hz push every 10 Hz point out, back to 122.
    expectWholeSpan(2 * 60 + 2);
}

// Once the time axis scrolls, a showing that leaves the axis its room moves
// it by whole canvas pixels, within half a pixel of the trace's range,
// without laying the chart out anew; the canvas moves what it shows and
// draws again only the columns of the lines' new and dropped ends, and the
// chart reads as laid out and drawn whole.
TEST_F(ChartWindow, AScrollThatKeepsTheTimeAxisRoomLaysNothingOutAndReadsAsDrawnWhole)
{
    WriteOptions({{"chkLAutoScale", "0"}, {"txtYmax", "500"}, {"txtYmin", "300"}});
    TfrmRTChart& chart = NewChart();
    chart.show();
    QwtPlot* plot = Plot(chart);
    ASSERT_TRUE(PumpUntil([&] { return plot->canvas()->isVisible(); }));
    // Seconds 0 to 62 put the axis just past its first scroll before the watched showing.
    for (int second = 0; second <= 62; ++second)
        Second(second, std::to_string(320 + second * 37 % 160));
    EndPeriod();
    PumpFor(50);

    EventCounter layouts(QEvent::LayoutRequest);
    plot->installEventFilter(&layouts);
    PaintedRegion painted;
    plot->canvas()->installEventFilter(&painted);
    Second(63, "310");
    EndPeriod();
    PumpFor(50);
    const QwtScaleMap time = plot->canvasMap(QwtPlot::xBottom);
    // sDist over pDist is seconds per canvas pixel, so the tolerance is half a pixel around the
    // lower bound 2 that second 63 gives.
    EXPECT_NEAR(plot->axisScaleDiv(QwtPlot::xBottom).lowerBound(), 2.0, 0.5 * time.sDist() / time.pDist());
    EXPECT_EQ(layouts.count, 0);
    int columns = 0;
    // Adds the widths of the region's rectangles as the count of redrawn columns.
    for (const QRect& part : painted.region)
        columns += part.width();
    EXPECT_LT(columns, plot->canvas()->width() / 4) << "the canvas moved, not drawn whole";
    const QImage shown = Shown(plot);
    // Forces a fresh layout and a full repaint; identical pixels show the scroll laid nothing out
    // wrongly.
    plot->updateLayout();
    plot->repaint();
    EXPECT_EQ(Shown(plot), shown) << "scrolled as laid out and drawn whole";

    // Two scrolls, the first one's columns not drawn yet when the second comes.
    for (int second = 64; second <= 65; ++second) {
        // A different multiplier gives new values, so the scrolled columns differ from those
        // already drawn.
        Second(second, std::to_string(320 + second * 53 % 160));
        EndPeriod();
    }
    PumpFor(50);
    const QImage twice = Shown(plot);
    plot->repaint();
    EXPECT_EQ(Shown(plot), twice) << "scrolled twice as drawn whole";
}

// On a long span the time axis moves less than a pixel a second, so points
// drop while the canvas keeps its place: the segment to each dropped point
// goes from the left edge as from a drawing made whole.
TEST_F(ChartWindow, PointsDroppedWhileTheAxisStaysAreErasedAtTheLeftEdge)
{
    // A 1000-second span makes each second narrower than a canvas pixel.
    WriteOptions({{"txtXmax", "1000"}, {"chkLAutoScale", "0"}, {"txtYmax", "500"}, {"txtYmin", "300"}});
    TfrmRTChart& chart = NewChart();
    chart.show();
    QwtPlot* plot = Plot(chart);
    ASSERT_TRUE(PumpUntil([&] { return plot->canvas()->isVisible(); }));
    // Alternating 310 and 490 makes each segment cross most of the axis, so a dropped segment left
    // on screen would show.
    const auto value = [](int second) { return std::to_string(second % 2 == 0 ? 310 : 490); };
    for (int second = 0; second <= 1001; ++second)
        Second(second, value(second));
    EndPeriod();
    PumpFor(50);
    ASSERT_GT(plot->canvasMap(QwtPlot::xBottom).sDist(), plot->canvasMap(QwtPlot::xBottom).pDist())
        << "less than a pixel a second";

    for (int second = 1002; second <= 1005; ++second) {
        Second(second, value(second));
        EndPeriod();
        PumpFor(50);
        const QImage shown = Shown(plot->canvas());
        plot->canvas()->repaint();
        // Each second is compared separately, so a mismatch names the second it came at.
        EXPECT_EQ(Shown(plot->canvas()), shown) << "second " << second;
    }
}

TEST_F(ChartWindow, ReconfirmingUnchangedKeepsTheLinesAndAnyChangeClearsBoth)
{
    const struct {
        const char* name;
        std::function<void(TfrmChartOptions*)> change;
        // Points both lines must hold after OK: 3 when nothing changed, 0 after any change.
        std::size_t kept;
    } cases[] = {
        {"unchanged", [](TfrmChartOptions*) {}, 3},
        {"item", [](TfrmChartOptions* d) { d->findChild<QComboBox*>("cbChoices")->setCurrentIndex(5); }, 0},
        {"span", [](TfrmChartOptions* d) { d->findChild<QLineEdit*>("txtXmax")->setText("30"); }, 0},
        {"units", [](TfrmChartOptions* d) { d->findChild<QRadioButton*>("rbMinutes")->setChecked(true); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A right item is chosen so Series2 gets points and can be checked beside Series1.
        WriteOptions({{"cbChoicesRight", "1"}});
        TfrmRTChart& chart = NewChart();
        for (int second = 0; second < 3; ++second)
            Second(second);
        ASSERT_EQ(Points(chart, "Series1"), 3u);
        ASSERT_EQ(Points(chart, "Series2"), 3u);
        chart.findChild<QToolButton*>("tbChartOptions")->click();
        TfrmChartOptions* setup = Setup(chart);
        ASSERT_NE(setup, nullptr);
        c.change(setup);
        setup->findChild<QPushButton*>("btnOK")->click();
        EXPECT_EQ(Setup(chart), nullptr);
        EXPECT_EQ(Points(chart, "Series1"), c.kept);
        EXPECT_EQ(Points(chart, "Series2"), c.kept);
        // Reconfirming raises no message box in any case.
        EXPECT_TRUE(boxes->Shown().empty());
    }
}

TEST_F(ChartWindow, DecimalTimeLabelsThePointsWithTheirTimeOfDay)
{
    WriteOptions({{"rbSeconds", "0"}, {"rbDecTime", "1"}});
    TfrmRTChart& chart = NewChart();
    EXPECT_EQ(Plot(chart)->axisTitle(QwtPlot::xBottom).text(), "Decimal Time");
    tree->ApplyText("(KV4410(Data(Ndx 1000)(Time 12:30:00:000)(CO2MF 400)))", true);
    tree->ApplyText("(KV4410(Data(Ndx 1300)(Time 12:30:36)(CO2MF 401)))", true);
    const QwtScaleDraw* labels = Plot(chart)->axisScaleDraw(QwtPlot::xBottom);
    // 12:30:00 is 12.5 hours; 12:30:36 adds 36 seconds, 0.01 hour, giving 12.51000; position 2 has
    // no point and gets no label.
    EXPECT_EQ(labels->label(0.0).text(), "12.50000");
    EXPECT_EQ(labels->label(1.0).text(), "12.51000");
    EXPECT_EQ(labels->label(2.0).text(), "");

    chart.findChild<QToolButton*>("tbChartOptions")->click();
    TfrmChartOptions* setup = Setup(chart);
    ASSERT_NE(setup, nullptr);
    setup->findChild<QLineEdit*>("txtXmax")->setText("30");
    setup->findChild<QPushButton*>("btnOK")->click();
    tree->ApplyText("(KV4410(Data(Ndx 1600)(Time 13:00:00:000)(CO2MF 402)))", true);
    // The span change clears the lines, so the 13:00:00 record takes position 0 and labels it
    // 13.00000.
    EXPECT_EQ(Plot(chart)->axisScaleDraw(QwtPlot::xBottom)->label(0.0).text(), "13.00000")
        << "the new points label the positions";
}

TEST_F(ChartWindow, AValueThatIsNoNumberShowsStarsAndAddsNoPoint)
{
    TfrmRTChart& chart = NewChart();
    Second(0, "abc");
    EXPECT_EQ(Text(chart, "lblLVal"), "**.**");
    EXPECT_EQ(Points(chart, "Series1"), 0u);
    Second(1, "12.5abc");
    EndPeriod();
    // "12.5abc" charts as 12.5, read from its leading number.
    EXPECT_EQ(Text(chart, "lblLVal"), "12.50") << "the number at the start counts";
    EXPECT_EQ(Points(chart, "Series1"), 1u);
}

TEST_F(ChartWindow, ARecordNumberThatIsNoNumberSkipsTheRecordButNotTheLine)
{
    TfrmRTChart& chart = NewChart();
    Second(0);
    // Record's value arguments follow the record number; the left value stays the 400.50 of
    // Second(0), so the skipped record's 402 is not shown.
    EXPECT_NO_THROW(Record("abc", "402", "17.25"));
    EXPECT_EQ(tree->Query("(KV4410(Data(CO2D)")->GetValue(), "17.25") << "the rest of the line is applied";
    EXPECT_EQ(Points(chart, "Series1"), 1u);
    EXPECT_EQ(Text(chart, "lblLVal"), "400.50");
}

TEST_F(ChartWindow, APausedChartChangesNothingUntilResumed)
{
    TfrmRTChart& chart = NewChart();
    chart.show();
    Second(0, "400");
    chart.TogglePause();
    EXPECT_TRUE(chart.findChild<QLabel*>("lblPaused")->isVisible());
    Second(1, "500");
    Second(2, "600");
    EXPECT_EQ(Text(chart, "lblLVal"), "400.00");
    EXPECT_EQ(Points(chart, "Series1"), 1u);
    chart.TogglePause();
    EXPECT_FALSE(chart.findChild<QLabel*>("lblPaused")->isVisible());
    Second(3, "700");
    EndPeriod();
    EXPECT_EQ(Text(chart, "lblLVal"), "700.00");
    // The resumed record lands at x 2.0, so the paused seconds leave no gap in the line's timing.
    EXPECT_DOUBLE_EQ(Curve(chart, "Series1")->sample(1).x(), 2.0) << "resumed at the present time";

    chart.findChild<QToolButton*>("tbPauseAll")->click();
    // pauseRequests is the fixture's count of requests to the main window; the chart does not
    // pause itself here.
    EXPECT_EQ(pauseRequests, 1) << "Pause All asks the main window";
}

TEST_F(ChartWindow, SavingAddsTheBitmapExtensionUnlessTheNameEndsInIt)
{
    QTemporaryDir folder;
    const struct {
        const char* typed;
        const char* saved;
    } cases[] = {{"chart", "chart.bmp"}, {"x.bmp", "x.bmp"}, {"x.BMP", "x.BMP.bmp"}};
    TfrmRTChart& chart = NewChart();
    Second(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString typed = folder.filePath(c.typed);
        WhenShown<QFileDialog>([typed](QFileDialog* dialog) {
            EXPECT_EQ(dialog->objectName(), "SaveChartDialog");
            EXPECT_EQ(dialog->nameFilters(), QStringList{"Bitmaps (*.bmp)"});
            dialog->selectFile(typed);
            static_cast<QDialog*>(dialog)->accept();
        });
        chart.findChild<QToolButton*>("tbSave")->click();
        QFile saved(folder.filePath(c.saved));
        ASSERT_TRUE(PumpUntil([&] { return saved.exists(); })) << c.saved;
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << c.saved;
        // Every saved file starts with the bitmap signature "BM".
        EXPECT_EQ(saved.read(2), "BM");
    }
    // Three cases, three separate files, so no case overwrote another.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 3);
    EXPECT_TRUE(boxes->Shown().empty());
}

// Saves the chart's picture as path through the save dialog.
void SaveThroughDialog(TfrmRTChart& chart, const std::string& path)
{
    // Set before the click, which shows the dialog; DontConfirmOverwrite lets a save over an
    // existing picture go on without asking.
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        dialog->selectFile(QString::fromStdString(path));
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
        static_cast<QDialog*>(dialog)->accept();
    });
    chart.findChild<QToolButton*>("tbSave")->click();
}

// A picture saved over an older one on the power-cut disk: whole after a
// cut; a save whose sync fails is said with its cause and keeps the older one.
TEST_F(ChartWindow, ASavedPictureReplacesTheOlderOneWholeOrNotAtAll)
{
    PowerCutDisk disk;
    SKIP_WITHOUT_POWER_CUT_DISK(disk);
    const std::string path = disk.Path() + "/chart.bmp";
    TfrmRTChart& chart = NewChart();
    Second(0);
    const auto save = [&] { SaveThroughDialog(chart, path); };
    const std::thread::id interfaceThread = std::this_thread::get_id();
    std::atomic<int> syncs{0};
    std::atomic<bool> syncedOnInterfaceThread{false};
    // Counts every sync and notes whether any ran on the thread that runs the test and its
    // windows.
    onFsync = [&](const std::string&) {
        if (std::this_thread::get_id() == interfaceThread)
            syncedOnInterfaceThread = true;
        ++syncs;
    };
    // Clears the hook when the test leaves scope, also when an ASSERT returns early, so no later
    // test calls into this one's locals.
    struct Unhook {
        ~Unhook() { onFsync = nullptr; }
    } unhook;
    save();
    ASSERT_TRUE(PumpUntil([&] { return syncs == 2; })) << "the file, then its folder";
    ASSERT_TRUE(disk.Cut());
    const std::string picture = ReadAll(path);
    EXPECT_EQ(picture.substr(0, 2), "BM");
    // The saved picture has the size of the plot widget Chart1.
    EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(picture)).size(), chart.findChild<QwtPlot*>("Chart1")->size());

    ASSERT_TRUE(disk.FailNextFsync());
    save();
    ASSERT_TRUE(PumpUntil([&] { return !boxes->Shown().empty(); }));
    // The failed sync is reported with the path and the error's text.
    EXPECT_EQ(boxes->Shown()[0].text, "Unable to save the chart to " + path + ": Input/output error.");
    // The box comes once the save has ended on its thread.
    EXPECT_FALSE(syncedOnInterfaceThread) << "a slow disk's sync holds up no window";
    ASSERT_TRUE(disk.Cut());
    // After the cut the file still holds the first picture byte for byte.
    EXPECT_EQ(ReadAll(path), picture);
}

// A picture still syncing when its window goes and the program ends: its
// failure is said at the end, with the file and the cause.
TEST_F(ChartWindow, ASaveFailingAsTheProgramEndsIsSaidAtItsEnd)
{
    PowerCutDisk disk;
    SKIP_WITHOUT_POWER_CUT_DISK(disk);
    const std::string path = disk.Path() + "/chart.bmp";
    TfrmRTChart& chart = NewChart();
    Second(0);
    // A slow failing sync keeps the save running while the chart is destroyed and the program
    // finishes.
    ASSERT_TRUE(disk.SlowFsync(100));
    ASSERT_TRUE(disk.FailNextFsync());
    SaveThroughDialog(chart, path);
    charts.clear();
    ProgramEnd::Finish();
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text, "Unable to save the chart to " + path + ": Input/output error.");
    // No file is left on the disk, not even a partial one.
    EXPECT_TRUE(QDir(QString::fromStdString(disk.Path())).isEmpty());
}

TEST_F(ChartWindow, PrintsToTheChosenPrinterOrSaysThereIsNone)
{
    QTemporaryDir folder;
    TfrmRTChart& chart = NewChart();
    Second(0);
    const struct {
        QString output;
        bool printed;
    } cases[] = {{folder.filePath("chart.pdf"), true}, {folder.filePath("missing/chart.pdf"), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        // Cleared per case so the box count belongs to this case alone.
        boxes->ClearShown();
        const QString output = c.output;
        WhenShown<QPrintDialog>([output](QPrintDialog* dialog) {
            EXPECT_EQ(dialog->objectName(), "PrintChartDialog");
            dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog->printer()->setOutputFileName(output);
            dialog->done(QDialog::Accepted);
        });
        chart.findChild<QToolButton*>("tbPrint")->click();
        QFile printed(c.output);
        if (c.printed) {
            ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
            EXPECT_EQ(printed.read(4), "%PDF");
            EXPECT_TRUE(boxes->Shown().empty());
        } else {
            EXPECT_FALSE(printed.exists());
            ASSERT_EQ(boxes->Shown().size(), 1u);
            EXPECT_EQ(boxes->Shown()[0].text, "A printer is not installed on your system.");
            EXPECT_EQ(boxes->Shown()[0].caption, "Error");
        }
    }
}

TEST_F(ChartWindow, EmbeddedChartTakesItsSetupFromTheOptionsButton)
{
    TfrmRTChart& chart = NewChart();
    // Embedding hides the toolbar and uses the small options button, which toggles the setup
    // dialog.
    chart.EmbedInStatusPanel(400, 300);
    EXPECT_FALSE(chart.findChild<QFrame*>("tbMain")->isVisibleTo(&chart));
    QToolButton* options = chart.findChild<QToolButton*>("sbOptions");
    EXPECT_TRUE(options->isVisibleTo(&chart));
    EXPECT_EQ(options->pos(), QPoint(5, 5));
    EXPECT_EQ(options->toolTip(), "Chart Options");
    EXPECT_EQ(chart.size(), QSize(400, 300)) << "a first size; the status panel's layout grows it";
    EXPECT_EQ(Plot(chart)->axisTitle(QwtPlot::xBottom).text(), "Time (seconds)") << "not applied yet";

    options->click();
    TfrmChartOptions* setup = Setup(chart);
    ASSERT_NE(setup, nullptr);
    EXPECT_FALSE(setup->findChild<QWidget*>("gbRightAxis")->isEnabled());
    setup->findChild<QLineEdit*>("txtXmax")->setText("5");
    setup->findChild<QRadioButton*>("rbMinutes")->setChecked(true);
    options->click();
    EXPECT_EQ(Setup(chart), nullptr) << "a second press closes the dialog";
    // The second press applies the dialog's changes as it closes it: minutes are now the time
    // unit.
    EXPECT_EQ(Plot(chart)->axisTitle(QwtPlot::xBottom).text(), "Time (minutes)") << "and applies it";
}

TEST_F(ChartWindow, ShowsBelowAndRightOfItsOwner)
{
    owner.move(100, 80);
    TfrmRTChart& chart = NewChart();
    chart.show();
    // Owner at (100, 80) puts the chart 10 pixels right and 25 down, at (110, 105).
    EXPECT_EQ(chart.pos(), QPoint(110, 105));
}

TEST_F(ChartWindow, ClosingLeavesTheDataNodeAndCloseButtonPauses)
{
    TfrmRTChart& chart = NewChart();
    chart.show();
    QPointer<TfrmRTChart> closed;
    QObject::connect(&chart, &TfrmRTChart::Closed, [&](TfrmRTChart* c) { closed = c; });
    chart.findChild<QPushButton*>("Button6")->click();
    EXPECT_EQ(closed, &chart);
    EXPECT_FALSE(chart.isVisible());
    // Closing left the chart paused, so this call resumes it and hides the paused label.
    chart.TogglePause();
    EXPECT_TRUE(chart.findChild<QLabel*>("lblPaused")->isHidden()) << "the close button paused it: this resumes";
    Second(0);
    // Even resumed, a closed chart adds no points.
    EXPECT_EQ(Points(chart, "Series1"), 0u) << "a closed chart follows no node";
}

} // namespace
