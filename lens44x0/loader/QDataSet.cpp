#include "QDataSet.h"

#include <QFileInfo>
#include <QReadLocker>
#include <QWriteLocker>
#include <quazip.h>
#include <quazipfileinfo.h>

#include <algorithm>

#include "LineReader.h"
#include "QDataSetThread.h"

namespace {

struct Entry {
    QString name;  // empty for a plain file
    qint64 size = 0;
};

bool IsLoadable(const QFileInfo& info)
{
    return info.exists() && info.isFile() && info.isReadable();
}

bool IsArchiveName(const QString& filename)
{
    return filename.endsWith(".qgx", Qt::CaseInsensitive) || filename.endsWith(".zip", Qt::CaseInsensitive);
}

// What a load reads: every entry of an archive but the ".metadata" ones, or
// the plain file; empty when there is nothing to read.
std::vector<Entry> ListEntries(const QString& filename)
{
    const QFileInfo info(filename);
    if (!IsLoadable(info))
        return {};
    if (!IsArchiveName(filename))
        return {Entry{QString(), info.size()}};
    std::vector<Entry> entries;
    QuaZip zip(filename);
    if (!zip.open(QuaZip::mdUnzip))
        return entries;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 entry;
        if (!zip.getCurrentFileInfo(&entry) || entry.name.endsWith(".metadata", Qt::CaseInsensitive))
            continue;
        entries.push_back(Entry{entry.name, static_cast<qint64>(entry.uncompressedSize)});
    }
    return entries;
}

}  // namespace

QDataSet::QDataSet(QObject* parent) : QObject(parent) {}

QDataSet::~QDataSet()
{
    queue.clear();
    for (QDataSetThread* thread : threads)
        thread->Cancel();
    for (QDataSetThread* thread : threads) {
        thread->Join();
        delete thread;
    }
}

void QDataSet::AddFile(const QString& filename)
{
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

void QDataSet::LoadFile(const QString& filename, DataSet& target,
                        const std::atomic<bool>& cancelRequested)
{
    const std::vector<Entry> entries = ListEntries(filename);
    qint64 total = 0;
    for (const Entry& entry : entries)
        total += entry.size;
    const qint64 fileSize = QFileInfo(filename).size();

    emit Progress(filename, 0, fileSize);
    if (cancelRequested)
        return;
    qint64 before = 0;
    qint64 reported = 0;
    for (const Entry& entry : entries) {
        LineReader reader(filename, entry.name, 0);
        target.SetSubFile(entry.name.toStdString());
        int count = 0;
        while (!cancelRequested && reader.ReadLine()) {
            target.ParseLine(reader.LineOffset(), reader.LineBegin(), reader.LineEnd());
            if (++count < LinesPerProgressCheck)
                continue;
            count = 0;
            // A total of 0 (an entry that declared no size) gives no
            // intermediate value; a file that grew stops short of 100.
            if (total <= 0)
                continue;
            const qint64 percent = std::min<qint64>((reader.LineOffset() + before) * 100 / total, 99);
            if (percent > reported) {
                reported = percent;
                emit Progress(filename, static_cast<int>(percent), fileSize);
            }
        }
        if (cancelRequested)
            return;
        if (reader.GetStatus() != LineReader::Status::Ok)
            target.AddReadError(reader.GetErrorText());
        before += reader.DeviceSize();
    }
    emit Progress(filename, 100, fileSize);
    if (const std::uint32_t errors = target.GetChecksumErrors())
        emit Message(filename, QStringLiteral("Checksum errors: %1").arg(errors));
    const std::string errorText = target.GetErrorText();
    if (!errorText.empty())
        emit Message(filename, QString::fromStdString(errorText));
}

void QDataSet::OnThreadFinished(QDataSetThread* thread)
{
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
    StartThreads();
}

void QDataSet::StartThreads()
{
    while (!queue.empty() && threads.size() < MaxThreads) {
        auto* thread = new QDataSetThread(this, queue.front());
        queue.pop_front();
        threads.push_back(thread);
        connect(thread, &QDataSetThread::ThreadFinished, this, &QDataSet::OnThreadFinished);
        thread->start(QThread::InheritPriority);
    }
}
