#pragma once

#include "TfrmDataItemView.h"
#include "TfrmRTChart.h"
#include "TfrmStatus.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

// The parts of a main window as the user meets them: its connection's windows,
// charts and value panels.

// The connection's window of type W, a direct child of the main window; the
// windows of an ended connection are freed first, so null without one.
template <class W>
W* ConnectionForm(const QWidget* main)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return main->findChild<W*>(QString(), Qt::FindDirectChildrenOnly);
}

// The connection's charts: the one on the status panel, then the chart
// windows in the order they opened; empty once the connection's windows are
// freed.
inline std::vector<TfrmRTChart*> ConnectionCharts(const QWidget* main)
{
    std::vector<TfrmRTChart*> charts;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (auto* status = main->findChild<TfrmStatus*>()) {
        if (auto* hosted = status->findChild<TfrmRTChart*>())
            charts.push_back(hosted);
    }
    if (!charts.empty()) {
        for (TfrmRTChart* own : main->findChildren<TfrmRTChart*>(QString(), Qt::FindDirectChildrenOnly))
            charts.push_back(own);
    }
    return charts;
}

// The value and the item name of value panel index (from 0).
inline QLabel* PanelValue(const QWidget* main, int index)
{
    return main->findChild<QLabel*>(QStringLiteral("lblView%1").arg(index + 1));
}
inline std::string PanelText(const QWidget* main, int index)
{
    return PanelValue(main, index)->text().toStdString();
}
inline std::string PanelName(const QWidget* main, int index)
{
    return main->findChild<QLabel*>(QStringLiteral("lblLabel%1").arg(index + 1))->text().toStdString();
}

// Shows an item in value panel index as the user does: a click on the value
// opens the picker, the item is chosen in its list and OK pressed. False when
// the picker did not open or has no such item.
inline bool PickItem(QWidget* main, int index, const std::string& label)
{
    QTest::mouseClick(PanelValue(main, index), Qt::LeftButton);
    auto* picker = ConnectionForm<TfrmDataItemView>(main);
    if (!picker || !picker->isVisible())
        return false;
    auto* list = picker->findChild<QListWidget*>("lbChoices");
    const QList<QListWidgetItem*> found = list->findItems(QString::fromStdString(label), Qt::MatchExactly);
    if (found.size() != 1)
        return false;
    list->setCurrentItem(found[0]);
    picker->findChild<QPushButton*>("btnOK")->click();
    return true;
}
