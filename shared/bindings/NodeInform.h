#pragma once

#include "nodelistener.h"

#include <functional>
#include <string>

class QWidget;

// Calls back into a window with the notified node.
class NodeInform : public nodelistener {
public:
    using Callback = std::function<void(QWidget* form, xnode* node)>;

    NodeInform(Callback callback, QWidget* form);
    void NodeChanged(xnode* node) override;

private:
    Callback callback;
    QWidget* form;
};

// Calls back into a window with a copy of the notified node's value text.
class GeneralInform : public nodelistener {
public:
    using Callback = std::function<void(QWidget* form, std::string& value)>;

    GeneralInform(Callback callback, QWidget* form);
    void NodeChanged(xnode* node) override;

private:
    Callback callback;
    QWidget* form;
};
