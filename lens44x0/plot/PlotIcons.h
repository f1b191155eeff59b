#pragma once

#include <QIcon>

// The 22 x 22 pictures of the plot dialog's tool buttons: blue for normal
// use, light gray when disabled.
enum class PlotIcon { ZoomPrevious, ZoomNext, AutoScaleFull, AutoScaleHorizontal, AutoScaleVertical };

QIcon MakePlotIcon(PlotIcon kind);
