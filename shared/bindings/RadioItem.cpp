/*
 * Checks a radio button when a node's value equals its key; any other value leaves the button
 * unchanged.
 */
#include "RadioItem.h"

#include "xnode.h"

RadioItem::RadioItem(QRadioButton* button, std::string key) : button(button), key(std::move(key)) {}

void RadioItem::NodeChanged(xnode* node)
{
    if (button && !muted && node->GetValue() == key)
        button->setChecked(true);
}
