#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <stdexcept>
#include <string>

// Runs instrument-sim for one test: writes its script, reads the port it
// prints, and stops it when destroyed.
class SimulatorProcess {
public:
    explicit SimulatorProcess(const std::string& script, const std::string& fault = "none", int idleLimitMs = 20000)
    {
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        QFile file(dir.filePath("script.txt"));
        if (!file.open(QIODevice::WriteOnly) || file.write(script.data(), qint64(script.size())) != qint64(script.size()))
            throw std::runtime_error("cannot write the script");
        file.close();
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(KV_BINARY_DIR "/bin/instrument-sim"),
                      {"--script", file.fileName(), "--log", LogPath(), "--fault", QString::fromStdString(fault),
                       "--idle-limit", QString::number(idleLimitMs), "--time-limit", "60000"});
        if (!process.waitForStarted(5000))
            throw std::runtime_error("instrument-sim did not start");
        while (!process.canReadLine() && process.waitForReadyRead(5000)) {
        }
        bool ok = false;
        port = process.readLine().trimmed().toInt(&ok);
        if (!ok)
            throw std::runtime_error("instrument-sim printed no port");
    }

    ~SimulatorProcess()
    {
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    int Port() const { return port; }

    // Every byte the simulator has received so far.
    std::string Received() const
    {
        QFile file(LogPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll().toStdString();
    }

    // A loopback port nobody listens on: one a simulator has just given up.
    static int RefusedPort()
    {
        SimulatorProcess gone("");
        return gone.Port();
    }

private:
    QString LogPath() const { return dir.filePath("received.log"); }

    QTemporaryDir dir;
    QProcess process;
    int port = 0;
};
