/*
 * The live two-line chart window. It plots two trace lines on a Qwt chart, follows completed Data
 * records of the live tree and redraws them cheaply. The constructor reads the saved options
 * through an unshown options dialog. ApplySettings then ties each side to its item's node and
 * listens on the Data node. Each record goes through OnDataRecord into the trace, and the shared
 * refresh later calls ShowRecords. ShowRecords either replots everything, or scrolls the canvas
 * and time axis by whole pixels and repaints only the changed columns. The fields timeMinimum,
 * timeMaximum, timeIncrement, valueScales and shownLines record what was last drawn, so the next
 * refresh can compare against them.
 */
#include "TfrmRTChart.h"

#include "ui_TfrmRTChart.h"

#include "ChartHost.h"
#include "ColorBox.h"
#include "FastLineCurve.h"
#include "LiveRefresh.h"
#include "DataItems.h"
#include "MessageService.h"
#include "ModalDialog.h"
#include "NodeInform.h"
#include "PanelState.h"
#include "TfrmChartOptions.h"
#include "ValueLabel.h"
#include "WholeFileAside.h"
#include "xmlError.h"
#include "xnode.h"
#include "xtree.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QFileDialog>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QShowEvent>
#include <QToolButton>

#include <qwt_interval.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_renderer.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_engine.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>
#include <qwt_series_data.h>
#include <qwt_text.h>

#include <algorithm>
#include <cmath>
#include <map>

// Only warnings about unreadable tree values go to this category.
Q_LOGGING_CATEGORY(lcCharts, "analyzerctl.charts")

namespace {

// A chart line's points as the curve reads them.
class SeriesData : public QwtSeriesData<QPointF> {
public:
    // Holds a reference to the trace's series, not a copy, so the curve sees every point the trace
    // adds without new data being set.
    explicit SeriesData(const ChartSeries& series) : series(series) {}
    size_t size() const override { return series.Count(); }
    QPointF sample(size_t i) const override { return QPointF(series.At(i).x, series.At(i).y); }
    // Walks every sample; AutoValueScales asks for it on each refresh.
    QRectF boundingRect() const override { return qwtBoundingRect(*this); }

private:
    const ChartSeries& series;
};

// The time axis: numbers, or in decimal time the labels of the points. The
// numbers' labels stay measured in the axis' font while the axis scrolls,
// where each new scale drops those the axis kept.
class TimeScaleDraw : public QwtScaleDraw {
public:
    TimeScaleDraw(const RealTimeTrace& trace, const QWidget* axis) : trace(trace), axis(axis) {}
    QwtText label(double value) const override
    {
        // Seconds and minutes label ticks with their number; only decimal time uses point labels.
        if (trace.AppliedUnits() != ChartDecimalTime)
            return NumberLabel(value);
        // Point labels come from the left line, or from the right one when the left has no points.
        const ChartSeries& series = trace.Left().Count() > 0 ? trace.Left() : trace.Right();
        const double position = std::round(value);
        // Only ticks on a whole, existing point index get a label: 2.5 rounds to 3, differs and
        // gets none; 10 with ten points is out of range and gets none.
        if (position != value || position < 0 || position >= double(series.Count()))
            return QwtText();
        return QwtText(QString::fromStdString(series.At(std::size_t(position)).label));
    }

private:
    // The cache is cleared whole when full, not trimmed: the 65th new value empties it and is then
    // stored alone.
    static constexpr std::size_t KeptNumbers = 64;

    QwtText NumberLabel(double value) const
    {
        auto found = numbers.find(value);
        if (found == numbers.end()) {
            if (numbers.size() >= KeptNumbers)
                numbers.clear();
            found = numbers.emplace(value, QwtScaleDraw::label(value)).first;
            // As the axis lays out its labels, so that it finds them measured.
            found->second.setRenderFlags(0);
            found->second.setLayoutAttribute(QwtText::MinimumLayout);
            found->second.textSize(axis->font());
        }
        return found->second;
    }

    const RealTimeTrace& trace;
    const QWidget* axis;
    // Mutable because label() is const yet fills the cache.
    mutable std::map<double, QwtText> numbers;
};

bool IsChartItem(const Item* item)
{
    // Any one of the three flags makes an item chartable.
    return (item->GetFlags() & (ItemInstrument | ItemPcSide | ItemChartOnly)) != 0;
}

// The curve reads points straight from the given series through SeriesData, so it must be given
// one of the trace's own lines.
QwtPlotCurve* NewSeries(QwtPlot* chart, const char* name, const ChartSeries& points, Qt::GlobalColor color, int axis)
{
    auto* series = new FastLineCurve(QString::fromLatin1(name));
    series->setPen(QColor(color), 2.0);
    series->setYAxis(axis);
    series->setData(new SeriesData(points));
    series->attach(chart);
    return series;
}

} // namespace

// One side of the chart: its axis, line, value panel and node.
struct TfrmRTChart::Side {
    // The QwtPlot axis id this side's line and title use.
    int axis;
    QwtPlotCurve* series;
    QFrame* panel;
    QLabel* nameLabel;
    // References to the chart's own fields, so ApplySide writes leftNode or rightNode and the
    // decimals in place.
    xnode*& node;
    int& decimals;
};

TfrmRTChart::TfrmRTChart(QWidget* owner, std::unique_ptr<ChartHost> chartHost, DataItems* catalogue)
    : QWidget(owner, Qt::Window),
      ui(std::make_unique<Ui::TfrmRTChart>()),
      host(std::move(chartHost)),
      catalogue(catalogue),
      tree(host->GetTree()),
      refresh(host->GetLiveRefresh())
{
    ui->setupUi(this);
    FixValueLabel(ui->lblLVal);
    FixValueLabel(ui->lblRVal);
    // Each completion of the Data node runs OnDataRecord.
    dataInform = std::make_unique<NodeInform>([this](QWidget*, xnode*) { OnDataRecord(); }, this);
    QwtPlot* chart = ui->Chart1;
    chart->setCanvasBackground(Qt::white);
    // Every refresh redraws the lines anyway: straight onto the window, not
    // through a pixmap of the canvas made anew each time.
    if (auto* canvas = qobject_cast<QwtPlotCanvas*>(chart->canvas()))
        canvas->setPaintAttribute(QwtPlotCanvas::BackingStore, false);
    // Enabled here; ApplySide disables it again when the right item is "None".
    chart->enableAxis(QwtPlot::yRight, true);
    Series1 = NewSeries(chart, "Series1", trace.Left(), Qt::red, QwtPlot::yLeft);
    Series2 = NewSeries(chart, "Series2", trace.Right(), Qt::blue, QwtPlot::yRight);
    // A child of the chart, hidden until EmbedInStatusPanel places and shows it.
    sbOptions = new QToolButton(chart);
    sbOptions->setObjectName("sbOptions");
    sbOptions->setToolTip("Chart Options");
    sbOptions->setText("...");
    sbOptions->hide();

    // The first chart item labelled "None" becomes the right default and the first labelled "CO2
    // (umol/mol)" the left one; where none matches, the default stays null.
    for (int index = 0; index < catalogue->Count(); ++index) {
        Item* item = catalogue->GetItem(index);
        if (!IsChartItem(item))
            continue;
        if (item->GetLabel() == "None" && !defaultRight)
            defaultRight = item;
        if (item->GetLabel() == "CO2 (umol/mol)" && !defaultLeft)
            defaultLeft = item;
    }
    // Starting values; the saved options read at the end of the constructor are copied over them.
    settings.left = {defaultLeft, 1000.0f, 0.0f, true, 0x0000FF};
    settings.right = {defaultRight, 1000.0f, 0.0f, false, 0xFF0000};

    connect(ui->tbSave, &QToolButton::clicked, this, &TfrmRTChart::tbSaveChart);
    connect(ui->tbPrint, &QToolButton::clicked, this, &TfrmRTChart::tbPrintChart);
    connect(ui->tbChartOptions, &QToolButton::clicked, this, &TfrmRTChart::tbChartOptionsClick);
    connect(ui->tbPauseAll, &QToolButton::clicked, this, [this] { host->ToggleChartsPaused(); });
    connect(sbOptions, &QToolButton::clicked, this, &TfrmRTChart::sbOptionsClick);
    connect(ui->Button6, &QPushButton::clicked, this, &TfrmRTChart::Button6Click);

    // Starts the trace at a 60 second span before the saved options are applied.
    Reset(60);
    // Never shown: it only loads chartoptions.ini into its controls so that ReadSettings can turn
    // them into settings.
    TfrmChartOptions saved(this, catalogue);
    LoadPanelState(&saved, "chartoptions.ini");
    saved.ReadSettings(settings);
    // Also starts following the Data node.
    ApplySettings();
}

TfrmRTChart::~TfrmRTChart()
{
    // Drops this chart from the shared refresh, whose pending Show call holds this.
    refresh->Forget(this);
}

void TfrmRTChart::Reset(int span)
{
    int first = 0;
    try {
        // The current record number becomes the trace's first; when unreadable, the trace starts
        // at 0.
        first = tree->Query("(KV4410(Data(Ndx)")->GetInt();
    } catch (const xmlError& error) {
        qCWarning(lcCharts) << "record number unreadable:" << error.what();
    }
    trace.Reset(span, first);
    // A new scale draw: the old one keeps the labels of the points cleared.
    QwtPlot* chart = ui->Chart1;
    chart->setAxisScaleDraw(QwtPlot::xBottom, new TimeScaleDraw(trace, chart->axisWidget(QwtPlot::xBottom)));
    // ScrollTimeAxis only ever raises the minimum border distance, so a reset starts it again from
    // nothing.
    chart->axisWidget(QwtPlot::xBottom)->setMinBorderDist(0, 0);
    chart->setAxisTitle(QwtPlot::xBottom, "Time (seconds)");
    // desiredIncrement only grows while scrolling; each reset brings it back to one.
    desiredIncrement = 1.0;
    ReplotWithAxes(AutoValueScales());
    // A reset also drops any open setup dialog.
    DiscardSetup();
}

void TfrmRTChart::ApplySettings()
{
    Side left{QwtPlot::yLeft, Series1, ui->lmdPan1, ui->lblLValLabel, leftNode, leftDecimals};
    Side right{QwtPlot::yRight, Series2, ui->lmdPan2, ui->lblRValLabel, rightNode, rightDecimals};
    ApplySide(settings.left, left);
    ApplySide(settings.right, right);
    // A new span or new units restart the trace at the new span, before the new time is applied.
    if (trace.TimeChanged(settings.span, settings.units))
        Reset(settings.span);
    const char* title = settings.units == ChartSeconds  ? "Time (seconds)"
                        : settings.units == ChartMinutes ? "Time (minutes)"
                                                         : "Decimal Time";
    ui->Chart1->setAxisTitle(QwtPlot::xBottom, title);
    trace.ApplyTime(settings.span, settings.units);
    desiredIncrement = 1.0;
    ReplotWithAxes(AutoValueScales());
    // Listens only once: dataNode is cleared only by LeaveDataNode, so later applies add no second
    // listener.
    if (!dataNode) {
        dataNode = tree->Query("(KV4410(Data)");
        dataNode->AddCompletionListener(dataInform.get());
    }
}

void TfrmRTChart::ApplySide(const ChartAxisSettings& axis, Side& side)
{
    QwtPlot* chart = ui->Chart1;
    // A "None" side hides its axis and value panel and clears its node, so OnDataRecord passes it
    // as absent.
    if (IsNoneItem(axis.item)) {
        chart->enableAxis(side.axis, false);
        side.panel->hide();
        side.node = nullptr;
        return;
    }
    // A different item restarts the trace at 60 seconds, so no line mixes two items' values.
    if (axis.item->GetNode() != side.node)
        Reset(60);
    side.node = axis.item->GetNode();
    side.decimals = axis.item->GetDecimals();
    const QString label = QString::fromWCharArray(axis.item->GetWideLabel());
    const QColor color = ColorBox::ToQColor(axis.color);
    chart->enableAxis(side.axis, true);
    QwtText title(label);
    title.setColor(color);
    chart->setAxisTitle(side.axis, title);
    side.nameLabel->setText(label);
    if (axis.autoScale)
        chart->setAxisAutoScale(side.axis, true);
    else
        chart->setAxisScale(side.axis, axis.minimum, axis.maximum);
    side.series->setPen(color, 2.0);
    // Brings the scale draw up to the new scale before its extent is measured.
    chart->updateAxes();
    QwtScaleDraw* labels = chart->axisScaleDraw(side.axis);
    // Measures the labels' natural extent and pins the axis to it plus 30 pixels, so it keeps its
    // width as values change: labels 40 pixels wide give a minimum of 70.
    labels->setMinimumExtent(0);
    labels->setMinimumExtent(labels->extent(chart->axisWidget(side.axis)->font()) + 30);
    side.panel->show();
}

double TfrmRTChart::AxisStep(double minimum, double maximum) const
{
    // An empty, inverted or NaN range has no step.
    if (!(maximum > minimum))
        return 0.0;
    double low = minimum;
    double high = maximum;
    double step = 0.0;
    // The step Qwt's linear engine chooses for the range: 0 to 60 with at most eight major ticks
    // gives 10.
    QwtLinearScaleEngine().autoScale(ui->Chart1->axisMaxMajor(QwtPlot::xBottom), low, high, step);
    return step;
}

void TfrmRTChart::UpdateTimeAxis(double minimum, double maximum)
{
    timeMinimum = minimum;
    timeMaximum = maximum;
    timeIncrement = desiredIncrement;
    // The next ScrollTimeAxis measures the axis' room again after this layout.
    timeAxisRoom.reset();
    // The step is at least desiredIncrement: with 1 asked for and 10 found, 10; with 20 asked for,
    // 20.
    ui->Chart1->setAxisScale(QwtPlot::xBottom, timeMinimum, timeMaximum,
                             std::max(desiredIncrement, AxisStep(timeMinimum, timeMaximum)));
}

std::array<QwtScaleDiv, 2> TfrmRTChart::AutoValueScales() const
{
    const QwtPlot* chart = ui->Chart1;
    std::array<QwtInterval, 2> ranges;
    for (const QwtPlotCurve* series : {Series1, Series2}) {
        // Hidden lines and lines on fixed axes add no range.
        if (!series->isVisible() || !chart->axisAutoScale(series->yAxis()))
            continue;
        const QRectF bounds = series->boundingRect();
        // Qwt's bounds of a line without points have negative height, so such a line is skipped.
        if (bounds.height() >= 0.0)
            ranges[series->yAxis() == QwtPlot::yLeft ? 0 : 1] |= QwtInterval(bounds.top(), bounds.bottom());
    }
    // As the chart scales the axes from them.
    std::array<QwtScaleDiv, 2> scales;
    const int axes[] = {QwtPlot::yLeft, QwtPlot::yRight};
    for (std::size_t i = 0; i < scales.size(); ++i) {
        // An axis with no range keeps a default scale division, which ShowRecords compares like
        // any other.
        if (!ranges[i].isValid())
            continue;
        const QwtScaleEngine* engine = chart->axisScaleEngine(axes[i]);
        double low = ranges[i].minValue();
        double high = ranges[i].maxValue();
        double step = 0.0;
        engine->autoScale(chart->axisMaxMajor(axes[i]), low, high, step);
        // Divided as the chart divides an autoscaled axis, so comparing with valueScales tells
        // whether a replot would move a value axis.
        scales[i] = engine->divideScale(low, high, chart->axisMaxMajor(axes[i]), chart->axisMaxMinor(axes[i]), step);
    }
    return scales;
}

void TfrmRTChart::ReplotWithAxes(const std::array<QwtScaleDiv, 2>& scales)
{
    ReplotWithAxes(scales, trace.AxisMinimum(), trace.AxisMaximum());
}

void TfrmRTChart::ReplotWithAxes(const std::array<QwtScaleDiv, 2>& scales, double minimum, double maximum)
{
    UpdateTimeAxis(minimum, maximum);
    valueScales = scales;
    ui->Chart1->replot();
    // ChangedColumns measures from this full draw.
    NoteShownLines();
}

void TfrmRTChart::NoteShownLines()
{
    for (std::size_t i = 0; i < shownLines.size(); ++i) {
        const ChartSeries& line = i == 0 ? trace.Left() : trace.Right();
        // The first point's x lets ChangedColumns reach the columns of points dropped later.
        shownLines[i] = {line.Count(), line.Added(), line.Count() > 0 ? line.At(0).x : 0.0};
    }
}

// From the points each line was given and now holds since NoteShownLines. For example, with 100
// shown and 100 given, then 100 held of 103 given: three are new, three were dropped, the columns
// from point 96 to 99 are redrawn, and so are those from the old first x to the new one.
std::optional<QRegion> TfrmRTChart::ChangedColumns() const
{
    const QwtScaleMap map = ui->Chart1->canvasMap(QwtPlot::xBottom);
    const int bottom = ui->Chart1->canvas()->height() - 1;
    // The columns from one x to another, a pen's width beyond both for its
    // caps and a pixel for rounding.
    const auto columns = [&](double from, double to, qreal width) {
        const auto [left, right] = std::minmax({map.transform(from), map.transform(to)});
        const int margin = int(std::ceil(std::max(width, qreal(1.0)))) + 1;
        return QRect(QPoint(int(std::floor(left)) - margin, 0), QPoint(int(std::ceil(right)) + margin, bottom));
    };
    QRegion changed;
    for (std::size_t i = 0; i < shownLines.size(); ++i) {
        const ChartSeries& line = i == 0 ? trace.Left() : trace.Right();
        const QwtPlotCurve* series = i == 0 ? Series1 : Series2;
        const ShownLine& shown = shownLines[i];
        // Fewer points given than noted means the trace was reset, so the whole canvas is redrawn.
        if (line.Added() < shown.added)
            return std::nullopt;
        const std::size_t added = line.Added() - shown.added;
        const std::size_t dropped = line.Added() - line.Count() - (shown.added - shown.count);
        // Every shown point is gone, so nothing of the old image can stay.
        if (shown.count > 0 && dropped >= shown.count)
            return std::nullopt;
        // Hidden or empty lines were still checked for a reset above, but add no columns.
        if (!series->isVisible() || line.Count() == 0)
            continue;
        const qreal width = series->pen().widthF();
        if (added > 0) {
            // From the last point shown: the segment to the first new one starts there.
            const std::size_t first = line.Count() > added ? line.Count() - added - 1 : 0;
            double low = line.At(first).x;
            double high = low;
            // Takes the smallest and largest x of the new points rather than assuming they rise.
            for (std::size_t point = first + 1; point < line.Count(); ++point) {
                low = std::min(low, line.At(point).x);
                high = std::max(high, line.At(point).x);
            }
            changed += columns(low, high, width);
        }
        // To the first point kept: the segment from the last one dropped ends there.
        if (dropped > 0)
            changed += columns(shown.firstX, line.At(0).x, width);
    }
    return changed;
}

std::optional<int> TfrmRTChart::ScrollPixels() const
{
    const double span = trace.AxisMaximum() - trace.AxisMinimum();
    // Only an unchanged span can scroll; a relative difference above 1e-9 counts as changed.
    if (!(span > 0.0) || std::abs(span - (timeMaximum - timeMinimum)) > span * 1e-9)
        return std::nullopt;
    const QwtScaleMap map = ui->Chart1->canvasMap(QwtPlot::xBottom);
    // Rounds to whole pixels: a span of 60 over 600 pixels is 10 per unit, so moving 1.04 gives 10
    // pixels.
    return int(std::lround((trace.AxisMinimum() - timeMinimum) * (map.pDist() / map.sDist())));
}

void TfrmRTChart::OnDataRecord()
{
    int index = 0;
    try {
        // A record without a readable index is skipped whole and adds no point.
        index = dataNode->FindChild("Ndx")->GetInt();
    } catch (const xmlError& error) {
        qCWarning(lcCharts) << "record skipped:" << error.what();
        return;
    }
    const auto sideOf = [](const xnode* node, int decimals) {
        // A side without a node goes in as absent with an empty value.
        return RealTimeTrace::Side{node != nullptr, node ? node->GetValue() : std::string(), decimals};
    };
    // The Time child is optional; without it the trace gets an empty time.
    const xnode* time = dataNode->FindChild("Time");
    const RealTimeTrace::Shown shown = trace.AddRecord(index, sideOf(leftNode, leftDecimals),
                                                       sideOf(rightNode, rightDecimals),
                                                       time ? time->GetValue() : std::string());
    // A record the trace doesn't draw leaves the values and the plot as they are.
    if (!shown.drawn)
        return;
    if (shown.scrolled)
        desiredIncrement = std::max(desiredIncrement, AxisStep(trace.AxisMinimum(), trace.AxisMaximum()));
    leftText = QString::fromStdString(shown.left);
    rightText = QString::fromStdString(shown.right);
    // Drawing goes through the shared refresh; records arriving before it runs are drawn together.
    refresh->Show(this, [this] { ShowRecords(); });
}

void TfrmRTChart::ShowRecords()
{
    ui->lblLVal->setText(leftText);
    ui->lblRVal->setText(rightText);
    const std::array<QwtScaleDiv, 2> scales = AutoValueScales();
    // A time axis that scales itself, or value scales that moved, need the whole layout.
    if (ui->Chart1->axisAutoScale(QwtPlot::xBottom) || scales != valueScales) {
        ReplotWithAxes(scales);
        return;
    }
    // With the value axes where they were, the time axis of a chart on
    // screen moves by whole canvas pixels, within half a pixel of the
    // trace's range: what the canvas shows moves with it, and only the
    // columns of the lines' new and dropped ends are drawn again.
    QWidget* canvas = ui->Chart1->canvas();
    const std::optional<int> shift = ScrollPixels();
    if (!shift) {
        ReplotWithAxes(scales);
        return;
    }
    // A hidden canvas doesn't scroll: its time axis jumps straight to the trace's range.
    const int pixels = canvas->isVisible() ? *shift : 0;
    const double span = trace.AxisMaximum() - trace.AxisMinimum();
    double minimum = canvas->isVisible() ? timeMinimum : trace.AxisMinimum();
    if (pixels != 0)
        minimum += pixels * span / ui->Chart1->canvasMap(QwtPlot::xBottom).pDist();
    // Nothing moved and the step is unchanged, so only the lines' new and dropped columns are
    // drawn.
    if (minimum != timeMinimum || desiredIncrement != timeIncrement) {
        if (!ScrollTimeAxis(minimum, minimum + span)) {
            ReplotWithAxes(scales, minimum, minimum + span);
            return;
        }
        if (pixels != 0)
            canvas->scroll(-pixels, 0, canvas->contentsRect());
    }
    const std::optional<QRegion> changed = ChangedColumns();
    if (changed)
        canvas->update(*changed & canvas->contentsRect());
    else
        canvas->update();
    NoteShownLines();
}

bool TfrmRTChart::ScrollTimeAxis(double minimum, double maximum)
{
    QwtPlot* chart = ui->Chart1;
    QwtScaleWidget* axis = chart->axisWidget(QwtPlot::xBottom);
    QwtScaleDraw* labels = axis->scaleDraw();
    // What the chart's layout takes from the axis: its height and how far
    // its end labels reach beyond its ends.
    const auto room = [&] {
        int start = 0;
        int end = 0;
        axis->getBorderDistHint(start, end);
        return std::array<int, 3>{start, end, int(std::ceil(labels->extent(axis->font())))};
    };
    // Every scroll leaves the room as it was laid out; a new size lays out anew.
    if (!timeAxisRoom || timeAxisRoom->first != axis->size())
        timeAxisRoom = std::make_pair(axis->size(), room());
    // Kept to restore the axis if the scroll turns out to need a layout.
    const QwtScaleDiv shown = labels->scaleDiv();
    const QwtScaleDiv scrolled = chart->axisScaleEngine(QwtPlot::xBottom)
                                     ->divideScale(minimum, maximum, chart->axisMaxMajor(QwtPlot::xBottom),
                                                   chart->axisMaxMinor(QwtPlot::xBottom),
                                                   std::max(desiredIncrement, AxisStep(minimum, maximum)));
    labels->setScaleDiv(scrolled);
    // Labels passing the axis' ends keep the room the widest of them took,
    // so that the canvas keeps its width while the axis scrolls.
    int start = 0;
    int end = 0;
    labels->getBorderDistHint(axis->font(), start, end);
    int kept[2] = {0, 0};
    axis->getMinBorderDist(kept[0], kept[1]);
    // Each side keeps the larger of its new hint and what it already had.
    axis->setMinBorderDist(std::max(start, kept[0]), std::max(end, kept[1]));
    // A change in height or label reach would need a layout, so the old division goes back and the
    // caller replots.
    if (room() != timeAxisRoom->second) {
        labels->setScaleDiv(shown);
        return false;
    }
    // The axis now shows the scale the chart keeps: replotting finds
    // nothing to lay out.
    chart->setAxisScaleDiv(QwtPlot::xBottom, scrolled);
    timeMinimum = minimum;
    timeMaximum = maximum;
    timeIncrement = desiredIncrement;
    // Only the axis widget is repainted, not the whole chart.
    axis->update();
    return true;
}

void TfrmRTChart::TogglePause()
{
    trace.SetPaused(!trace.IsPaused());
    // The paused label follows the trace's state.
    ui->lblPaused->setVisible(trace.IsPaused());
}

void TfrmRTChart::Button6Click()
{
    // Pausing first stops new points before closing leaves the Data node.
    trace.SetPaused(true);
    close();
}

// ---- Setup ------------------------------------------------------------------

TfrmChartOptions* TfrmRTChart::NewSetup()
{
    // The dialog's Closed drives OnSetupClosed; setup, a QPointer, becomes null if the dialog is
    // deleted.
    setup = new TfrmChartOptions(this, catalogue);
    connect(setup, &TfrmChartOptions::Closed, this, &TfrmRTChart::OnSetupClosed);
    return setup;
}

void TfrmRTChart::OpenSetup()
{
    TfrmChartOptions* dialog = NewSetup();
    show();
    // Mode 0 loads chartoptions.ini and reads it into settings at once, before the dialog shows.
    dialog->ShowFor(settings, 0, true);
}

void TfrmRTChart::tbChartOptionsClick()
{
    // Only one setup dialog at a time; a second press does nothing.
    if (setup)
        return;
    NewSetup()->ShowFor(settings, -1, true);
}

void TfrmRTChart::sbOptionsClick()
{
    // In the status panel the button toggles: a second press closes the dialog, and DiscardSetup
    // drops it if closing has not done so already.
    if (setup) {
        setup->close();
        DiscardSetup();
        return;
    }
    // The right axis' group is unusable here, since the embedded chart hides its right line.
    NewSetup()->ShowFor(settings, -1, false);
}

void TfrmRTChart::OnSetupClosed()
{
    // Ignores a Closed arriving after the dialog was discarded.
    if (!setup)
        return;
    // Cancel leaves settings as they were.
    if (!setup->IsCancelled()) {
        setup->ReadSettings(settings);
        ApplySettings();
    }
    DiscardSetup();
}

void TfrmRTChart::DiscardSetup()
{
    if (!setup)
        return;
    TfrmChartOptions* dialog = setup;
    setup = nullptr;
    // Disconnects first, so no later Closed from this dialog reaches OnSetupClosed.
    disconnect(dialog, nullptr, this, nullptr);
    dialog->hide();
    // Deleted later because this also runs from OnSetupClosed, inside the dialog's own signal.
    dialog->deleteLater();
}

// ---- Window -----------------------------------------------------------------

void TfrmRTChart::EmbedInStatusPanel(int width, int height)
{
    ui->tbMain->hide();
    layout()->setContentsMargins(0, 0, 0, 0);
    setMinimumSize(0, 0);
    resize(width, height);
    // A hidden right line is skipped by AutoValueScales and ChangedColumns.
    Series2->setVisible(false);
    sbOptions->move(5, 5);
    sbOptions->show();
    sbOptions->raise();
    // Only settings change here; ApplySettings applies them the next time it runs, as when setup
    // closes.
    settings.left = {defaultLeft, 3000.0f, 0.0f, false, 0xFF0000};
    settings.right = {defaultRight, 0.0f, 0.0f, false, 0x000000};
    settings.span = 5;
    settings.units = ChartMinutes;
}

void TfrmRTChart::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Showing from the window system, such as restoring, keeps the chart where it is.
    if (!event->spontaneous())
        FormShow();
}

void TfrmRTChart::FormShow()
{
    QWidget* owner = parentWidget();
    // Placed just off its owner only when both are top-level windows.
    if (isWindow() && owner && owner->isWindow())
        move(owner->pos() + QPoint(10, 25));
}

void TfrmRTChart::closeEvent(QCloseEvent* event)
{
    // The setup dialog goes, then the node listener, before Closed tells the owner.
    DiscardSetup();
    LeaveDataNode();
    event->accept();
    emit Closed(this);
}

void TfrmRTChart::LeaveDataNode()
{
    // After this no further Data record reaches OnDataRecord.
    if (dataNode)
        dataNode->RemoveCompletionListener(dataInform.get());
    dataNode = nullptr;
    leftNode = nullptr;
    rightNode = nullptr;
}

// ---- Save and print -----------------------------------------------------------

void TfrmRTChart::tbSaveChart()
{
    const QString path = RunFileDialog(this, QString(), QString(), "Bitmaps (*.bmp)", [](QFileDialog& dialog) {
        dialog.setObjectName("SaveChartDialog");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
    });
    if (!path.isEmpty())
        SaveChartTo(BitmapFileName(path.toStdString()));
}

void TfrmRTChart::SaveChartTo(const std::string& fileName)
{
    QImage image(ui->Chart1->size(), QImage::Format_RGB32);
    // Filled white so areas the renderer leaves unpainted aren't undefined.
    image.fill(Qt::white);
    QwtPlotRenderer().renderTo(ui->Chart1, image);
    // Encoded in memory first, so the file is written whole in one save.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "BMP")) {
        MessageService::Show("Unable to save the chart to " + fileName + ".", "Error", MsgButtons::Ok, MsgIcon::Error);
        return;
    }
    SaveWholeFileAside(fileName, bytes.toStdString(), [fileName](const WholeFile::Outcome& outcome) {
        // The save reports failure later, with its own text when the folder wasn't synced.
        if (!outcome.Saved())
            MessageService::Show(outcome.folderNotSynced
                                     ? WholeFile::FolderNotSyncedText(fileName, outcome)
                                     : "Unable to save the chart to " + fileName + ": " + outcome.error + ".",
                                 "Error", MsgButtons::Ok, MsgIcon::Error);
    });
}

void TfrmRTChart::tbPrintChart()
{
    const auto noPrinter = [] {
        MessageService::Show("A printer is not installed on your system.", "Error", MsgButtons::Ok, MsgIcon::Error);
    };
    QPrinter printer(QPrinter::HighResolution);
    // An invalid printer is taken as none installed.
    if (!printer.isValid()) {
        noPrinter();
        return;
    }
    auto* dialog = new QPrintDialog(&printer, this);
    dialog->setObjectName("PrintChartDialog");
    bool accepted = false;
    // Prints nothing when the dialog doesn't run or isn't accepted.
    if (!RunModal(dialog, [&accepted](int result) { accepted = result == QDialog::Accepted; }) || !accepted)
        return;
    QPainter painter;
    if (!painter.begin(&printer)) {
        noPrinter();
        return;
    }
    // The chart is scaled to fill the whole printable page in device pixels.
    const QRectF page(QPointF(0, 0), printer.pageRect(QPrinter::DevicePixel).size());
    QwtPlotRenderer().render(ui->Chart1, &painter, page);
}
