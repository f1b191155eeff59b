#pragma once

#include "ToolProcess.h"

#include <QFile>
#include <QStringList>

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
        Start({"--script", tool.WriteFile("script.txt", script), "--fault", QString::fromStdString(fault)}, idleLimitMs,
              60000);
    }

    // As the analyzer on a serial device, the far end of a socat pair.
    static std::unique_ptr<SimulatorProcess> OnSerial(const std::string& device, const QStringList& options)
    {
        return std::make_unique<SimulatorProcess>(QStringList{"--serial", QString::fromStdString(device)} + options);
    }

    int Port() const { return tool.Port(); }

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
    void Start(const QStringList& options, int idleLimitMs, int timeLimitMs)
    {
        tool.Start(QStringList{"--log", LogPath(), "--idle-limit", QString::number(idleLimitMs), "--time-limit",
                               QString::number(timeLimitMs)} +
                   options);
    }

    QString LogPath() const { return tool.FilePath("received.log"); }

    ToolProcess tool{"instrument-sim"};
};
