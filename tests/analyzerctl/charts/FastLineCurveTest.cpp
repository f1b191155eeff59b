#include "FastLineCurve.h"
#include "TestApplication.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <qwt_scale_map.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace {

QPolygonF Points(const std::vector<std::pair<double, double>>& xy)
{
    QPolygonF points;
    for (const auto& [x, y] : xy)
        points << QPointF(x, y);
    return points;
}

TEST(FastLineCurve, KeepsOfEachColumnTheFirstLowestHighestAndLastInOrder)
{
    const struct {
        const char* name;
        QPolygonF in;
        QPolygonF kept;
    } cases[] = {
        {"empty", {}, {}},
        {"one point", Points({{1, 5}}), Points({{1, 5}})},
        {"one per column", Points({{1, 5}, {2, 3}, {3, 9}}), Points({{1, 5}, {2, 3}, {3, 9}})},
        {"low before high", Points({{1, 5}, {1, 2}, {1, 4}, {1, 8}, {1, 6}, {2, 1}}),
         Points({{1, 5}, {1, 2}, {1, 8}, {1, 6}, {2, 1}})},
        {"high before low", Points({{1, 5}, {1, 8}, {1, 4}, {1, 2}, {1, 6}}),
         Points({{1, 5}, {1, 8}, {1, 2}, {1, 6}})},
        {"first lowest, last highest", Points({{1, 1}, {1, 3}, {1, 2}, {1, 9}}), Points({{1, 1}, {1, 9}})},
        {"flat", Points({{1, 4}, {1, 4}, {1, 4}}), Points({{1, 4}, {1, 4}})},
        {"column revisited", Points({{1, 4}, {1, 7}, {2, 1}, {1, 3}}), Points({{1, 4}, {1, 7}, {2, 1}, {1, 3}})},
    };
    for (const auto& c : cases) {
        QPolygonF points = c.in;
        FastLineCurve::KeepColumnExtremes(points);
        EXPECT_EQ(points, c.kept) << c.name;
    }
}

QImage Draw(QwtPlotCurve& curve, const QVector<QPointF>& samples, const QRect& area)
{
    curve.setPen(QColor(Qt::red), 2.0);
    curve.setSamples(samples);
    QwtScaleMap xMap;
    xMap.setScaleInterval(0.0, 300.0);
    xMap.setPaintInterval(area.left(), area.right());
    QwtScaleMap yMap;
    yMap.setScaleInterval(380.0, 420.0);
    yMap.setPaintInterval(area.bottom(), area.top());
    QImage image(area.size() + QSize(20, 20), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    curve.draw(&painter, xMap, yMap, area);
    return image;
}

// Pixels that one image draws and the other neither draws nor touches.
int Strays(const QImage& one, const QImage& other)
{
    const auto drawn = [](const QImage& image, int x, int y) {
        return x >= 0 && y >= 0 && x < image.width() && y < image.height() && image.pixel(x, y) != qRgb(255, 255, 255);
    };
    int strays = 0;
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x) {
            if (!drawn(one, x, y))
                continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx)
                    near = drawn(other, x + dx, y + dy);
            strays += !near;
        }
    }
    return strays;
}

TEST(FastLineCurve, DrawsWhatThePlainCurveDrawsWithinAPixel)
{
    TestApplication();
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 3.0);
    const struct {
        const char* name;
        int count;
        int spikeEvery;
        double seconds;
    } cases[] = {{"five minutes at 20 Hz", 6000, 0, 300.0},
                 {"spikes beyond the axis", 6000, 97, 300.0},
                 {"the first half minute", 650, 0, 30.0},
                 {"a point every few pixels", 200, 0, 300.0}};
    for (const auto& c : cases) {
        QVector<QPointF> samples;
        for (int i = 0; i < c.count; ++i) {
            double y = 400.0 + 10.0 * std::sin(i / 300.0) + noise(random);
            if (c.spikeEvery > 0 && i % c.spikeEvery == 0)
                y = i % 2 ? 450.0 : 350.0;
            samples << QPointF(c.seconds * i / c.count, y);
        }
        const QRect area(10, 10, 460, 250);
        QwtPlotCurve plain;
        FastLineCurve fast;
        const QImage fastImage = Draw(fast, samples, area);
        const QImage plainImage = Draw(plain, samples, area);
        EXPECT_EQ(Strays(fastImage, plainImage), 0) << c.name;
        EXPECT_EQ(Strays(plainImage, fastImage), 0) << c.name;
    }
}

} // namespace
