#pragma once

#include "ShownRefresh.h"
#include "nodelistener.h"

#include <QLabel>
#include <QPointer>

#include <string>

// Shows the node's value as a label's caption: a fixed-point number with the
// given decimals (point always shown) followed by the suffix; a value that is
// not a number shows "**.**".
class LabelItem : public nodelistener {
public:
    // A label that only shows a value (nothing reads its text back) may
    // skip values while it is hidden and show the latest when next shown.
    enum HiddenValues { ShowHidden, SkipHidden };

    LabelItem(QLabel* label, std::string suffix, int precision, HiddenValues hidden = ShowHidden);

    void NodeChanged(xnode* node) override;

protected:
    virtual void FormatValue(std::string& text);

private:
    void ShowValue();

    QPointer<QLabel> label;
    std::string suffix;
    int precision;
    HiddenValues hidden;
    std::string value;
    ShownRefresh shown;
};

// Shows the node's value text unchanged as a label's caption.
class textLabelItem : public LabelItem {
public:
    explicit textLabelItem(QLabel* label);

protected:
    void FormatValue(std::string& text) override;
};
