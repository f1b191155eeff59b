#pragma once

#include "nodelistener.h"

#include <QPointer>
#include <QRadioButton>

#include <string>

// Checks the button when the node's value equals key exactly; never unchecks.
class RadioItem : public nodelistener {
public:
    RadioItem() = default;
    RadioItem(QRadioButton* button, std::string key);

    void NodeChanged(xnode* node) override;

private:
    QPointer<QRadioButton> button;
    std::string key;
};
