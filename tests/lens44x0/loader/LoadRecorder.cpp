/*
 * Test helpers for the loader: LoadRecorder subscribes to a QDataSet's signals and appends each
 * one as an Event in arrival order, and its queries filter that single list by file or kind.
 * WaitUntil turns the Qt event loop so that signals queued from load threads reach the recorder.
 * WriteZip and GenerateFor produce input files, and ExpectedKeys builds the keys a generated file
 * should yield.
 */
#include "LoadRecorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <quazip.h>
#include <quazipfile.h>

#include <algorithm>
#include <stdexcept>

#include "QDataSet.h"
#include "QDataSetThread.h"

// Only signals emitted after construction are recorded, so build the recorder before starting a
// load; with this as context, each connection ends when the recorder is destroyed.
LoadRecorder::LoadRecorder(QDataSet& loader)
{
    connect(&loader, &QDataSet::Progress, this, [this](const QString& file, int percent, qint64 size) {
        events.push_back({Event::Progress, file, percent, size, {}});
    });
    connect(&loader, &QDataSet::Message, this, [this](const QString& file, const QString& text) {
        // A message carries no percent or size, so both are stored as 0.
        events.push_back({Event::Message, file, 0, 0, text});
    });
    connect(&loader, &QDataSet::FileLoaded, this,
            [this](const QString& file) { events.push_back({Event::Loaded, file, 0, 0, {}}); });
    connect(&loader, &QDataSet::FileRemoved, this,
            [this](const QString& file) { events.push_back({Event::Removed, file, 0, 0, {}}); });
}

std::vector<LoadRecorder::Event> LoadRecorder::Of(const QString& file) const
{
    std::vector<Event> found;
    for (const Event& event : events) {
        if (event.file == file)
            found.push_back(event);
    }
    return found;
}

int LoadRecorder::Count(Event::Kind kind) const
{
    int count = 0;
    // The comparison adds 1 for each match and 0 otherwise.
    for (const Event& event : events)
        count += event.kind == kind;
    return count;
}

std::vector<int> LoadRecorder::Percents(const QString& file) const
{
    std::vector<int> percents;
    for (const Event& event : Of(file)) {
        if (event.kind == Event::Progress)
            percents.push_back(event.percent);
    }
    return percents;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Each pass waits at most 20 ms for events; done is asked once more after the deadline, so a
    // condition met at the last moment still counts.
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

QStringList RunningLoads(QDataSet& loader)
{
    QStringList names;
    // Only direct children are listed.
    for (QDataSetThread* thread : loader.findChildren<QDataSetThread*>(QString(), Qt::FindDirectChildrenOnly))
        names << thread->FileName();
    return names;
}

GeneratedFile GenerateFor(const TempFolder& folder, const std::string& instrument,
                          std::int64_t seconds, int badChecksumEvery)
{
    DataGenerator::Options options;
    options.instrument = instrument;
    options.seconds = seconds;
    options.badChecksumEvery = badChecksumEvery;
    return Generate(options, folder.File(instrument + ".txt"));
}

void WriteZip(const QString& path, const std::vector<std::pair<QString, QByteArray>>& entries, bool stored)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        throw std::runtime_error("cannot write " + path.toStdString());
    for (const auto& [name, bytes] : entries) {
        QuaZipFile entry(&zip);
        // Method 0 writes the entry stored, Z_DEFLATED compresses it; entries keep the given
        // order, repeated names included.
        if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(name), nullptr, 0, stored ? 0 : Z_DEFLATED))
            throw std::runtime_error("cannot add " + name.toStdString());
        entry.write(bytes);
        entry.close();
    }
    zip.close();
}

std::vector<std::string> ExpectedKeys(const GeneratedFile& file, const std::string& instrument)
{
    std::vector<std::string> keys;
    // at throws std::out_of_range when DATA0 is absent.
    for (const std::string& name : file.names.at("DATA0"))
        keys.push_back(instrument + ":DATA:" + name);
    std::sort(keys.begin(), keys.end());
    return keys;
}
