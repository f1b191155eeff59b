/*
 * Lists the opened files by full path and shows each by its name after the last '/'. It owns the
 * QDataSet that loads them and forwards its progress, message, load and removal signals.
 */
#include "FileItemModel.h"

#include "QDataSet.h"

FileItemModel::FileItemModel(QObject* parent) : QAbstractListModel(parent), dataSet(new QDataSet(this))
{
    connect(dataSet, &QDataSet::Progress, this, &FileItemModel::Progress);
    connect(dataSet, &QDataSet::Message, this, &FileItemModel::Message);
    connect(dataSet, &QDataSet::FileLoaded, this, &FileItemModel::FileLoaded);
    connect(dataSet, &QDataSet::FileRemoved, this, &FileItemModel::FileRemoved);
}

int FileItemModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : files.size();
}

QVariant FileItemModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= files.size())
        return QVariant();
    const QString& name = files[index.row()];
    return name.mid(name.lastIndexOf('/') + 1);
}

void FileItemModel::AddFiles(const QStringList& names)
{
    // File names differ by letter case on this system.
    QStringList added;
    for (const QString& name : names) {
        // Duplicates are dropped both against the list and within the new batch, by exact
        // comparison of the path strings.
        if (!files.contains(name) && !added.contains(name))
            added << name;
    }
    if (added.isEmpty())
        return;
    beginInsertRows(QModelIndex(), files.size(), files.size() + added.size() - 1);
    files << added;
    endInsertRows();
    // Loads start only after endInsertRows, with the rows already in the model.
    for (const QString& name : added)
        dataSet->AddFile(name);
}

bool FileItemModel::RemoveRow(const QModelIndex& index)
{
    const int row = index.row();
    if (row < 0 || row >= files.size())
        return false;
    const QString name = files[row];
    // The load is stopped before the row goes, and PostHandleFileRemoved is emitted only once the
    // row is gone.
    dataSet->RemoveFile(name);
    beginRemoveRows(QModelIndex(), row, row);
    files.removeAt(row);
    endRemoveRows();
    emit PostHandleFileRemoved(name);
    return true;
}
