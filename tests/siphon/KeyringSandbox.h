#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <string>

// A Secret Service keyring of the test's own: a session D-Bus without
// service activation and gnome-keyring-daemon on it, its keyrings under the
// given home, unlocked with a password of the sandbox. This process's session
// bus address points at it for the sandbox's life. Both daemons are stopped
// by the destructor.
class KeyringSandbox {
public:
    explicit KeyringSandbox(const std::string& home);
    ~KeyringSandbox();
    KeyringSandbox(const KeyringSandbox&) = delete;
    KeyringSandbox& operator=(const KeyringSandbox&) = delete;

    // Whether the keyring answers on the bus; the reason when not.
    bool Running() const { return running; }
    const std::string& Problem() const { return problem; }

private:
    bool WaitForName(const QString& name);
    void Stop(QProcess& process);

    QTemporaryDir dir;
    QProcess bus;
    QProcess keyring;
    QByteArray savedAddress;
    bool hadAddress = false;
    bool running = false;
    std::string problem;
};
