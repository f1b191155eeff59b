#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Runs instrument-sim for one test, every received byte logged, and stops it
// when destroyed: as an analyzer (options such as "--model") or as a peer
// playing a script.
class SimulatorProcess {
public:
    explicit SimulatorProcess(const QStringList& options, int idleLimitMs = 30000, int timeLimitMs = 150000)
    {
        Start(options, idleLimitMs, timeLimitMs);
    }

    explicit SimulatorProcess(const std::string& script, const std::string& fault = "none", int idleLimitMs = 20000)
    {
        QFile file(Folder().filePath("script.txt"));
        if (!file.open(QIODevice::WriteOnly) || file.write(script.data(), qint64(script.size())) != qint64(script.size()))
            throw std::runtime_error("cannot write the script");
        file.close();
        Start({"--script", file.fileName(), "--fault", QString::fromStdString(fault)}, idleLimitMs, 60000);
    }

    ~SimulatorProcess()
    {
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    // As the analyzer on a serial device, the far end of a socat pair.
    static std::unique_ptr<SimulatorProcess> OnSerial(const std::string& device, const QStringList& options)
    {
        return std::make_unique<SimulatorProcess>(QStringList{"--serial", QString::fromStdString(device)} + options);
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

    // The complete lines received so far, without their LF.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        const std::string received = Received();
        for (size_t begin = 0, end; (end = received.find('\n', begin)) != std::string::npos; begin = end + 1)
            lines.push_back(received.substr(begin, end - begin));
        return lines;
    }

    // A loopback port nobody listens on: one a simulator has just given up.
    static int RefusedPort()
    {
        SimulatorProcess gone("");
        return gone.Port();
    }

private:
    const QTemporaryDir& Folder() const
    {
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        return dir;
    }

    void Start(const QStringList& options, int idleLimitMs, int timeLimitMs)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(KV_BINARY_DIR "/bin/instrument-sim"),
                      QStringList{"--log", LogPath(), "--idle-limit", QString::number(idleLimitMs), "--time-limit",
                                  QString::number(timeLimitMs)} + options);
        if (!process.waitForStarted(5000))
            throw std::runtime_error("instrument-sim did not start");
        while (!process.canReadLine() && process.waitForReadyRead(5000)) {
        }
        bool ok = false;
        port = process.readLine().trimmed().toInt(&ok);
        if (!ok)
            throw std::runtime_error("instrument-sim printed no port");
    }

    QString LogPath() const { return Folder().filePath("received.log"); }

    QTemporaryDir dir;
    QProcess process;
    int port = 0;
};
