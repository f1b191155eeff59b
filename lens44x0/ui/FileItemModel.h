#pragma once

#include <QAbstractListModel>
#include <QStringList>

class QDataSet;

// The list of opened files, in the order added; owns the loader and passes its
// signals on.
class FileItemModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit FileItemModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Appends the names not listed yet and loads them, in the given order.
    void AddFiles(const QStringList& files);
    // Stops the row's load, drops its data and its row; false for no such row.
    bool RemoveRow(const QModelIndex& index);

    QDataSet* Loader() const { return dataSet; }

signals:
    void Progress(const QString& filename, int percent, qint64 size);
    void Message(const QString& filename, const QString& message);
    void FileLoaded(const QString& filename);
    void FileRemoved(const QString& filename);
    void PostHandleFileRemoved(const QString& filename);

private:
    QDataSet* dataSet;
    QStringList files;
};
