/*
 * Runs one file load on a QThread and hands the filled DataSet to whoever joins it. run holds the
 * loading mutex for the whole of Load, so Join, which waits for the thread and then takes that
 * mutex, returns only after the worker has finished writing the set. Load checks cancelRequested
 * through the callbacks it passes to LoadDataFile, and it emits the final progress and any
 * messages only when LoadDataFile returns true.
 */
#include "QDataSetThread.h"

#include <QFileInfo>

#include <algorithm>

#include "FileLoad.h"

QDataSetThread::QDataSetThread(QObject* parent, const QString& fileName, std::atomic<int>* freeThreads)
    : QThread(parent), dataSet(fileName.toStdString()), fileName(fileName), freeThreads(freeThreads)
{
}

void QDataSetThread::Join()
{
    wait();
    // Taking the mutex after wait() orders the caller after every write that run made while
    // holding it.
    std::lock_guard<std::mutex> ended(loading);
}

void QDataSetThread::run()
{
    std::lock_guard<std::mutex> guard(loading);
    Load();
    emit ThreadFinished(this);
}

void QDataSetThread::Load()
{
    const qint64 size = QFileInfo(fileName).size();
    emit Progress(fileName, 0, size);
    if (cancelRequested)
        return;
    FileLoadCallbacks callbacks;
    callbacks.cancelled = [this] { return cancelRequested.load(); };
    callbacks.progress = [this, size](int percent) { emit Progress(fileName, percent, size); };
    // The thread count passed is at least one, even if idealThreadCount reports zero or less;
    // freeThreads may be null.
    if (!LoadDataFile(fileName, dataSet, callbacks, std::max(QThread::idealThreadCount(), 1), freeThreads))
        return;
    emit Progress(fileName, 100, size);
    if (const std::uint32_t errors = dataSet.GetChecksumErrors())
        emit Message(fileName, QStringLiteral("Checksum errors: %1").arg(errors));
    const std::string errorText = dataSet.GetErrorText();
    if (!errorText.empty())
        emit Message(fileName, QString::fromStdString(errorText));
    const std::string nothing = dataSet.GetNoRecordsReason();
    if (!nothing.empty())
        emit Message(fileName, QString::fromStdString(nothing));
}
