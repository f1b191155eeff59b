#pragma once

#include "RemoteSession.h"

#include <atomic>
#include <chrono>
#include <mutex>

struct ssh_session_struct;
struct sftp_session_struct;
struct sftp_file_struct;

namespace siphon {

// One SSH session to an instrument with its SFTP channel: the only code that
// talks libssh. Password authentication; the server's host key is checked
// against an OpenSSH known-hosts file. Every call is bounded by a time-out,
// and Abort ends one from another thread by shutting the socket down.
class SshSession : public RemoteSession {
public:
    SshSession();
    ~SshSession() override;
    SshSession(const SshSession&) = delete;
    SshSession& operator=(const SshSession&) = delete;

    void SetConnectTimeout(std::chrono::milliseconds timeout) { connectTimeout = timeout; }
    void SetCommandTimeout(std::chrono::milliseconds timeout) { commandTimeout = timeout; }

    ConnectResult Connect(const Login& login) override;
    void Disconnect() override;
    bool IsConnected() const override { return session != nullptr; }
    std::string LastError() const override { return lastError; }
    std::string Fingerprint() const override { return fingerprint; }
    void Abort() override;
    // Whether host is a numeric address: IPv4 when it holds a ".", else IPv6
    // (port, when not empty, must be a valid service too).
    static bool IsNumericHost(const std::string& host, const std::string& port);
    // Whether the known-hosts file holds a key for that host and port.
    static bool IsKnownHost(const std::string& host, int port, const std::string& knownHostsFile);

    CommandOutput Run(const std::string& command) override;
    std::vector<RemoteFile> ReadDirectory(const std::string& folder, bool withFolders = false) override;
    std::string ReadRange(const std::string& remote, std::uint64_t offset, std::uint64_t length) override;
    void Download(const std::string& remote, const std::string& local, std::uint64_t resumeFrom = 0) override;
    void RestartSftp() override;
    void Rename(const std::string& from, const std::string& to) override;
    void Unlink(const std::string& path) override;

    // Syncs a local folder, so a file created or renamed in it stays.
    static void SyncFolder(const std::string& folder);

private:
    [[noreturn]] void Fail(const std::string& what);
    // The TCP connection, abortable; -1 with lastError set on failure.
    int OpenSocket(const std::string& host, int port);
    void CheckAborted() const;
    void RequireSftp() const;
    // A remote file open for reading.
    sftp_file_struct* OpenRemote(const std::string& remote);

    ssh_session_struct* session = nullptr;
    sftp_session_struct* sftp = nullptr;
    std::chrono::milliseconds connectTimeout{30000};
    std::chrono::milliseconds commandTimeout{10000};
    std::string lastError;
    std::string fingerprint;
    // The socket that Abort shuts down, guarded against its closing.
    std::mutex socketLock;
    int socket = -1;
    int wakeUp[2] = {-1, -1};
    std::atomic<bool> aborted{false};
};

} // namespace siphon
