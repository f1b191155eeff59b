/*
 * Draws a series of FluxPoint values as coloured line segments with translucent circles on a Qwt
 * plot, labelling the bottom axis only at points that carry a label. FluxResultsPlot owns the
 * points vector, and both helper classes hold a reference to that same vector. SetPoints can
 * therefore replace the data in place: it recomputes the bottom-axis range and ticks and then
 * replots. SeriesItem supplies the drawing and the autoscale extent, and PointLabelDraw turns each
 * tick value back into its point's label.
 */
#include "FluxResultsPlot.h"

#include <qwt_plot_canvas.h>
#include <qwt_plot_item.h>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_map.h>
#include <qwt_text.h>

#include <QPainter>

#include <algorithm>
#include <map>

namespace {

// Circles are drawn at 54 % opacity.
constexpr int PointAlpha = 138;
// Radius in pixels, applied to both axes of the ellipse, so circles stay round whatever the
// scales.
constexpr double PointRadius = 3.0;

// Unpacks a 0xRRGGBB integer, e.g. 0x3366CC gives red 51, green 102 and blue 204; any bits above
// the low 24 are ignored.
QColor ColourOf(const FluxPoint& point)
{
    return QColor(int(point.colour >> 16 & 0xFF), int(point.colour >> 8 & 0xFF), int(point.colour & 0xFF));
}

class SeriesItem : public QwtPlotItem {
public:
    explicit SeriesItem(const std::vector<FluxPoint>& points) : QwtPlotItem(QwtText("Series1")), points(points)
    {
        setItemAttribute(QwtPlotItem::AutoScale, true);
    }

    int rtti() const override { return QwtPlotItem::Rtti_PlotUserItem; }

    // Feeds Qwt autoscaling, which the constructor switches on, with the smallest rectangle
    // holding every point.
    QRectF boundingRect() const override
    {
        // The negative width and height make the rectangle invalid, so an empty series adds no
        // extent to the autoscale.
        if (points.empty())
            return QRectF(1.0, 1.0, -2.0, -2.0);
        double left = points.front().x, right = left, bottom = points.front().y, top = bottom;
        for (const FluxPoint& point : points) {
            left = std::min(left, point.x);
            right = std::max(right, point.x);
            bottom = std::min(bottom, point.y);
            top = std::max(top, point.y);
        }
        return QRectF(left, bottom, right - left, top - bottom);
    }

    void draw(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap, const QRectF&) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        auto at = [&](const FluxPoint& point) {
            return QPointF(xMap.transform(point.x), yMap.transform(point.y));
        };
        // Each segment takes the colour of the point it ends at, so the first point's colour never
        // appears on a line.
        for (size_t i = 1; i < points.size(); ++i) {
            painter->setPen(QPen(ColourOf(points[i]), 1.5));
            painter->drawLine(at(points[i - 1]), at(points[i]));
        }
        // Circles are painted after all segments so they sit on top of the lines.
        painter->setPen(Qt::NoPen);
        for (const FluxPoint& point : points) {
            QColor fill = ColourOf(point);
            fill.setAlpha(PointAlpha);
            painter->setBrush(fill);
            painter->drawEllipse(at(point), PointRadius, PointRadius);
        }
        painter->restore();
    }

private:
    // Refers to FluxResultsPlot's own vector, which must outlive this item and be declared before
    // it in the plot.
    const std::vector<FluxPoint>& points;
};

// Bottom-axis labels: the label of the point at a tick.
class PointLabelDraw : public QwtScaleDraw {
public:
    explicit PointLabelDraw(const std::vector<FluxPoint>& points) : points(points) {}

    // Matches exactly against point.x, which works because SetPoints takes the tick positions from
    // those same x values; any other tick value gets empty text.
    QwtText label(double value) const override
    {
        for (const FluxPoint& point : points) {
            if (point.x == value && !point.label.empty())
                return QwtText(QString::fromStdString(point.label));
        }
        return QwtText();
    }

private:
    const std::vector<FluxPoint>& points;
};

} // namespace

// The series is built from the points member, which exists by now because it is declared before
// series.
FluxResultsPlot::FluxResultsPlot(QWidget* parent) : QwtPlot(parent), series(new SeriesItem(points))
{
    setCanvasBackground(Qt::white);
    setAutoFillBackground(true);
    setPalette(QPalette(Qt::white));
    enableAxis(QwtPlot::yRight, false);
    enableAxis(QwtPlot::xTop, false);
    // Only the bottom axis turns positions into point labels; the left axis keeps Qwt's own
    // numbers.
    setAxisScaleDraw(QwtPlot::xBottom, new PointLabelDraw(points));
    axisScaleDraw(QwtPlot::xBottom)->setLabelRotation(-45.0);
    axisScaleDraw(QwtPlot::xBottom)->setLabelAlignment(Qt::AlignLeft | Qt::AlignBottom);
    series->attach(this);
}

void FluxResultsPlot::SetPoints(std::vector<FluxPoint> newPoints)
{
    points = std::move(newPoints);
    QList<double> ticks;
    for (const FluxPoint& point : points) {
        if (!point.label.empty())
            ticks.append(point.x);
    }
    // An empty series hands the axis back to autoscaling, which then finds no extent from the
    // series.
    if (points.empty()) {
        setAxisAutoScale(QwtPlot::xBottom, true);
    } else {
        // Half a step of room on either side keeps the end circles whole.
        double left = points.front().x;
        double right = left;
        for (const FluxPoint& point : points) {
            left = std::min(left, point.x);
            right = std::max(right, point.x);
        }
        // With labelled points at 0 and 3600 the axis runs from -900 to 4500; major ticks are only
        // at labelled x values, so unlabelled points get no tick.
        QwtScaleDiv div(left - 900.0, right + 900.0);
        div.setTicks(QwtScaleDiv::MajorTick, ticks);
        setAxisScaleDiv(QwtPlot::xBottom, div);
    }
    replot();
}
