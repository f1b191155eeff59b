/*
 * Shows one catalogue item's live value and name in two labels. NodeChanged keeps the newest
 * non-empty text and asks the shared refresh to call ShowLatest later, so a burst of changes
 * becomes one redraw; ShowLatest formats the text by a fixed decimal count or by the item's
 * formatter. Bind moves listening to a new node, and the destructor withdraws any pending refresh.
 */
#include "SingleItemView.h"

#include "FormatItem.h"
#include "Item.h"
#include "LiveRefresh.h"
#include "NumberFormat.h"
#include "ValueLabel.h"
#include "xnode.h"

#include <QLabel>

#include <ios>

namespace {
const char* const EmptyValue = "------.--";
}

SingleItemView::SingleItemView(QLabel* valueLabel, QLabel* nameLabel, LiveRefresh& refresh)
    : valueLabel(valueLabel), nameLabel(nameLabel), refresh(refresh)
{
    FixValueLabel(valueLabel);
}

SingleItemView::~SingleItemView()
{
    refresh.Forget(this);
}

void SingleItemView::NodeChanged(xnode* changed)
{
    if (muted)
        return;
    std::string text = changed->GetValue();
    // An empty value leaves the last one shown rather than blanking the label.
    if (text.empty())
        return;
    latest = std::move(text);
    refresh.Show(this, [this] { ShowLatest(); });
}

void SingleItemView::ShowLatest()
{
    std::string text = std::move(latest);
    // A decimal count of zero or more wins over the format item; only a negative count lets the
    // format item act.
    if (decimals >= 0)
        ReformatNumber(text, decimals, std::ios_base::fixed, false);
    else if (formatItem)
        formatItem->Format(text);
    valueLabel->setText(QString::fromStdString(text));
}

void SingleItemView::Bind(Item* item)
{
    if (!item)
        return;
    Release();
    node = item->GetNode();
    if (node)
        node->AddListener(this);
    SetName(item->GetWideLabel());
    decimals = item->GetDecimals();
    formatItem = item->GetFormatItem();
    ResetValue();
}

void SingleItemView::Release()
{
    if (node)
        node->RemoveListener(this);
    node = nullptr;
    formatItem = nullptr;
}

void SingleItemView::Reset()
{
    ResetValue();
    nameLabel->setText(QStringLiteral("--"));
}

void SingleItemView::ResetValue()
{
    // Forgetting first keeps a pending refresh from overwriting the dashes with an older value.
    refresh.Forget(this);
    valueLabel->setText(QString::fromLatin1(EmptyValue));
}

void SingleItemView::SetName(const wchar_t* wideText)
{
    nameLabel->setText(QString::fromWCharArray(wideText));
}

std::string SingleItemView::GetName() const
{
    return nameLabel->text().toStdString();
}

void SingleItemView::SetColor(const QColor& color)
{
    for (QLabel* label : {valueLabel, nameLabel}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
}
