/*
 * Puts a node's value on a label as a fixed-point number followed by the suffix, or as raw text in
 * textLabelItem. With SkipHidden the value is stored and handed to ShownRefresh. That shows it at
 * once if the label is visible, otherwise on the next show. A later value overwrites the stored
 * one, so only the latest is shown.
 */
#include "LabelItem.h"

#include "NumberFormat.h"
#include "xnode.h"

#include <ios>

LabelItem::LabelItem(QLabel* label, std::string suffix, int precision, HiddenValues hidden)
    : label(label), suffix(std::move(suffix)), precision(precision), hidden(hidden),
      shown(label, [this] { ShowValue(); })
{
}

void LabelItem::NodeChanged(xnode* node)
{
    if (!label || muted)
        return;
    value = node->GetValue();
    if (hidden == SkipHidden)
        shown.Request();
    else
        ShowValue();
}

void LabelItem::ShowValue()
{
    // Moving out empties value, so showing again without a new NodeChanged gives just the suffix.
    std::string text = std::move(value);
    FormatValue(text);
    label->setText(QString::fromStdString(text + suffix));
}

void LabelItem::FormatValue(std::string& text)
{
    // showpoint keeps the point even at precision 0, so "7" shows as "7.".
    ReformatNumber(text, precision, static_cast<int>(std::ios_base::fixed | std::ios_base::showpoint), false);
}

// Precision 0 and no suffix; the number formatting is replaced below.
textLabelItem::textLabelItem(QLabel* label) : LabelItem(label, std::string(), 0) {}

void textLabelItem::FormatValue(std::string&) {}
