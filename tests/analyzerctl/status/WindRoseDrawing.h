#pragma once

#include "WindRoseChart.h"

#include <QImage>

#include <utility>

// What chart draws now.
inline QImage Drawing(WindRoseChart& chart)
{
    return chart.grab().toImage();
}

// What a wind chart of chart's size and font draws for rose.
inline QImage DrawingOf(const WindRoseChart& chart, WindRose rose)
{
    WindRoseChart drawn;
    drawn.setFont(chart.font());
    drawn.resize(chart.size());
    drawn.SetRose(std::move(rose));
    return drawn.grab().toImage();
}

// The rose of the tests' wind answer: 3 m/s from 90 degrees, 2 m/s from 180.
inline WindRose AnsweredRose()
{
    return WindRose{{{270.0, 3.0}, {180.0, 2.0}}, 3.0f};
}
