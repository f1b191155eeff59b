#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

struct ssh_session_struct;
struct sftp_session_struct;

namespace siphon {

// One SSH session to an instrument with its SFTP channel: the only code that
// talks libssh. Password authentication; the server's host key is checked
// against an OpenSSH known-hosts file. Every call is bounded by a time-out.
// Failures after connecting throw SshSession::Error with libssh's message.
class SshSession {
public:
    class Error : public std::runtime_error {
    public:
        explicit Error(const std::string& message) : std::runtime_error(message) {}
    };

    enum class ConnectResult { Connected, Failed, HostKeyRefused, HostKeyChanged };

    // Asked for a key the known-hosts file does not hold, with its SHA256
    // fingerprint ("SHA256:..."); true trusts it and adds it to the file.
    using TrustQuestion = std::function<bool(const std::string& fingerprint)>;

    struct CommandOutput {
        std::string out;
        std::string err;
    };

    struct RemoteFile {
        std::string name;
        std::uint64_t size = 0;
        std::int64_t modified = 0;  // seconds since 1970
        bool folder = false;
    };

    SshSession();
    ~SshSession();
    SshSession(const SshSession&) = delete;
    SshSession& operator=(const SshSession&) = delete;

    void SetConnectTimeout(std::chrono::milliseconds timeout) { connectTimeout = timeout; }
    void SetCommandTimeout(std::chrono::milliseconds timeout) { commandTimeout = timeout; }

    // Connects, checks the host key, authenticates and opens SFTP. Any open
    // session is closed first. The reason of a failure is in LastError.
    ConnectResult Connect(const std::string& host, int port, const std::string& user, const std::string& password,
                          const std::string& knownHostsFile, const TrustQuestion& trustUnknown);
    void Disconnect();
    // Whether the known-hosts file holds a key for that host and port.
    static bool IsKnownHost(const std::string& host, int port, const std::string& knownHostsFile);
    bool IsConnected() const { return session != nullptr; }
    const std::string& LastError() const { return lastError; }
    // The fingerprint of the host key checked at the last Connect.
    const std::string& Fingerprint() const { return fingerprint; }

    // Runs one command on its own exec channel; all of stdout, then stderr.
    CommandOutput Run(const std::string& command);
    // The regular files of a remote folder, with its sub-folders when asked.
    std::vector<RemoteFile> ReadDirectory(const std::string& folder, bool withFolders = false);
    // Copies a remote file into a local file that must not exist yet, or with
    // resumeFrom the rest of it onto the end of an existing local regular
    // file, and gives it the remote file's modification time.
    void Download(const std::string& remote, const std::string& local, std::uint64_t resumeFrom = 0);
    // Closes the SFTP channel and opens it again.
    void RestartSftp();
    // Renames; refuses when the target exists.
    void Rename(const std::string& from, const std::string& to);
    void Unlink(const std::string& path);

private:
    [[noreturn]] void Fail(const std::string& what);

    ssh_session_struct* session = nullptr;
    sftp_session_struct* sftp = nullptr;
    std::chrono::milliseconds connectTimeout{30000};
    std::chrono::milliseconds commandTimeout{10000};
    std::string lastError;
    std::string fingerprint;
};

} // namespace siphon
