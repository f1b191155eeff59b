/*
 * Runs helper programs as child processes wrapped in setpriv, so they are killed if the test
 * process dies, and collects their output into log. The constructor points DBUS_SYSTEM_BUS_ADDRESS
 * at a socket in a temporary folder shared by every sandbox of the process. StartBus writes a
 * permissive system-type configuration and starts dbus-daemon on that socket. StartDaemon then
 * makes a network namespace, brings up its loopback with multicast, and starts avahi-daemon inside
 * it. Publish and PublishAddress start avahi-publish children, and the destructor stops everything
 * in reverse dependency order before restoring the variable.
 */
#include "AvahiSandbox.h"

#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cstdlib>
#include <stdexcept>

namespace {

// kStartMs caps each wait for a program to start, print its ready line or, under Run, finish.
// kStopMs caps the wait after terminate and again after kill.
constexpr int kStartMs = 10000;
constexpr int kStopMs = 5000;

const char kBusVariable[] = "DBUS_SYSTEM_BUS_ADDRESS";

// Searches PATH first, then the listed sbin and bin folders; throws when neither search finds the
// program.
QString FindProgram(const QString& name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    if (path.isEmpty())
        throw std::runtime_error("program not found: " + name.toStdString());
    return path;
}

// Reads the process's output until it contains marker or the time is up.
bool WaitForOutput(QProcess& process, const QByteArray& marker, QByteArray& seen)
{
    // One deadline covers the whole wait. Each poll blocks at most 200 ms, so a process that exits
    // is noticed quickly. Output accumulates in seen, so a marker split across two reads is still
    // found.
    QDeadlineTimer deadline(kStartMs);
    while (!seen.contains(marker)) {
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 200)));
        seen += process.readAll();
    }
    return true;
}

} // namespace

// The pid plus eight zero-padded hex digits of a random number, e.g. kv-avahi-1234-00a1b2c3, keep
// namespaces of parallel test processes and successive sandboxes apart.
AvahiSandbox::AvahiSandbox()
    : namespaceName(QStringLiteral("kv-avahi-%1-%2")
                        .arg(getpid())
                        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')))
{
    if (!dir.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    // The previous value is saved so the destructor can restore it, or unset the variable if it
    // was absent.
    hadBusAddress = qEnvironmentVariableIsSet(kBusVariable);
    savedBusAddress = qgetenv(kBusVariable);
    // Set before any bus runs: clients that connect before StartBus find nothing at this socket.
    qputenv(kBusVariable, "unix:path=" + BusSocket().toUtf8());
}

QString AvahiSandbox::BusSocket()
{
    // A function-local static is made on first call and kept until the process exits, so every
    // sandbox gets the same socket path.
    static const QTemporaryDir busDir;
    if (!busDir.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    return busDir.filePath("bus");
}

AvahiSandbox::~AvahiSandbox()
{
    // Publishers go first while the daemon still runs, and the daemon goes before its namespace is
    // deleted. The bus goes last because avahi-daemon is one of its clients.
    for (QProcess* publisher : publishers)
        Stop(publisher);
    if (daemon)
        Stop(daemon);
    // namespaceMade is set only after "ip netns add" succeeds, so a failed add is not followed by
    // a delete.
    if (namespaceMade)
        QProcess::execute(ipProgram, {"netns", "del", namespaceName});
    if (bus)
        Stop(bus);
    if (hadBusAddress)
        qputenv(kBusVariable, savedBusAddress);
    else
        qunsetenv(kBusVariable);
}

bool AvahiSandbox::CanMakeNamespace()
{
    return geteuid() == 0;
}

void AvahiSandbox::WriteFile(const QString& name, const QByteArray& text) const
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        throw std::runtime_error("cannot write " + file.fileName().toStdString());
}

// processes owns every QProcess, so the returned raw pointers stay valid until the sandbox is
// destroyed. Merged channels put stderr into the logged output.
QProcess* AvahiSandbox::Start(const QString& program, const QStringList& arguments)
{
    processes.push_back(std::make_unique<QProcess>());
    QProcess* process = processes.back().get();
    process->setObjectName(program);
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Killed with the test, should the test die before its clean-up.
    process->start(FindProgram("setpriv"),
                   QStringList{"--pdeathsig", "KILL", "--", FindProgram(program)} + arguments);
    if (!process->waitForStarted(kStartMs))
        throw std::runtime_error("cannot start " + program.toStdString());
    return process;
}

// Asks the process to terminate and kills it if it outlasts kStopMs. Whatever output is left is
// then appended to log under the program's name.
void AvahiSandbox::Stop(QProcess* process)
{
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(kStopMs)) {
            process->kill();
            process->waitForFinished(kStopMs);
        }
    }
    log += process->objectName().toStdString() + ":\n" + process->readAll().toStdString() + "\n";
}

// Runs a program to completion and logs its command line and output. Throws on timeout, crash or a
// non-zero exit code.
void AvahiSandbox::Run(const QString& program, const QStringList& arguments)
{
    QProcess* process = Start(program, arguments);
    const bool finished = process->waitForFinished(kStartMs);
    const QByteArray output = process->readAll();
    log += program.toStdString() + " " + arguments.join(' ').toStdString() + ":\n"
           + output.toStdString() + "\n";
    if (!finished || process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " " + arguments.join(' ').toStdString()
                                 + " failed: " + output.toStdString());
}

void AvahiSandbox::StartBus()
{
    if (bus)
        return;
    // The socket path is shared by every sandbox of the process, so a file left by an earlier bus
    // is removed first.
    const QString socket = BusSocket();
    QFile::remove(socket);
    // A system-type bus on the shared socket that lets any user own any name and send or receive
    // every message type.
    WriteFile("bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n"
              "  <type>system</type>\n"
              "  <listen>unix:path=" + socket.toUtf8() + "</listen>\n"
              "  <auth>EXTERNAL</auth>\n"
              "  <policy context=\"default\">\n"
              "    <allow user=\"*\"/>\n"
              "    <allow own=\"*\"/>\n"
              "    <allow send_type=\"method_call\"/>\n"
              "    <allow send_type=\"signal\"/>\n"
              "    <allow send_type=\"method_return\"/>\n"
              "    <allow send_type=\"error\"/>\n"
              "    <allow receive_type=\"method_call\"/>\n"
              "    <allow receive_type=\"signal\"/>\n"
              "    <allow receive_type=\"method_return\"/>\n"
              "    <allow receive_type=\"error\"/>\n"
              "  </policy>\n"
              "</busconfig>\n");
    // --nofork keeps dbus-daemon the child QProcess watches. --print-address=1 prints its address
    // on stdout, which is awaited below so the bus is ready before any client connects.
    bus = Start("dbus-daemon",
                {"--config-file=" + dir.filePath("bus.conf"), "--nofork", "--nopidfile",
                 "--print-address=1"});
    QByteArray seen;
    if (!WaitForOutput(*bus, "unix:path=", seen))
        throw std::runtime_error("dbus-daemon did not start: " + seen.toStdString());
    log += "dbus-daemon: " + seen.toStdString();
}

void AvahiSandbox::StartDaemon()
{
    if (daemon)
        return;
    StartBus();
    // Restricts the daemon to lo and enables its D-Bus interface. The high rate-limit burst keeps
    // fast publish cycles from being throttled. The host name kvsandbox is what tests see as
    // kvsandbox.local.
    WriteFile("avahi-daemon.conf",
              "[server]\n"
              "host-name=kvsandbox\n"
              "use-ipv4=yes\n"
              "use-ipv6=yes\n"
              "allow-interfaces=lo\n"
              "enable-dbus=yes\n"
              "ratelimit-interval-usec=1000000\n"
              "ratelimit-burst=1000\n"
              "[wide-area]\n"
              "enable-wide-area=no\n"
              "[publish]\n"
              "publish-hinfo=no\n"
              "publish-workstation=no\n");
    ipProgram = FindProgram("ip");
    const QString& ip = ipProgram;
    // A new namespace's loopback starts down, so it is brought up with multicast before the daemon
    // can use it.
    Run(ip, {"netns", "add", namespaceName});
    namespaceMade = true;
    Run(ip, {"netns", "exec", namespaceName, ip, "link", "set", "lo", "up", "multicast", "on"});
    // "ip netns exec" gives the daemon a mount namespace of its own: a fresh
    // /run keeps its pid file and socket apart from a host daemon's, and an
    // empty services folder keeps the host's static services out.
    daemon = Start(ip, {"netns", "exec", namespaceName, "sh", "-c",
                        "mount -t tmpfs tmpfs /run"
                        " && { [ ! -d /etc/avahi/services ] || mount -t tmpfs tmpfs /etc/avahi/services; }"
                        " && exec \"$0\" -f \"$1\" --no-drop-root --no-chroot --no-rlimits",
                        FindProgram("avahi-daemon"), dir.filePath("avahi-daemon.conf")});
    QByteArray seen;
    // The daemon's own startup line marks it ready; on timeout the whole log is attached to the
    // error.
    if (!WaitForOutput(*daemon, "Server startup complete", seen))
        throw std::runtime_error("avahi-daemon did not start: " + seen.toStdString() + "\n" + Log());
    log += "avahi-daemon: " + seen.toStdString();
}

int AvahiSandbox::Publish(const std::string& name, const std::string& type, int port,
                          const std::vector<std::string>& txt, const std::string& host)
{
    // -s announces a service. -H names another host to announce it on, which then needs its own
    // address record, such as one from PublishAddress.
    QStringList arguments{"-s"};
    if (!host.empty())
        arguments << "-H" << QString::fromStdString(host);
    arguments << QString::fromStdString(name) << QString::fromStdString(type) << QString::number(port);
    for (const std::string& entry : txt)
        arguments << QString::fromStdString(entry);
    publishers.push_back(Start("avahi-publish", arguments));
    // The handle is the index in publishers. PublishAddress also appends there, so handles count
    // both kinds of publisher.
    return static_cast<int>(publishers.size()) - 1;
}

void AvahiSandbox::PublishAddress(const std::string& host, const std::string& address)
{
    QProcess* publisher = Start("avahi-publish", {"-a", "-R", QString::fromStdString(host),
                                                  QString::fromStdString(address)});
    publishers.push_back(publisher);
    QByteArray seen;
    // Waits until avahi-publish reports the address record established, so later services on that
    // host can resolve.
    if (!WaitForOutput(*publisher, "Established", seen))
        throw std::runtime_error("avahi-publish -a did not succeed: " + seen.toStdString());
}

void AvahiSandbox::Withdraw(int handle)
{
    // at() throws std::out_of_range for an unknown handle. The process stays in publishers and is
    // stopped again by the destructor.
    Stop(publishers.at(handle));
}

std::string AvahiSandbox::Log() const
{
    std::string text = log;
    // readAll drains each process's buffer, so output shown here is not repeated by a later Stop.
    for (const auto& process : processes)
        text += process->objectName().toStdString() + " (running):\n"
                + process->readAll().toStdString() + "\n";
    return text;
}
