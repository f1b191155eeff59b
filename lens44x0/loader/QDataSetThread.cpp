#include "QDataSetThread.h"

#include "QDataSet.h"

QDataSetThread::QDataSetThread(QDataSet* loader, const QString& fileName)
    : QThread(loader), loader(loader), dataSet(fileName.toStdString()), fileName(fileName)
{
}

void QDataSetThread::run()
{
    if (loader)
        loader->LoadFile(fileName, dataSet, cancelRequested);
    emit ThreadFinished(this);
}
