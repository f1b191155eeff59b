#pragma once

#include "nodelistener.h"

#include <QCheckBox>
#include <QPointer>

// Checks the box for the values "TRUE", "T" and "1" (any case), else unchecks
// it; a change of state runs the box's OnClick, and fire runs it once more
// (sender null).
class CheckBoxItem : public nodelistener {
public:
    CheckBoxItem(QCheckBox* box, bool fire);

    void NodeChanged(xnode* node) override;

private:
    QPointer<QCheckBox> box;
    bool fire;
};
