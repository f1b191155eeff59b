#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DataFileLoad.h"

class QDataSet;

// Every signal of a loader, in the order received on this thread.
class LoadRecorder : public QObject {
public:
    struct Event {
        enum Kind { Progress, Message, Loaded, Removed } kind;
        QString file;
        int percent = 0;
        qint64 size = 0;
        QString text;
    };

    explicit LoadRecorder(QDataSet& loader);

    std::vector<Event> events;

    std::vector<Event> Of(const QString& file) const;
    int Count(Event::Kind kind) const;
    std::vector<int> Percents(const QString& file) const;
};

// Runs the event loop until done() holds or the time runs out; returns done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 120000);

// The loads that run now, in the order they started.
QStringList RunningLoads(QDataSet& loader);

// A generated file of an instrument of its own: "<folder>/<instrument>.txt".
GeneratedFile GenerateFor(const TempFolder& folder, const std::string& instrument,
                          std::int64_t seconds, int badChecksumEvery = 0);

// Writes a zip archive of the entries, in order, deflated or stored.
void WriteZip(const QString& path, const std::vector<std::pair<QString, QByteArray>>& entries,
              bool stored = false);

// The keys a loader must list for generated files.
std::vector<std::string> ExpectedKeys(const GeneratedFile& file, const std::string& instrument);
