#pragma once

#include <QTableWidget>

// The summary table: mouse moves go to its owner (to start drags) instead of
// extending the cell selection.
class SummaryTableWidget : public QTableWidget {
    Q_OBJECT
public:
    explicit SummaryTableWidget(QWidget* parent = nullptr);

signals:
    void GotMouseMoveEvent(QMouseEvent* event);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
};
