#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <stdexcept>
#include <string>
#include <utility>

// One of the project's tools (bin/NAME) run for one test, with a temporary
// folder of its own for the files it reads and writes: started with its
// arguments, the port it prints on its first line read, stopped when destroyed.
class ToolProcess {
public:
    explicit ToolProcess(QString name) : name(std::move(name)) {}
    ~ToolProcess() { Stop(); }

    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    void Start(const QStringList& arguments)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(KV_BINARY_DIR "/bin/") + name, arguments);
        if (!process.waitForStarted(5000))
            throw std::runtime_error(name.toStdString() + " did not start");
        while (!process.canReadLine() && process.waitForReadyRead(5000)) {
        }
        bool ok = false;
        port = process.readLine().trimmed().toInt(&ok);
        if (!ok)
            throw std::runtime_error(name.toStdString() + " printed no port");
    }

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

    int Port() const { return port; }
    QProcess& Process() { return process; }

    // The path of file in the tool's folder.
    QString FilePath(const char* file) const
    {
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        return dir.filePath(file);
    }

    // Writes text to file in the tool's folder; returns its path.
    QString WriteFile(const char* file, const std::string& text) const
    {
        QFile out(FilePath(file));
        if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), qint64(text.size())) != qint64(text.size()))
            throw std::runtime_error(std::string("cannot write ") + file);
        return out.fileName();
    }

private:
    QString name;
    QTemporaryDir dir;
    QProcess process;
    int port = 0;
};
