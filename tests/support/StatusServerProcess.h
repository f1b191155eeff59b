#pragma once

#include "ToolProcess.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Runs status-server-sim for one test, every received line logged, and stops
// it when destroyed. options are its command-line options (they override the
// limits set here); replies, when given, are its replies to "status" in turn.
class StatusServerProcess {
public:
    explicit StatusServerProcess(const QStringList& options = {}, const std::vector<std::string>& replies = {})
    {
        QStringList arguments{"--log", tool.FilePath("received.log"), "--idle-limit", "30000", "--time-limit",
                              "150000"};
        if (!replies.empty())
            arguments << "--status" << WriteReplies(replies);
        tool.Start(arguments + options);
    }

    int Port() const { return tool.Port(); }

    // The complete lines received so far, each with its connection's number
    // (numbered from 1 in the order accepted).
    std::vector<std::pair<int, std::string>> Lines() const
    {
        std::vector<std::pair<int, std::string>> lines;
        QFile file(tool.FilePath("received.log"));
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        const std::string log = file.readAll().toStdString();
        for (size_t begin = 0, end; (end = log.find('\n', begin)) != std::string::npos; begin = end + 1) {
            const size_t space = log.find(' ', begin);
            lines.emplace_back(std::stoi(log.substr(begin, space - begin)), log.substr(space + 1, end - space - 1));
        }
        return lines;
    }

    // How many connections it has accepted and how many replies it has sent.
    int Connections() { return CountEvents("accepted "); }
    int Replies() { return CountEvents("replied "); }

    // Whether it ends by itself within waitMs.
    bool Ended(int waitMs)
    {
        return tool.Process().state() == QProcess::NotRunning || tool.Process().waitForFinished(waitMs);
    }

    void Stop() { tool.Stop(); }

    // A loopback port nobody listens on: one a server has just given up.
    static int RefusedPort()
    {
        StatusServerProcess gone;
        return gone.Port();
    }

private:
    QString WriteReplies(const std::vector<std::string>& replies) const
    {
        std::string text;
        for (const std::string& reply : replies)
            text += reply + "\n";
        return tool.WriteFile("status.txt", text);
    }

    int CountEvents(const QByteArray& event)
    {
        QProcess& process = tool.Process();
        while (process.state() == QProcess::Running && process.waitForReadyRead(0)) {
        }
        events += process.readAllStandardOutput();
        int count = 0;
        for (const QByteArray& line : events.split('\n'))
            count += line.startsWith(event) ? 1 : 0;
        return count;
    }

    ToolProcess tool{"status-server-sim"};
    QByteArray events;
};
