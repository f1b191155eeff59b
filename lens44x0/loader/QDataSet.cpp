/*
 * Queues files and loads each on its own worker thread, at most MaxThreads at once. Each started
 * thread takes one slot from freeThreads, which it is also handed. A finished load's set is merged
 * into the shared set under the write lock unless it was cancelled; its slot is then returned and
 * the next queued file starts. Queries and Read only take the read lock.
 */
#include "QDataSet.h"

#include <QFileInfo>
#include <QReadLocker>
#include <QWriteLocker>

#include <algorithm>

#include "QDataSetThread.h"

namespace {

bool IsLoadable(const QFileInfo& info)
{
    return info.exists() && info.isFile() && info.isReadable();
}

}  // namespace

QDataSet::QDataSet(QObject* parent) : QObject(parent) {}

QDataSet::~QDataSet()
{
    queue.clear();
    // Every thread is cancelled before any is joined, so the wait lasts as long as the slowest
    // thread, not the sum of all.
    for (QDataSetThread* thread : threads)
        thread->Cancel();
    for (QDataSetThread* thread : threads) {
        thread->Join();
        delete thread;
    }
}

void QDataSet::AddFile(const QString& filename)
{
    // Drops a queued or running load and the data of the same name first; a file that is not
    // loadable therefore ends up removed.
    RemoveFile(filename);
    const QFileInfo info(filename);
    if (!IsLoadable(info))
        return;
    queue.push_back(filename);
    emit Progress(filename, 0, info.size());
    StartThreads();
}

void QDataSet::RemoveFile(const QString& filename)
{
    queue.erase(std::remove(queue.begin(), queue.end(), filename), queue.end());
    for (QDataSetThread* thread : threads) {
        if (thread->FileName() == filename)
            thread->Cancel();
    }
    {
        QWriteLocker locker(&lock);
        shared.RemoveFile(filename.toStdString());
    }
    emit FileRemoved(filename);
}

void QDataSet::GetVariableKeys(std::set<std::string>& keys)
{
    QReadLocker locker(&lock);
    shared.GetVariableKeys(keys);
}

void QDataSet::GetData(const std::string& key, const std::string& statistic,
                       std::vector<double>& times, std::vector<double>& values, double t0, double t1)
{
    QReadLocker locker(&lock);
    shared.GetData(key, statistic, times, values, t0, t1);
}

void QDataSet::GetValueRange(const std::string& key, double& lo, double& hi)
{
    QReadLocker locker(&lock);
    shared.GetValueRange(key, lo, hi);
}

void QDataSet::Read(const std::function<void(const DataSet&)>& read)
{
    QReadLocker locker(&lock);
    read(shared);
}

void QDataSet::OnThreadFinished(QDataSetThread* thread)
{
    // Joined before its set is read; a cancelled load's data is dropped.
    thread->Join();
    if (!thread->IsCancelled()) {
        {
            QWriteLocker locker(&lock);
            shared.TakeLoaded(thread->LoadedSet());
        }
        emit FileLoaded(thread->FileName());
    }
    threads.erase(std::remove(threads.begin(), threads.end(), thread), threads.end());
    delete thread;
    // The slot comes back before StartThreads, so the next queued file can take it.
    ++freeThreads;
    StartThreads();
}

void QDataSet::StartThreads()
{
    // With three files loading, freeThreads is 7, and those slots stay open to helpers of a large
    // load.
    while (!queue.empty() && threads.size() < MaxThreads) {
        auto* thread = new QDataSetThread(this, queue.front(), &freeThreads);
        --freeThreads;
        queue.pop_front();
        threads.push_back(thread);
        connect(thread, &QDataSetThread::Progress, this, &QDataSet::Progress);
        connect(thread, &QDataSetThread::Message, this, &QDataSet::Message);
        connect(thread, &QDataSetThread::ThreadFinished, this, &QDataSet::OnThreadFinished);
        thread->start(QThread::InheritPriority);
    }
}
