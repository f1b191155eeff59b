#pragma once

#include "nodelistener.h"

#include <QLineEdit>
#include <QPointer>

#include <string>

// Shows the node's value as the text of any control with a text (line edit,
// memo, label, combo box, button). A text set into an edit runs its OnChange
// as the edit's own change does.
class EditBoxItem : public nodelistener {
public:
    EditBoxItem() = default;
    explicit EditBoxItem(QWidget* control);

    void NodeChanged(xnode* node) override;

protected:
    // Rewrites the text between reading the value and showing it.
    virtual void FormatValue(std::string& text);

    QPointer<QWidget> control;
};

// As EditBoxItem, then runs the control's OnExit (sender: the control) when fire is set.
class EventEditBoxItem : public EditBoxItem {
public:
    EventEditBoxItem(QWidget* edit, bool fire);

    void NodeChanged(xnode* node) override;

private:
    bool fire;
};

// As EditBoxItem, the value re-printed as a number with the given precision
// and stream format flags; a value that is not a number shows "**.**".
class NumericEditBoxItem : public EditBoxItem {
public:
    NumericEditBoxItem(QLineEdit* edit, int precision, int formatFlags);

protected:
    void FormatValue(std::string& text) override;

private:
    int precision;
    int formatFlags;
};
