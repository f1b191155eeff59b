#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <mutex>

#include "DataSet.h"

// Loads one file into a set of its own on a worker thread and reports
// through its own signals.
class QDataSetThread : public QThread {
    Q_OBJECT
public:
    // A large plain file loads on more threads while freeThreads counts
    // free ones (see LoadDataFile).
    QDataSetThread(QObject* parent, const QString& fileName, std::atomic<int>* freeThreads = nullptr);

    // Asks the load to stop before its next line; its result is then dropped.
    void Cancel() { cancelRequested = true; }
    bool IsCancelled() const { return cancelRequested; }
    const QString& FileName() const { return fileName; }
    // Waits for the thread to end; the loaded set then belongs to the caller.
    void Join();
    DataSet& LoadedSet() { return dataSet; }

signals:
    void Progress(const QString& filename, int percent, qint64 size);
    void Message(const QString& filename, const QString& message);
    void ThreadFinished(QDataSetThread* thread);

protected:
    void run() override;

private:
    void Load();

    std::atomic<bool> cancelRequested{false};
    DataSet dataSet;
    QString fileName;
    std::atomic<int>* freeThreads;
    // Held by the worker while it fills dataSet and reports, so that the
    // hand-over is visible to tools that cannot see through QThread's locks.
    std::mutex loading;
};
