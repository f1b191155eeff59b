#pragma once

#include "nodelistener.h"

#include <QLabel>
#include <QPointer>

#include <string>

// Shows the node's value as a label's caption: a fixed-point number with the
// given decimals (point always shown) followed by the suffix; a value that is
// not a number shows "**.**".
class LabelItem : public nodelistener {
public:
    LabelItem(QLabel* label, std::string suffix, int precision);

    void NodeChanged(xnode* node) override;

protected:
    virtual void FormatValue(std::string& text);

private:
    QPointer<QLabel> label;
    std::string suffix;
    int precision;
};

// Shows the node's value text unchanged as a label's caption.
class textLabelItem : public LabelItem {
public:
    explicit textLabelItem(QLabel* label);

protected:
    void FormatValue(std::string& text) override;
};
