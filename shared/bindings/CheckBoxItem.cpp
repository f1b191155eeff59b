/*
 * Sets a check box from a node's value text, compared without regard to case against the true
 * forms.
 */
#include "CheckBoxItem.h"

#include "ControlEvents.h"
#include "xnode.h"

#include <algorithm>
#include <cctype>

CheckBoxItem::CheckBoxItem(QCheckBox* box, bool fire) : box(box), fire(fire) {}

void CheckBoxItem::NodeChanged(xnode* node)
{
    if (!box || muted)
        return;
    std::string value = node->GetValue();
    // Upper-cased through unsigned char, as toupper is undefined for negative chars; "true" and
    // "t" then match.
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    box->setChecked(value == "TRUE" || value == "T" || value == "1");
    // box is checked again because setChecked can run handlers that delete it, which the QPointer
    // turns to null.
    if (fire && box)
        ControlEvents::CallOnClick(box, nullptr);
}
