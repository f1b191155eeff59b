#include "QDataSetThread.h"

#include "QDataSet.h"

QDataSetThread::QDataSetThread(QDataSet* loader, const QString& fileName)
    : QThread(loader), loader(loader), dataSet(fileName.toStdString()), fileName(fileName)
{
}

void QDataSetThread::Join()
{
    wait();
    std::lock_guard<std::mutex> ended(loading);
}

void QDataSetThread::run()
{
    std::lock_guard<std::mutex> guard(loading);
    if (loader)
        loader->LoadFile(fileName, dataSet, cancelRequested);
    emit ThreadFinished(this);
}
