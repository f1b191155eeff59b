/*
 * Builds the plot window around a QwtPlot. The constructor makes the widgets, a time axis in the
 * key's timezone and a zoomer, then AddCurves adds the key's line plus hidden max and min series.
 * records and curves share their keys (key, key-max, key-min), one CurveData for each
 * QwtPlotCurve. A view change that goes through the zoomer's zoomed signal reaches OnZoomed, which
 * refetches every record for the new time range and replots. The auto-scale and Ymin Ymax controls
 * only work out a rectangle and zoom to it. Dropped text adds another variable's curves on the
 * left or right axis.
 */
#include "PlotDialog.h"

#include <QColor>
#include <QDoubleValidator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_renderer.h>
#include <qwt_text.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "PlotIcons.h"
#include "PlotZoomer.h"
#include "QDataSet.h"
#include "TimeScaleDraw.h"
#include "TimeScaleEngine.h"

namespace {

constexpr double Largest = std::numeric_limits<double>::max();
constexpr double MostNegative = std::numeric_limits<double>::lowest();

// The zone of the key's data; "Unknown" (UTC) when its file can no longer be
// read.
Timezone LoadZone(QDataSet* dataSet, const std::string& key, std::string& zoneName)
{
    // The name is read through the data set's Read access; a name the Timezone constructor rejects
    // falls back to Unknown.
    dataSet->Read([&](const DataSet& shared) { zoneName = shared.GetTimezoneName(key); });
    try {
        return Timezone(zoneName);
    } catch (const Timezone::Error&) {
        zoneName = "Unknown";
        return Timezone(zoneName);
    }
}

// Text from data headers and drops is never read as markup.
QwtText PlainTitle(const QString& text, const QColor& colour)
{
    QwtText title(text, QwtText::PlainText);
    title.setColor(colour);
    return title;
}

// An empty vertical extent widened as Qwt widens an empty scale.
void WidenEmpty(double& y0, double& y1)
{
    if (y0 != y1)
        return;
    // Example: y0 = y1 = 4 gives delta 2 and 2..6; y0 = y1 = 0 gives -0.5..0.5; fabs keeps delta
    // positive for -4, giving -6..-2.
    const double delta = y0 == 0.0 ? 0.5 : std::fabs(0.5 * y0);
    y0 -= delta;
    y1 += delta;
}

QRectF Extent(double x0, double x1, double y0, double y1)
{
    // Takes corners rather than a width and height, so callers can pass a min and max straight
    // through.
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

const std::vector<QColor>& PlotDialog::curveColours()
{
    // Curves take these colours in turn, by the number of records, and wrap after ten.
    static const std::vector<QColor> colours = {
        Qt::red,     Qt::blue,      Qt::magenta,  Qt::darkYellow, Qt::black,
        Qt::darkRed, Qt::darkGreen, Qt::darkBlue, Qt::darkCyan,   Qt::darkMagenta,
    };
    return colours;
}

// Static and replaceable, so a test can answer the modal dialog without running exec.
std::function<int(QPrintDialog&)> PlotDialog::runPrintDialog = [](QPrintDialog& dialog) { return dialog.exec(); };

PlotDialog::PlotDialog(QWidget* parent, QDataSet* dataSet, const std::string& key)
    : QDialog(parent), dataSet(dataSet), plot(new QwtPlot(this)), grid(new QwtPlotGrid)
{
    std::string zoneName;
    const Timezone zone = LoadZone(dataSet, key, zoneName);
    // Both are handed to the plot's bottom axis below, and the plot takes ownership of them.
    timeScaleDraw = new TimeScaleDraw(zone);
    timeScaleEngine = new TimeScaleEngine(zone);

    // The zoomer shares the axis's TimeScaleDraw, so tracker text and axis labels use the same
    // zone.
    zoomer = new PlotZoomer(plot->canvas(), timeScaleDraw);
    previousZoomButton =
        MakeToolButton("previousZoomButton", PlotIcon::ZoomPrevious, tr("Go to previous zoom level"));
    nextZoomButton = MakeToolButton("nextZoomButton", PlotIcon::ZoomNext, tr("Go to next zoom level"));
    autoScaleFullButton =
        MakeToolButton("autoScaleFullButton", PlotIcon::AutoScaleFull, tr("Auto scale to view entire data set"));
    autoScaleHorizontalButton =
        MakeToolButton("autoScaleHorizontalButton", PlotIcon::AutoScaleHorizontal, tr("Auto scale horizontally"));
    autoScaleVerticalButton =
        MakeToolButton("autoScaleVerticalButton", PlotIcon::AutoScaleVertical, tr("Auto scale vertically"));
    yMinMaxButton = new QPushButton(tr("Ymin Ymax"), this);
    yMinEdit = new QLineEdit(this);
    yMaxEdit = new QLineEdit(this);
    closeButton = new QPushButton(tr("Close"), this);
    printButton = new QPushButton(tr("Print..."), this);
    legend = new QwtLegend(this);
    plot->setObjectName("plot");
    yMinMaxButton->setObjectName("yMinMaxButton");
    yMinEdit->setObjectName("yMinEdit");
    yMaxEdit->setObjectName("yMaxEdit");
    closeButton->setObjectName("closeButton");
    printButton->setObjectName("printButton");

    // Closing deletes the dialog, and with it the records, the curves' series and the printer.
    setAttribute(Qt::WA_DeleteOnClose);
    setAcceptDrops(true);
    setMinimumSize(150, 150);
    resize(700, 350);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(plot);
    setWindowTitle(tr("File Viewer"));

    grid->enableXMin(true);
    grid->enableYMin(false);
    grid->setMajorPen(Qt::black, 0, Qt::DotLine);
    grid->setMinorPen(Qt::gray, 0, Qt::DotLine);
    grid->attach(plot);

    legend->setDefaultItemMode(QwtLegendData::Checkable);
    plot->insertLegend(legend, QwtPlot::TopLegend);

    plot->setAxisScaleDraw(QwtPlot::xBottom, timeScaleDraw);
    plot->setAxisScaleEngine(QwtPlot::xBottom, timeScaleEngine);
    plot->setCanvasBackground(Qt::white);
    QString axisTitle = tr("Time");
    // An unusable zone leaves the zone name out of the axis title.
    if (zoneName != "Unknown")
        axisTitle += " (" + QString::fromStdString(zoneName) + ")";
    plot->setAxisTitle(QwtPlot::xBottom, QwtText(axisTitle, QwtText::PlainText));

    auto* buttons = new QHBoxLayout;
    for (QWidget* widget : std::initializer_list<QWidget*>{previousZoomButton, nextZoomButton, autoScaleFullButton,
                                                          autoScaleHorizontalButton, autoScaleVerticalButton,
                                                          yMinMaxButton, yMinEdit, yMaxEdit})
        buttons->addWidget(widget);
    buttons->addStretch(1);
    buttons->addWidget(printButton);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);
    // C syntax whatever the user's locale, as the fields are read.
    for (QLineEdit* edit : {yMinEdit, yMaxEdit}) {
        auto* validator = new QDoubleValidator(this);
        validator->setLocale(QLocale::c());
        edit->setValidator(validator);
    }

    // AddCurves already sets the zoom base and auto-scales vertically; InitZoomBase runs again to
    // set the base from the finished curves before any signal is connected.
    AddCurves(key, false);
    InitZoomBase();

    // These connections come after the initial zooms, so those zooms did not run OnZoomed's
    // refetch and button updates.
    connect(zoomer, &QwtPlotZoomer::zoomed, this, &PlotDialog::OnZoomed);
    connect(previousZoomButton, &QToolButton::clicked, this, &PlotDialog::OnZoomLeft);
    connect(nextZoomButton, &QToolButton::clicked, this, &PlotDialog::OnZoomRight);
    connect(autoScaleFullButton, &QToolButton::clicked, this, &PlotDialog::OnAutoScaleFull);
    connect(autoScaleVerticalButton, &QToolButton::clicked, this, &PlotDialog::OnAutoScaleVertical);
    connect(autoScaleHorizontalButton, &QToolButton::clicked, this, &PlotDialog::OnAutoScaleHorizontal);
    connect(closeButton, &QPushButton::clicked, this, &PlotDialog::close);
    connect(printButton, &QPushButton::clicked, this, &PlotDialog::OnPrintClicked);
    connect(legend, &QwtLegend::checked, this, &PlotDialog::OnLegendChecked);
    connect(yMinMaxButton, &QPushButton::clicked, this, &PlotDialog::OnYMinMaxApplyClicked);
    connect(yMinEdit, &QLineEdit::editingFinished, this, &PlotDialog::OnYMinMaxEditChanged);
    connect(yMaxEdit, &QLineEdit::editingFinished, this, &PlotDialog::OnYMinMaxEditChanged);

    plot->setFocus();
    plot->replot();
}

// printer, a member, is destroyed after this body but before QObject deletes the children, so the
// child print dialog is deleted here first.
PlotDialog::~PlotDialog()
{
    // The print dialog refers to the printer.
    delete printDialog;
}

QToolButton* PlotDialog::MakeToolButton(const char* name, PlotIcon icon, const QString& toolTip)
{
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setIcon(MakePlotIcon(icon));
    button->setIconSize(QSize(22, 22));
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    // Buttons start disabled; SetZoomButtons enables them once the zoomer has levels to move
    // between.
    button->setEnabled(false);
    return button;
}

void PlotDialog::AddCurves(const std::string& key, bool rightAxis)
{
    // The colour is chosen before this key's three records are added. Example: the first key gets
    // index 0 (red), the second 3 (darkYellow), the third 6 (darkGreen).
    const QColor colour = curveColours()[records.size() % curveColours().size()];
    // An empty statistic is the plain series; the max and min entries follow as key-max and
    // key-min, titled MAX and MIN and hidden.
    records[key] = std::make_unique<CurveData>(dataSet, key, std::string());
    AddCurve(key, QString::fromStdString(key), QPen(colour, 1, Qt::SolidLine), rightAxis, true);
    const QPen dashed(colour, 1.0, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin);
    for (const char* statistic : {"max", "min"}) {
        const std::string entry = key + "-" + statistic;
        records[entry] = std::make_unique<CurveData>(dataSet, key, statistic);
        AddCurve(entry, QString(statistic).toUpper(), dashed, rightAxis, false);
    }
    plot->replot();
    // The zoom base is reset for the new records, then the visible curves set the vertical scale.
    InitZoomBase();
    OnAutoScaleVertical();
}

void PlotDialog::AddCurve(const std::string& entry, const QString& title, const QPen& pen, bool rightAxis,
                          bool visible)
{
    auto* curve = new QwtPlotCurve;
    curve->setTitle(PlainTitle(title, pen.color()));
    curve->attach(plot);
    curve->setStyle(QwtPlotCurve::Lines);
    curve->setPaintAttribute(QwtPlotCurve::FilterPoints, true);
    curve->setPen(pen);
    if (rightAxis) {
        curve->setYAxis(QwtPlot::yRight);
        plot->enableAxis(QwtPlot::yRight);
    }
    // records[entry] must already exist: operator[] would otherwise insert a null pointer for the
    // series to read through. The series keeps a raw pointer into records.
    curve->setData(new CurveSeries(records[entry].get()));
    plot->updateLegend(curve);
    curve->setVisible(visible);
    // This must follow updateLegend, which creates the label widget that SetLegendChecked looks
    // up.
    SetLegendChecked(curve, visible);
    curves[entry] = curve;
}

void PlotDialog::SetLegendChecked(QwtPlotCurve* curve, bool on)
{
    // When the legend has no label for the curve, the cast yields null and nothing changes.
    if (auto* label = qobject_cast<QwtLegendLabel*>(legend->legendWidget(plot->itemToInfo(curve))))
        label->setChecked(on);
}

bool PlotDialog::IsPlotted(const std::string& key) const
{
    // A key counts as plotted if any of its three entries exists.
    return records.count(key) || records.count(key + "-max") || records.count(key + "-min");
}

void PlotDialog::ValueExtent(double& y0, double& y1) const
{
    y0 = Largest;
    y1 = MostNegative;
    // Records without values are skipped; if none has values, y0 stays above y1 and the extent
    // becomes 0..1.
    for (const auto& [entry, record] : records) {
        if (!record->HasValues())
            continue;
        y0 = std::min(y0, record->valueMin);
        y1 = std::max(y1, record->valueMax);
    }
    if (y0 > y1) {
        y0 = 0.0;
        y1 = 1.0;
    }
    WidenEmpty(y0, y1);
}

void PlotDialog::InitZoomBase()
{
    // The base spans the union of every record's fetched time range, visible or hidden.
    double x0 = Largest;
    double x1 = MostNegative;
    for (const auto& [entry, record] : records) {
        x0 = std::min(x0, record->fetchT0);
        x1 = std::max(x1, record->fetchT1);
    }
    double y0 = 0.0;
    double y1 = 0.0;
    ValueExtent(y0, y1);
    zoomer->setZoomBase(Extent(x0, x1, y0, y1));
    zoomer->setTrackerMode(QwtPicker::AlwaysOn);
    // The fields show the base's value range unless the user has edited them.
    SetYMinMaxText(y0, y1);
}

void PlotDialog::ExtendZoomBase()
{
    const QRectF base = zoomer->zoomBase();
    double x0 = base.left();
    double x1 = base.right();
    double y0 = base.y();
    double y1 = base.y() + base.height();
    bool changed = false;
    // The base only grows to take in the new records' time and value ranges.
    for (const auto& [entry, record] : records) {
        if (record->fetchT0 < x0) {
            x0 = record->fetchT0;
            changed = true;
        }
        if (record->fetchT1 > x1) {
            x1 = record->fetchT1;
            changed = true;
        }
        if (!record->HasValues())
            continue;
        if (record->valueMin < y0) {
            y0 = record->valueMin;
            changed = true;
        }
        if (record->valueMax > y1) {
            y1 = record->valueMax;
            changed = true;
        }
    }
    if (changed) {
        zoomer->setZoomBase(Extent(x0, x1, y0, y1));
        SetYMinMaxText(y0, y1);
        return;
    }
    // When nothing grew, every record, including the full fetch just added, is refetched for the
    // visible time range, so all curves cover the same window.
    const QRectF view = zoomer->zoomRect();
    for (const auto& [entry, record] : records)
        record->FetchRange(view.left(), view.right());
}

void PlotDialog::SetZoomButtons(bool previous, bool next)
{
    previousZoomButton->setEnabled(previous);
    nextZoomButton->setEnabled(next);
    // The auto-scale buttons follow the previous button: they are enabled only when there is a
    // level before the current one.
    autoScaleFullButton->setEnabled(previous);
    autoScaleHorizontalButton->setEnabled(previous);
    autoScaleVerticalButton->setEnabled(previous);
}

void PlotDialog::OnZoomed(const QRectF& r)
{
    // With no levels, every record goes back to a full fetch. Otherwise, for example 3 levels at
    // index 1, both previous and next are enabled.
    const int levels = zoomer->zoomStack().size();
    if (levels == 0) {
        SetZoomButtons(false, false);
        for (const auto& [entry, record] : records)
            record->FetchAll();
    } else {
        const int index = static_cast<int>(zoomer->zoomRectIndex());
        SetZoomButtons(index != 0, index < levels - 1);
        for (const auto& [entry, record] : records)
            record->FetchRange(r.left(), r.left() + r.width());
    }
    // The top and bottom are passed in either order; SetYMinMaxText sorts them.
    SetYMinMaxText(r.y() + r.height(), r.y());
    plot->replot();
}

void PlotDialog::OnZoomLeft()
{
    if (zoomer->zoomRectIndex() != 0)
        zoomer->zoom(-1);
}

void PlotDialog::OnZoomRight()
{
    // The cast keeps the comparison between ints.
    if (static_cast<int>(zoomer->zoomRectIndex()) < zoomer->zoomStack().size() - 1)
        zoomer->zoom(1);
}

void PlotDialog::OnAutoScaleFull()
{
    double x0 = Largest;
    double x1 = MostNegative;
    // Every record is refetched over its whole range, hidden ones included, so the full extent
    // covers all of them.
    for (const auto& [entry, record] : records) {
        record->FetchAll();
        x0 = std::min(x0, record->fetchT0);
        x1 = std::max(x1, record->fetchT1);
    }
    double y0 = 0.0;
    double y1 = 0.0;
    ValueExtent(y0, y1);
    zoomer->zoom(Extent(x0, x1, y0, y1));
    SetYMinMaxText(y0, y1);
}

void PlotDialog::OnAutoScaleVertical()
{
    double y0 = Largest;
    double y1 = MostNegative;
    // Only visible curves count, and they use the extremes of the current fetch, so the scale fits
    // the window on screen rather than the whole data.
    for (const auto& [entry, record] : records) {
        if (!curves.at(entry)->isVisible())
            continue;
        y0 = std::min(y0, record->fetchedMin);
        y1 = std::max(y1, record->fetchedMax);
    }
    // With no visible values there is nothing to fit, and the view is left alone.
    if (y0 > y1)
        return;
    WidenEmpty(y0, y1);
    const QRectF view = zoomer->zoomRect();
    zoomer->zoom(Extent(view.left(), view.right(), y0, y1));
    SetYMinMaxText(y0, y1);
}

void PlotDialog::OnAutoScaleHorizontal()
{
    double x0 = Largest;
    double x1 = MostNegative;
    for (const auto& [entry, record] : records) {
        // Every record is refetched over its whole range, but only visible ones set the horizontal
        // extent; the current vertical range is kept.
        record->FetchAll();
        if (!curves.at(entry)->isVisible())
            continue;
        x0 = std::min(x0, record->fetchT0);
        x1 = std::max(x1, record->fetchT1);
    }
    if (x0 > x1)
        return;
    const QRectF view = zoomer->zoomRect();
    zoomer->zoom(QRectF(x0, view.y(), x1 - x0, view.height()));
}

void PlotDialog::OnPrintClicked()
{
    // The printer and print dialog are made once and reused, so the user's choices carry over to
    // later prints.
    if (!printer) {
        printer = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
        printer->setColorMode(QPrinter::Color);
        printer->setPageOrientation(QPageLayout::Landscape);
        printer->setPageSize(QPageSize(QPageSize::Letter));
        printDialog = new QPrintDialog(printer.get(), this);
    }
    if (runPrintDialog(*printDialog) != QDialog::Accepted)
        return;
    QwtPlotRenderer renderer;
    renderer.renderTo(plot, *printer);
}

void PlotDialog::OnLegendChecked(const QVariant& item, bool on, int)
{
    QwtPlotItem* plotItem = plot->infoToItem(item);
    if (!plotItem)
        return;
    plotItem->setVisible(on);
    // The last visible curve cannot be hidden from the legend: the hide is undone and the label
    // ticked again.
    const bool anyVisible =
        std::any_of(curves.begin(), curves.end(), [](const auto& entry) { return entry.second->isVisible(); });
    if (on || anyVisible) {
        OnAutoScaleVertical();
        plot->replot();
        return;
    }
    plotItem->setVisible(true);
    const QList<QWidget*> widgets = legend->legendWidgets(item);
    if (auto* label = widgets.isEmpty() ? nullptr : qobject_cast<QwtLegendLabel*>(widgets.first()))
        label->setChecked(true);
}

void PlotDialog::SetYMinMaxText(double a, double b)
{
    // Once the user has entered a valid range, automatic updates stop overwriting the fields.
    if (yRangeEdited)
        return;
    yMinEdit->setText(QString::number(std::min(a, b), 'g', 6));
    yMaxEdit->setText(QString::number(std::max(a, b), 'g', 6));
}

bool PlotDialog::ReadYMinMax(double& lo, double& hi) const
{
    bool loRead = false;
    bool hiRead = false;
    // Parsed in the C locale to match the validators; both fields must parse, or nothing happens.
    lo = QLocale::c().toDouble(yMinEdit->text().trimmed(), &loRead);
    hi = QLocale::c().toDouble(yMaxEdit->text().trimmed(), &hiRead);
    if (!loRead || !hiRead)
        return false;
    // Either order is accepted: 10 and 2 become 2..10.
    if (hi < lo)
        std::swap(lo, hi);
    return true;
}

void PlotDialog::OnYMinMaxEditChanged()
{
    double lo = 0.0;
    double hi = 0.0;
    // A valid pair marks the range as the user's own even before Apply is pressed.
    if (ReadYMinMax(lo, hi))
        yRangeEdited = true;
}

void PlotDialog::OnYMinMaxApplyClicked()
{
    double lo = 0.0;
    double hi = 0.0;
    if (!ReadYMinMax(lo, hi))
        return;
    const QRectF view = zoomer->zoomRect();
    // An unchanged range is not zoomed to again, which avoids a duplicate zoom step.
    if (lo == view.y() && hi == view.y() + view.height())
        return;
    zoomer->zoom(Extent(view.left(), view.right(), lo, hi));
}

void PlotDialog::dragEnterEvent(QDragEnterEvent* event)
{
    // Only text drags are accepted; the text is taken as a variable key on drop.
    if (event->mimeData()->hasFormat("text/plain"))
        event->acceptProposedAction();
}

void PlotDialog::dragMoveEvent(QDragMoveEvent*) {}

void PlotDialog::dragLeaveEvent(QDragLeaveEvent*) {}

void PlotDialog::dropEvent(QDropEvent* event)
{
    if (event->dropAction() != Qt::CopyAction)
        return;
    const std::string key = event->mimeData()->text().toUtf8().toStdString();
    // A second set of curves would replace the records the first set reads.
    if (IsPlotted(key))
        return;
    // A drop on the right half goes on the right axis: in a 700-pixel-wide dialog, x 351 goes
    // right and x 350 goes left.
    const bool rightAxis = qRound(event->posF().x()) > width() / 2;
    AddCurves(key, rightAxis);
    ExtendZoomBase();
    plot->replot();
    event->acceptProposedAction();
}
