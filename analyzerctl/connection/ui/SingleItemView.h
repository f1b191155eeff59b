#pragma once

#include "nodelistener.h"

#include <QColor>

#include <string>

class FormatItem;
class Item;
class LiveRefresh;
class QLabel;
class xnode;

// One value panel: shows the value of one data item in a value label and the
// item's name in a name label. New values show through the window's refresh,
// at most once a period.
class SingleItemView : public nodelistener {
public:
    SingleItemView(QLabel* valueLabel, QLabel* nameLabel, LiveRefresh& refresh);
    ~SingleItemView() override;

    void NodeChanged(xnode* node) override;
    // Listens to the item's node from now on (nothing for a null item).
    void Bind(Item* item);
    // Stops listening and forgets the node and its format; the value stays.
    void Release();
    void Reset();
    void ResetValue();
    std::string GetName() const;
    void SetColor(const QColor& color);

    QLabel* GetValueLabel() const { return valueLabel; }

private:
    void SetName(const wchar_t* wideText);
    // Formats and shows the latest value.
    void ShowLatest();

    QLabel* valueLabel;
    QLabel* nameLabel;
    LiveRefresh& refresh;
    int decimals = 0;
    xnode* node = nullptr;
    FormatItem* formatItem = nullptr;
    std::string latest;
};
