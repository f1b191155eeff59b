#pragma once

#include "nodelistener.h"

#include <QPointer>
#include <QSpinBox>

// Shows the node's value, read as a 16-bit integer from its start ("12.7"
// gives 12), as the spin box's value; a value that is not such an integer
// leaves the spin box as it is. The spin box's OnChange runs once when fire is
// set (sender: the spin box), and not at all otherwise.
class lmdSpinEditItem : public nodelistener {
public:
    lmdSpinEditItem(QSpinBox* edit, bool fire);

    void NodeChanged(xnode* node) override;

private:
    QPointer<QSpinBox> edit;
    bool fire;
};
