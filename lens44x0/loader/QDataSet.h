#pragma once

#include <QObject>
#include <QReadWriteLock>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "DataSet.h"

class QDataSetThread;

// Owner of every loaded file's data. Loads files on worker threads, at most
// ten at a time (the rest wait in order); a large file also loads on those of
// the ten threads that no file needs, up to the number of cores. Merges a finished file into the
// shared set under a read-write lock. Queries take the read lock.
class QDataSet : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxThreads = 10;

    explicit QDataSet(QObject* parent = nullptr);
    // Cancels every load and waits for the worker threads to end.
    ~QDataSet() override;

    // Loads a file afresh: a load or the data of the same name goes first.
    void AddFile(const QString& filename);
    void RemoveFile(const QString& filename);

    void GetVariableKeys(std::set<std::string>& keys);
    void GetData(const std::string& key, const std::string& statistic, std::vector<double>& times,
                 std::vector<double>& values, double t0, double t1);
    void GetValueRange(const std::string& key, double& lo, double& hi);
    // Runs read on the shared set under the read lock. A finished load is
    // merged on this thread, so read must not process events.
    void Read(const std::function<void(const DataSet&)>& read);

signals:
    void Progress(const QString& filename, int percent, qint64 size);
    void Message(const QString& filename, const QString& message);
    void FileLoaded(const QString& filename);
    void FileRemoved(const QString& filename);

private slots:
    void OnThreadFinished(QDataSetThread* thread);

private:
    void StartThreads();

    DataSet shared;
    std::deque<QString> queue;
    std::vector<QDataSetThread*> threads;
    QReadWriteLock lock;
    // Of the MaxThreads threads, those that neither a file nor a helper holds.
    std::atomic<int> freeThreads{MaxThreads};
};
