#pragma once

#include "NodeInform.h"
#include "ShownRefresh.h"
#include "SlopeBuffer.h"

#include <QPixmap>
#include <QWidget>

class QLabel;
class xnode;
class xtree;

// A stability panel: the slope of the raw CO2 and H2O absorptance over the
// last 20 seconds and a ready image for each gas. Fills its host panel and
// takes in every data record; the slopes show with every record while the
// panel is visible, and when it is next shown otherwise.
class TfrmStab : public QWidget {
    Q_OBJECT
public:
    TfrmStab(QWidget* owner, xtree* liveTree);

    void SetOutputRate(int hz);

private:
    void OnDataRecord(QWidget* form, xnode* node);
    void ShowSlopes();
    // Image 0 is the red cross (not ready), image 1 the green flag.
    void ShowReadyImage(int index, QLabel* image);

    SlopeBuffer co2Buffer{20, 1};
    SlopeBuffer h2oBuffer{20, 1};
    NodeInform dataInform;
    xtree* liveTree;
    QPixmap images[2];
    QLabel* imgCO2Ready;
    QLabel* imgH2OReady;
    QLabel* lblDeltaCO2;
    QLabel* lblDeltaH2O;
    ShownRefresh slopesShown;
};
