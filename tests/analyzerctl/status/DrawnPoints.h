/*
 * Records what a Qwt results plot paints so tests can compare its points as data. CircleRecorder
 * is a paint device whose engine keeps each ellipse's centre, together with the brush colour set
 * when it was drawn, and drops every other drawing call. DrawnPoints paints the plot's user items
 * onto a recorder with default scale maps. It then turns each circle into a FluxPoint, taking the
 * bottom axis' major-tick label when a tick lies within 0.5 of the point's x.
 */
#pragma once

#include "FluxChartPoints.h"

#include <qwt_plot.h>
#include <qwt_plot_item.h>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_map.h>
#include <qwt_text.h>

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include <cmath>
#include <vector>

// A paint device that keeps the circles drawn on it: centre and fill colour.
class CircleRecorder : public QPaintDevice {
public:
    struct Circle {
        QPointF centre;
        QColor fill;
    };
    std::vector<Circle> circles;

    QPaintEngine* paintEngine() const override { return &engine; }

protected:
    // A fixed 1000 by 1000 device at 96 dpi with pixel ratio 1, so QPainter can start on it; any
    // metric not listed gives 0.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 1000;
        case PdmWidthMM:
        case PdmHeightMM:
            return 265;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(CircleRecorder& device) : QPaintEngine(AllFeatures), device(device) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override
        {
            // Only brush changes matter: a NoBrush fill is kept as an invalid QColor, otherwise
            // the brush's own colour.
            if (state.state() & DirtyBrush)
                fill = state.brush().style() == Qt::NoBrush ? QColor() : state.brush().color();
        }
        void drawEllipse(const QRectF& rect) override { device.circles.push_back({rect.center(), fill}); }
        // Only circles are kept.
        void drawLines(const QLineF*, int) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        Type type() const override { return User; }

    private:
        CircleRecorder& device;
        QColor fill;
    };
    // Mutable because the const paintEngine() hands out a non-const pointer to it.
    mutable Engine engine{*this};
};

// The points a results plot shows: each circle of its series in plot
// coordinates with its colour, and the bottom axis' label at its tick.
inline std::vector<FluxPoint> DrawnPoints(const QwtPlot& plot)
{
    CircleRecorder recorder;
    {
        // The painter lives in this block, so painting has ended before the circles are read.
        QPainter painter(&recorder);
        // Unit maps: what the series draws stands at its own coordinates.
        for (const QwtPlotItem* item : plot.itemList(QwtPlotItem::Rtti_PlotUserItem))
            item->draw(&painter, QwtScaleMap(), QwtScaleMap(), QRectF(0, 0, 1, 1));
    }
    const QList<double> ticks = plot.axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MajorTick);
    std::vector<FluxPoint> points;
    for (const CircleRecorder::Circle& circle : recorder.circles) {
        // Only the RGB bits of the fill are kept, with alpha masked off; the label starts empty.
        FluxPoint point{circle.centre.x(), circle.centre.y(), {}, uint32_t(circle.fill.rgb() & 0xFFFFFF)};
        for (double tick : ticks) {
            // When several ticks are in range, the last one's label wins.
            if (std::abs(tick - point.x) < 0.5)
                point.label = plot.axisScaleDraw(QwtPlot::xBottom)->label(tick).text().toStdString();
        }
        points.push_back(point);
    }
    return points;
}
