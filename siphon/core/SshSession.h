#pragma once

#include "RemoteSession.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct ssh_session_struct;
struct sftp_session_struct;
struct ssh_counter_struct;
struct ssh_channel_struct;

namespace siphon {

class SftpQueue;
struct ChannelCloser;

// One SSH session to an instrument with its SFTP channel: the only code that
// talks libssh. Password authentication; the server's host key is checked
// against an OpenSSH known-hosts file. Every call is bounded: a call on which
// the instrument sends nothing for the stall time-out (a step of the
// handshake: the connect time-out) ends, as Abort ends one from another
// thread, by shutting the socket down. The session is lost only when SSH is:
// an SFTP channel that the instrument closes is opened anew. Files are read by
// siphon's own SFTP client (SftpQueue): many requests in flight, queued
// files several at once, a long file over several channels, so a far link
// is not paid a round trip per block or a few per file.
class SshSession : public RemoteSession {
public:
    SshSession();
    ~SshSession() override;
    SshSession(const SshSession&) = delete;
    SshSession& operator=(const SshSession&) = delete;

    // How long the TCP connection and each step of the handshake may take.
    void SetConnectTimeout(std::chrono::milliseconds timeout) { connectTimeout = timeout; }
    // How long Run gives a command to end.
    void SetCommandTimeout(std::chrono::milliseconds timeout) { commandTimeout = timeout; }
    // How long a call may receive nothing before the session is given up.
    void SetStallTimeout(std::chrono::milliseconds timeout) { stallTimeout = timeout; }

    ConnectResult Connect(const Login& login) override;
    void Disconnect() override;
    bool IsConnected() const override { return session != nullptr && !aborted && !lost; }
    std::string LastError() const override { return lastError; }
    std::string Fingerprint() const override { return fingerprint; }
    ClockReading InstrumentClock() override;
    void ConnectAgainAskingClock() override;
    void Abort() override;
    void ClearAbort() override;
    // Whether host is a numeric address: IPv4 when it holds a ".", else IPv6
    // (port, when not empty, must be a valid service too).
    static bool IsNumericHost(const std::string& host, const std::string& port);
    // Whether the known-hosts file holds a key for that host and port.
    static bool IsKnownHost(const std::string& host, int port, const std::string& knownHostsFile);

    CommandOutput Run(const std::string& command) override;
    CommandOutput RunBounded(const std::string& command, std::chrono::milliseconds limit,
                             const Answered& answered = nullptr) override;
    // Its output is taken as the files' answers come, and each Poll.
    std::unique_ptr<Command> Start(const std::string& command, std::chrono::milliseconds limit) override;
    std::vector<RemoteFile> ReadDirectory(const std::string& folder, bool everyKind = false) override;
    RemoteFile Stat(const std::string& path) override;
    using RemoteSession::Download;
    RemoteFile Download(const std::string& remote, const std::string& local, const DownloadOptions& options) override;
    void Queue(const std::string& remote, const std::string& local, const RemoteFile& listed,
               std::uint64_t resumeFrom, const Ended& ended, const Begins& begins = nullptr) override;
    void Finish() override;
    void RestartSftp() override;
    void Rename(const std::string& from, const std::string& to) override;
    void Unlink(const std::string& path) override;

private:
    class Watch;
    struct Asked;
    struct ClockAsk;
    class Started;

    // What a failed call ran over: the session (a command), its own SFTP
    // channel, or a channel of the file queue.
    enum class Over { Session, Sftp, Queue };
    // Throws Error with the reason; a lost or stalled session is marked so,
    // and every later call fails, until the next Connect. The session is lost
    // when SSH is, or when a channel of the queue failed.
    [[noreturn]] void Fail(const std::string& what, Over over = Over::Session);
    std::string StallText();
    // The TCP connection, abortable; -1 with lastError set on failure.
    int OpenSocket(const std::string& host, int port);
    void CheckAborted() const;
    // Opens a new SFTP channel in place of one the instrument closed while
    // SSH lives.
    void RequireSftp();
    bool SshAlive() const;
    // Whether the instrument closed or ended the session's own SFTP channel.
    bool SftpEnded() const;
    // The SFTP channel anew once it ended; a file client that ran on it
    // ends its files first.
    void RenewSftp();
    // Frees the SFTP channel, if any, and opens another; with again, a
    // refusal is asked again within the command time.
    void OpenSftp(bool again);
    // A channel of its own for a command. Refused beside SFTP's, whose
    // channel may be the only one the instrument allows, SFTP's is closed
    // for it (sftpClosed), once the files under way there ended.
    std::unique_ptr<ssh_channel_struct, ChannelCloser> CommandChannel(bool& sftpClosed);
    // Runs a command on its channel, which closes as it ends, or once
    // answered holds.
    CommandOutput RunOn(std::unique_ptr<ssh_channel_struct, ChannelCloser> channel, const std::string& command,
                        std::chrono::milliseconds limit, const Answered& answered);
    // SFTP after a command that closed it; the file client takes it again.
    void ReopenSftp();
    // Asks open until it gives a channel, at most the command time: an
    // instrument that allows one channel counts the last one until it let
    // it go.
    bool Given(const std::function<bool()>& open);
    // One listing; false when it failed or was cut short.
    bool List(const std::string& folder, bool everyKind, std::vector<RemoteFile>& files);
    // How often a long command asks the instrument for a sign of life.
    std::chrono::milliseconds KeepAliveEvery() const { return stallTimeout / 4; }
    // The client that reads files, started when first asked for: on
    // channels of its own, else on the SFTP channel's; nullptr when neither
    // can be had.
    SftpQueue* FileQueue();
    // Runs work on the file client; a failure of the session, or a channel
    // of it that broke, drops the client (and restarts the SFTP channel
    // when the client ran on it).
    template <typename Work>
    void OnQueue(Work work);
    // Asks the instrument's clock on a channel of its own, without waiting.
    void AskClock();
    // Moves the clock's question on without waiting, and takes its answer
    // once the command ended.
    void PushClock();
    // Waits for the clock's answer, at most until ClockTime after it was
    // asked; this computer's clock stands in when none came. untilClosed:
    // and until the instrument closed its channel, which an instrument that
    // allows one channel counts until then. False when that time ran out
    // first.
    bool TakeClock(bool untilClosed = false);
    // Sleeps until the instrument sends something, at most limit, and takes
    // it in.
    void AwaitPackets(std::chrono::milliseconds limit);
    // Takes the clock's answer, as far as it came, and closes its channel.
    void EndClock();
    void WatchLoop();
    // Returns the limit of the watch it replaced, 0 when none was armed.
    std::chrono::milliseconds ArmWatch(std::chrono::milliseconds limit);
    void DisarmWatch();

    ssh_session_struct* session = nullptr;
    sftp_session_struct* sftp = nullptr;
    std::unique_ptr<SftpQueue> queue;
    bool queueRefused = false;
    // The file client is at work: a command asked now comes from its files.
    bool queueWorking = false;
    std::chrono::milliseconds connectTimeout{30000};
    std::chrono::milliseconds commandTimeout{10000};
    std::chrono::milliseconds stallTimeout{60000};
    std::string lastError;
    std::string fingerprint;
    // What the last Connect was given, until the session closes.
    Login lastLogin;
    ClockReading clock;
    // The clock's question while its answer has not been taken.
    std::unique_ptr<ClockAsk> clockAsk;
    // What libssh counts of the packets that came in.
    std::unique_ptr<ssh_counter_struct> received;
    // The socket that Abort shuts down, guarded against its closing.
    std::mutex socketLock;
    int socket = -1;
    int wakeUp[2] = {-1, -1};
    std::atomic<bool> aborted{false};
    bool lost = false;
    // The stall watch: a deadline pushed on by every reply, and its thread.
    std::mutex watchLock;
    std::condition_variable watchWake;
    std::chrono::steady_clock::time_point watchDeadline = std::chrono::steady_clock::time_point::max();
    std::chrono::milliseconds watchLimit{0};
    std::chrono::milliseconds stalledAfter{0};
    bool watchEnds = false;
    std::atomic<bool> stalled{false};
    std::thread watcher;
};

} // namespace siphon
