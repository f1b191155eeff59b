#pragma once

#include <QProcess>
#include <QTemporaryDir>

#include <sys/types.h>

#include <string>
#include <vector>

// The instrument's SSH side: OpenSSH's sshd on 127.0.0.1 and ::1 on two free
// ports with fake-instrument.sh as the login shell of the user "orvan", in
// private mount and PID namespaces: the user, /home and /run exist only in
// there (/home is a folder of this object's own), and every process of it
// ends with the object or with the test process. Needs root; Available says
// why not.
class FakeInstrument {
public:
    FakeInstrument();
    ~FakeInstrument();
    FakeInstrument(const FakeInstrument&) = delete;
    FakeInstrument& operator=(const FakeInstrument&) = delete;

    static bool Available(std::string& reason);

    int Port(int index) const { return ports[index]; }
    const std::string& Password() const { return password; }
    // The state lines of every port, or of one port only; the one-time
    // faults of the state happen again.
    void SetState(const std::string& lines, int port = 0) const;
    // The commands the instrument's shell received, in order.
    std::vector<std::string> Commands() const;
    void ClearCommands() const;
    // The path, seen from here, of the instrument's /home/orvan/data/relative.
    std::string DataPath(const std::string& relative = "") const;
    // A file below the data folder, owned by the user, with its modification
    // time in seconds since 1970 when one is given, else WrittenBefore
    // seconds ago: a run the test starts then is not in the second it was
    // written, nor in the day around the instrument's clock, where the
    // newest files of a folder may still be written.
    void AddFile(const std::string& relativePath, const std::string& bytes = "x\n", long long modified = 0) const;
    static constexpr long long WrittenBefore = 2 * 86400;
    // The SHA256 fingerprint of the host key in use, as ssh-keygen prints it.
    std::string Fingerprint() const;
    // How many files below the data folder's relative folder the
    // instrument's processes hold open now.
    int OpenFiles(const std::string& relative) const;
    // Restarts sshd with the spare host key.
    void SwapKey();
    // Restarts sshd allowing that many channels per connection (16 at first).
    void LimitSessions(int channels);
    // The SFTP server of sshd's Subsystem line: its internal-sftp, the test
    // relay (sftp-relay) in front of OpenSSH's sftp-server or of
    // gesftpserver, or gesftpserver.
    enum class SftpServer { Internal, Relay, RelayToGesftpserver, Gesftpserver };
    // Restarts sshd with that SFTP server (Internal at first).
    void UseSftpServer(SftpServer server);
    // The relay's case, read by each relay as it starts: lines of key=value
    // as `sftp-relay --help` lists them. Its count of starts, its marks of
    // files acted on and its log begin again.
    void SetRelayCase(const std::string& lines) const;
    // What the relays did, one line each: "ORDINAL CASE: what".
    std::vector<std::string> RelayLog() const;
    // Stops every process of sshd but the listening one: open connections
    // stay open and nothing answers on them; new ones are still accepted.
    void Freeze();
    // Lets them run again.
    void Thaw();

private:
    void StartSshd(const QString& key);
    void StopSshd();
    // The processes below the listening sshd.
    std::vector<pid_t> Sessions() const;
    static int FreePort();

    QTemporaryDir dir;
    std::string password;
    uid_t uid = 0;
    gid_t gid = 0;
    int ports[2] = {0, 0};
    QString hostKey;
    int channels = 16;
    SftpServer sftpServer = SftpServer::Internal;
    QProcess sshd;
    pid_t listener = 0;
};
