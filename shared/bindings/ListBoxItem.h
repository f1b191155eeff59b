#pragma once

#include "nodelistener.h"

#include <QComboBox>
#include <QPointer>

#include <string>
#include <vector>

// Selects the combo box entry that matches the node's value, then runs the
// box's OnChange (sender: the box) whether or not an entry matched.
// Text matching: the last entry equal to the value wins; with none, freeText
// shows the value as the box's text, else the selection stays.
// Numeric matching: entries and value are compared as single-precision
// numbers (".5" matches 0.5; an entry that is not a number counts as 0); with
// none equal the selection stays. A value that is not a number leaves the box
// and its handler alone and is reported once, until a number arrives again.
class ListBoxItem : public nodelistener {
public:
    ListBoxItem(QComboBox* box, bool numeric, bool freeText);

    void NodeChanged(xnode* node) override;

protected:
    QPointer<QComboBox> box;

private:
    void SelectText(const std::string& value);
    bool SelectNumber(xnode* node);

    bool numeric;
    bool freeText;
    bool errorReported = false;
};

// Selects the entry at the position of the last element of values equal to
// the node's value (entry 0 when none is); values is not owned. With fire the
// box's OnChange runs afterwards (sender: the box).
class ParallelListBox : public ListBoxItem {
public:
    ParallelListBox(QComboBox* box, const std::vector<std::string>* values, bool fire);

    void NodeChanged(xnode* node) override;

private:
    const std::vector<std::string>* values;
    bool fire;
};
