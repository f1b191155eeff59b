#pragma once

#include "FluxChartPoints.h"

#include <QWidget>

// The Wind chart, drawn by hand: compass bearings clockwise from north at
// the top, spokes every 22.5 degrees, dashed speed rings from 0 to the top
// speed, and one wedge per point at 75 % transparency.
class WindRoseChart : public QWidget {
    Q_OBJECT
public:
    explicit WindRoseChart(QWidget* parent = nullptr);

    void SetRose(WindRose rose);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WindRose rose;
};
