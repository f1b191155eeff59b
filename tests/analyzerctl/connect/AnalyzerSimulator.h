/*
 * Starts an external simulator program with its own temporary log file, reads the TCP port it
 * prints as its first stdout line, and stops it when the object is destroyed. Lines() reads that
 * log back, split into lines, so a test can check what the simulator received. A static helper
 * tells whether an IPv6 loopback socket can be bound on this machine.
 */
#pragma once

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

// instrument-sim acting as an analyzer for one test: started with the given
// options, every received byte logged, stopped when destroyed.
class AnalyzerSimulator {
public:
    explicit AnalyzerSimulator(const QStringList& options)
    {
        // The log path lives in this folder, so the process is never started without a usable
        // folder.
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        // Only stderr is forwarded; stdout stays readable here for the port line.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(KV_BINARY_DIR "/bin/instrument-sim"),
                      QStringList{"--log", LogPath(), "--idle-limit", "30000", "--time-limit", "150000"} + options);
        if (!process.waitForStarted(5000))
            throw std::runtime_error("instrument-sim did not start");
        // Each wait lasts up to 5000 ms; the loop ends once a whole line is buffered or a wait
        // times out.
        while (!process.canReadLine() && process.waitForReadyRead(5000)) {
        }
        bool ok = false;
        // A first line such as "4410\n" trims to "4410" and gives 4410; with no line the empty
        // text fails to parse and the constructor throws.
        port = process.readLine().trimmed().toInt(&ok);
        if (!ok)
            throw std::runtime_error("instrument-sim printed no port");
    }

    ~AnalyzerSimulator()
    {
        // Polite stop first, with a forced kill only if the process is still running after 3000
        // ms.
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    int Port() const { return port; }

    // The lines received so far, without their LF.
    std::vector<std::string> Lines() const
    {
        QFile file(LogPath());
        std::vector<std::string> lines;
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        // Splitting "a\nb\n" gives {"a","b",""}, and the pop_back below drops the trailing piece;
        // a last line not yet ended by LF is dropped too.
        for (const QByteArray& line : file.readAll().split('\n'))
            lines.push_back(line.toStdString());
        lines.pop_back();
        return lines;
    }

    // Whether this machine can listen on ::1.
    static bool HasIPv6Loopback()
    {
        const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        // Port 0 lets the system pick any port; only whether ::1 can be bound matters, and the
        // socket is closed either way.
        const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }

private:
    QString LogPath() const { return dir.filePath("received.log"); }

    QTemporaryDir dir;
    QProcess process;
    int port = 0;
};
