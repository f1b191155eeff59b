/*
 * Two listeners that hand a node change to a callback together with their form. NodeInform passes
 * the node itself; GeneralInform passes a copy of its value text, which the callback may change
 * without touching the node.
 */
#include "NodeInform.h"

#include "xnode.h"

NodeInform::NodeInform(Callback callback, QWidget* form) : callback(std::move(callback)), form(form) {}

void NodeInform::NodeChanged(xnode* node)
{
    if (!muted && callback)
        callback(form, node);
}

GeneralInform::GeneralInform(Callback callback, QWidget* form) : callback(std::move(callback)), form(form) {}

void GeneralInform::NodeChanged(xnode* node)
{
    if (muted || !callback)
        return;
    std::string value = node->GetValue();
    callback(form, value);
}
