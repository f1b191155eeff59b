#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

class QProcess;

// A private DNS-SD world for one test: this process pointed through
// DBUS_SYSTEM_BUS_ADDRESS at a system-style D-Bus of its own and, on demand,
// an avahi-daemon in a network namespace of its own whose only interface is
// a multicast-capable loopback, so nothing leaves the machine and a daemon
// already running on the host is not disturbed. Services are announced with
// avahi-publish. Everything started is stopped by the destructor. Failures
// throw std::runtime_error with the output of the programs involved.
class AvahiSandbox {
public:
    AvahiSandbox();
    ~AvahiSandbox();
    AvahiSandbox(const AvahiSandbox&) = delete;
    AvahiSandbox& operator=(const AvahiSandbox&) = delete;

    // Whether this process may make network namespaces (needs root).
    static bool CanMakeNamespace();

    // Until StartBus, the process's bus address leads nowhere: clients find
    // no bus. The bus alone has no DNS-SD daemon on it.
    void StartBus();
    // Starts the bus if needed and the daemon, and waits until it runs.
    void StartDaemon();

    // Announces a service until Withdraw (without a host, on the daemon's
    // own host name, which has 127.0.0.1 and ::1). Returns a handle.
    int Publish(const std::string& name, const std::string& type, int port,
                const std::vector<std::string>& txt, const std::string& host = {});
    // Announces an A (or AAAA) record for a host name until the sandbox ends.
    void PublishAddress(const std::string& host, const std::string& address);
    void Withdraw(int handle);

    // The output of every program started so far, for failure messages.
    std::string Log() const;

private:
    QProcess* Start(const QString& program, const QStringList& arguments);
    void Stop(QProcess* process);
    void Run(const QString& program, const QStringList& arguments);
    void WriteFile(const QString& name, const QByteArray& text) const;

    // The D-Bus library reads the bus address once per process, so every
    // sandbox of a process puts its bus at the same place.
    static QString BusSocket();

    QTemporaryDir dir;
    QString namespaceName;
    QString ipProgram;
    bool namespaceMade = false;
    QByteArray savedBusAddress;
    bool hadBusAddress = false;
    QProcess* bus = nullptr;
    QProcess* daemon = nullptr;
    std::vector<std::unique_ptr<QProcess>> processes;
    std::vector<QProcess*> publishers;
    mutable std::string log;
};
