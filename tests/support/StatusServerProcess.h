#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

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
        QStringList arguments{"--log", Folder().filePath("received.log"), "--idle-limit", "30000", "--time-limit",
                              "150000"};
        if (!replies.empty())
            arguments << "--status" << WriteReplies(replies);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(KV_BINARY_DIR "/bin/status-server-sim"), arguments + options);
        if (!process.waitForStarted(5000))
            throw std::runtime_error("status-server-sim did not start");
        while (!process.canReadLine() && process.waitForReadyRead(5000)) {
        }
        bool ok = false;
        port = process.readLine().trimmed().toInt(&ok);
        if (!ok)
            throw std::runtime_error("status-server-sim printed no port");
    }

    ~StatusServerProcess() { Stop(); }

    StatusServerProcess(const StatusServerProcess&) = delete;
    StatusServerProcess& operator=(const StatusServerProcess&) = delete;

    int Port() const { return port; }

    // The complete lines received so far, each with its connection's number
    // (numbered from 1 in the order accepted).
    std::vector<std::pair<int, std::string>> Lines() const
    {
        std::vector<std::pair<int, std::string>> lines;
        QFile file(Folder().filePath("received.log"));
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
    bool Ended(int waitMs) { return process.state() == QProcess::NotRunning || process.waitForFinished(waitMs); }

    void Stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    // A loopback port nobody listens on: one a server has just given up.
    static int RefusedPort()
    {
        StatusServerProcess gone;
        return gone.Port();
    }

private:
    const QTemporaryDir& Folder() const
    {
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        return dir;
    }

    QString WriteReplies(const std::vector<std::string>& replies) const
    {
        std::string text;
        for (const std::string& reply : replies)
            text += reply + "\n";
        QFile file(Folder().filePath("status.txt"));
        if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size()))
            throw std::runtime_error("cannot write the status replies");
        return file.fileName();
    }

    int CountEvents(const QByteArray& event)
    {
        while (process.state() == QProcess::Running && process.waitForReadyRead(0)) {
        }
        events += process.readAllStandardOutput();
        int count = 0;
        for (const QByteArray& line : events.split('\n'))
            count += line.startsWith(event) ? 1 : 0;
        return count;
    }

    QTemporaryDir dir;
    QProcess process;
    QByteArray events;
    int port = 0;
};
