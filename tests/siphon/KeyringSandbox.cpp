/*
 * Starts a private D-Bus session bus and an unlocked gnome-keyring-daemon for tests, with HOME set
 * to the given folder. The constructor writes a bus config listening on a socket in dir, starts
 * dbus-daemon and points this process's DBUS_SESSION_BUS_ADDRESS at it. It waits for the bus name,
 * then starts the keyring and waits for its secrets name. Any failure sets problem and returns
 * early; running is true only when every step succeeded. The destructor stops the keyring before
 * the bus and restores the address variable.
 */
#include "KeyringSandbox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <cstdlib>

KeyringSandbox::KeyringSandbox(const std::string& home)
    : savedAddress(qgetenv("DBUS_SESSION_BUS_ADDRESS")), hadAddress(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
{
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()
        || QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty()) {
        problem = "dbus-daemon or gnome-keyring-daemon is not installed";
        return;
    }
    const QString address = "unix:path=" + dir.path() + "/bus";
    QFile config(dir.path() + "/session.conf");
    config.open(QIODevice::WriteOnly);
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><type>session</type><listen>"
                 + address.toUtf8()
                 + "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                   "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    config.close();
    QDir().mkpath(dir.path() + "/run");
    // The XDG base directory rules require the runtime folder to be owner-only.
    QFile::setPermissions(dir.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(home));
    environment.insert("XDG_RUNTIME_DIR", dir.path() + "/run");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
    environment.remove("DISPLAY");
    bus.setProcessEnvironment(environment);
    bus.setProcessChannelMode(QProcess::MergedChannels);
    // Both daemons die with this process, however it ends.
    bus.start("setpriv", {"--pdeathsig", "KILL", "dbus-daemon", "--nofork", "--nopidfile",
                          "--config-file=" + config.fileName()});
    if (!bus.waitForStarted(5000)) {
        problem = "dbus-daemon did not start";
        return;
    }
    // Set only once the bus has started, so dbus-send in WaitForName and the code under test reach
    // the private bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    if (!WaitForName("org.freedesktop.DBus")) {
        problem = "the session bus did not answer: " + bus.readAll().toStdString();
        return;
    }
    keyring.setProcessEnvironment(environment);
    keyring.setProcessChannelMode(QProcess::MergedChannels);
    keyring.start("setpriv", {"--pdeathsig", "KILL", "gnome-keyring-daemon", "--foreground", "--unlock",
                              "--components=secrets"});
    if (!keyring.waitForStarted(5000)) {
        problem = "gnome-keyring-daemon did not start";
        return;
    }
    // With --unlock the daemon reads the unlock password from standard input; closing the channel
    // ends that input.
    keyring.write("sandbox-unlock\n");
    keyring.waitForBytesWritten(5000);
    keyring.closeWriteChannel();
    running = WaitForName("org.freedesktop.secrets");
    if (!running)
        problem = "the keyring did not answer: " + keyring.readAll().toStdString();
}

KeyringSandbox::~KeyringSandbox()
{
    Stop(keyring);
    Stop(bus);
    if (hadAddress)
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress);
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

bool KeyringSandbox::WaitForName(const QString& name)
{
    // Asks NameHasOwner through dbus-send every 50 ms for up to 10 s. Each call may take up to 2
    // s, and only a successful reply containing "boolean true" counts.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QProcess ask;
        ask.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus.NameHasOwner", "string:" + name});
        if (ask.waitForFinished(2000) && ask.exitCode() == 0 && ask.readAllStandardOutput().contains("boolean true"))
            return true;
        QThread::msleep(50);
    }
    return false;
}

void KeyringSandbox::Stop(QProcess& process)
{
    // A process that never started returns at once; otherwise it is asked to terminate, and killed
    // only after 5 s without exiting.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
