#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

class QDataSet;
class QMouseEvent;
class SummaryTableWidget;

// Every loaded variable in one table: a column per instrument and record tag,
// its variable names in order. A cell is double-clicked or dragged to plot it.
class SummaryWidget : public QWidget {
    Q_OBJECT
public:
    SummaryWidget(QWidget* parent, QDataSet* loader);

signals:
    // A variable key to show in a new plot.
    void PlotRequested(const QString& key);

private:
    void Update();
    void OnCellPressed(int row, int column);
    void OnCellDoubleClicked(int row, int column);
    void OnCellMouseMoved(QMouseEvent* event);

    QDataSet* loader;
    SummaryTableWidget* table;
    QPoint pressPosition;
    QString dragKey;
};
