#pragma once

#include <QProcess>
#include <QTemporaryDir>

#include <string>
#include <vector>

// The instrument's SSH side: fake-instrument.sh sets up the user "orvan" and
// its data folder, and this starts OpenSSH's sshd on 127.0.0.1 and ::1 on two
// free ports, stopped by its PID when the object goes (and the user locked).
// Needs root; Available says why not.
class FakeInstrument {
public:
    FakeInstrument();
    ~FakeInstrument();
    FakeInstrument(const FakeInstrument&) = delete;
    FakeInstrument& operator=(const FakeInstrument&) = delete;

    static bool Available(std::string& reason);

    int Port(int index) const { return ports[index]; }
    const std::string& Password() const { return password; }
    // The state lines of every port, or of one port only.
    void SetState(const std::string& lines, int port = 0) const;
    // The commands the instrument's shell received, in order.
    std::vector<std::string> Commands() const;
    void ClearCommands() const;
    // A file below /home/orvan/data, owned by the user, with its modification
    // time in seconds since 1970 when one is given.
    void AddFile(const std::string& relativePath, const std::string& bytes = "x\n", long long modified = 0) const;
    // The SHA256 fingerprint of the host key in use, as ssh-keygen prints it.
    std::string Fingerprint() const;
    // Restarts sshd with the spare host key.
    void SwapKey();

private:
    void StartSshd(const QString& key);
    void StopSshd();
    static int FreePort();

    QTemporaryDir dir;
    std::string password;
    int ports[2] = {0, 0};
    QString hostKey;
    QProcess sshd;
};
