/*
 * A multi-selection list view that re-emits each change of its current row as SelectionChanged,
 * after the base class has handled it.
 */
#include "FileItemView.h"

FileItemView::FileItemView(QWidget* parent) : QListView(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void FileItemView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListView::currentChanged(current, previous);
    emit SelectionChanged(current, previous);
}
