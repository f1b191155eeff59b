#pragma once

#include <QListView>

// The list of opened files; several rows are selected with Ctrl and Shift.
class FileItemView : public QListView {
    Q_OBJECT
public:
    explicit FileItemView(QWidget* parent = nullptr);

signals:
    void SelectionChanged(const QModelIndex& current, const QModelIndex& previous);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};
