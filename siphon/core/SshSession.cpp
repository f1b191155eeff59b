#include "SshSession.h"

#include "ChannelCloser.h"
#include "SettledTime.h"
#include "SftpQueue.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <libssh/sftp.h>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace siphon {

namespace {

// How long a channel refused while the instrument lets go of another waits
// at most before it is asked again.
constexpr int GivenAgainMs = 100;

std::string KeyFingerprint(ssh_session session)
{
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK)
        return {};
    unsigned char* hash = nullptr;
    size_t length = 0;
    std::string text;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == 0) {
        if (char* printed = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length)) {
            text = printed;
            ssh_string_free_char(printed);
        }
        ssh_clean_pubkey_hash(&hash);
    }
    ssh_key_free(key);
    return text;
}

// The read, write and execute bits of a remote entry; none are widened
// when the server does not send them.
std::uint32_t PermissionsOf(const sftp_attributes_struct* attributes)
{
    return attributes->flags & SSH_FILEXFER_ATTR_PERMISSIONS ? attributes->permissions & 0777 : 0600;
}

std::string Seconds(std::chrono::milliseconds time)
{
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time).count()) + " s";
}

} // namespace

// Arms the stall watch for one call; every reply pushes its deadline on.
// The watch of a call it runs within is armed again at its end.
class SshSession::Watch {
public:
    explicit Watch(SshSession& owner) : Watch(owner, owner.stallTimeout) {}
    Watch(SshSession& owner, std::chrono::milliseconds limit)
        : owner(owner), limit(limit), outer(owner.ArmWatch(limit))
    {
    }
    ~Watch()
    {
        if (outer.count() > 0)
            owner.ArmWatch(outer);
        else
            owner.DisarmWatch();
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    void Progress() { owner.ArmWatch(limit); }

private:
    SshSession& owner;
    const std::chrono::milliseconds limit;
    const std::chrono::milliseconds outer;
};

// A command on a channel of its own, moved on without waiting: its output is
// taken as it comes, whatever call takes in the session's packets.
struct SshSession::Asked {
    Asked(ssh_session session, std::string command) : channel(ssh_channel_new(session)), command(std::move(command))
    {
        ssh_callbacks_init(&callbacks);
        callbacks.userdata = this;
        callbacks.channel_data_function = [](ssh_session, ssh_channel, void* data, uint32_t length, int isStderr,
                                             void* self) -> int {
            auto& ask = *static_cast<Asked*>(self);
            if (!isStderr)
                ask.out.append(static_cast<const char*>(data), length);
            ask.came = std::chrono::steady_clock::now();
            return static_cast<int>(length);
        };
        callbacks.channel_eof_function = [](ssh_session, ssh_channel, void* self) {
            static_cast<Asked*>(self)->ended = true;
        };
        callbacks.channel_close_function = [](ssh_session, ssh_channel, void* self) {
            auto& ask = *static_cast<Asked*>(self);
            ask.ended = ask.closed = true;
        };
        if (channel)
            ssh_set_channel_callbacks(channel.get(), &callbacks);
        refused = failed = !channel;
    }
    // A channel freed before the instrument confirmed it lives on in the
    // session: it calls nothing of this.
    ~Asked()
    {
        if (channel)
            ssh_remove_channel_callbacks(channel.get(), &callbacks);
    }
    Asked(const Asked&) = delete;
    Asked& operator=(const Asked&) = delete;

    // Opens the channel, sends the command and takes what came, as far as
    // the instrument answered.
    void Push()
    {
        if (!sent && !failed) {
            ssh_session session = ssh_channel_get_session(channel.get());
            ssh_set_blocking(session, 0);
            if (!open) {
                const int state = ssh_channel_open_session(channel.get());
                open = state == SSH_OK;
                refused = failed = state == SSH_ERROR;
            }
            if (open) {
                const int state = ssh_channel_request_exec(channel.get(), command.c_str());
                sent = state == SSH_OK;
                failed = state == SSH_ERROR;
            }
            ssh_set_blocking(session, 1);
        }
        if (sent && !ended && !failed)
            failed = ssh_channel_poll(channel.get(), 0) == SSH_ERROR && !ended;
    }

    Channel channel;
    ssh_channel_callbacks_struct callbacks{};
    const std::string command;
    std::string out;
    const std::chrono::steady_clock::time_point asked = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point came = asked;
    bool open = false;
    // The instrument took the command.
    bool sent = false;
    bool ended = false;
    bool closed = false;
    // The instrument refused the channel (refused) or the command, or the
    // channel failed.
    bool refused = false;
    bool failed = false;
};

// The clock's command, taken only once the instrument closed its channel
// too when untilClosed.
struct SshSession::ClockAsk : Asked {
    explicit ClockAsk(ssh_session session) : Asked(session, ClockCommand) {}

    bool untilClosed = false;
};

// A command started for a caller, within its time and the stall watch's.
class SshSession::Started : public RemoteSession::Command {
public:
    Started(SshSession& owner, const std::string& command, std::chrono::milliseconds limit)
        : owner(owner), ask(owner.session, command), deadline(ask.asked + limit),
          keepAlive(ask.asked + owner.KeepAliveEvery()), packets(owner.received->in_packets)
    {
    }

    State Poll() override
    {
        if (owner.stalled || owner.aborted)
            owner.Fail("Channel lost running " + ask.command);
        ask.Push();
        if (ask.refused) {
            if (!owner.SshAlive())
                owner.Fail("Could not open a channel");
            return State::Refused;
        }
        if (ask.failed)
            owner.Fail((ask.sent ? "Channel lost running " : "Could not run ") + ask.command);
        if (ask.ended)
            return State::Ended;
        // A command may work long before it answers: the instrument's
        // answers to keep-alives show it is there meanwhile.
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            throw TimeOut("Time-out running " + ask.command);
        if (owner.received->in_packets != packets) {
            packets = owner.received->in_packets;
            owner.ArmWatch(owner.stallTimeout);
        }
        if (now >= keepAlive) {
            ssh_send_keepalive(owner.session);
            keepAlive = now + owner.KeepAliveEvery();
        }
        return State::Running;
    }

    const std::string& Out() const override { return ask.out; }

private:
    SshSession& owner;
    Asked ask;
    const std::chrono::steady_clock::time_point deadline;
    std::chrono::steady_clock::time_point keepAlive;
    std::uint64_t packets;
};

SshSession::SshSession() : received(std::make_unique<ssh_counter_struct>())
{
    if (::pipe2(wakeUp, O_CLOEXEC | O_NONBLOCK) != 0)
        wakeUp[0] = wakeUp[1] = -1;
    watcher = std::thread([this] { WatchLoop(); });
}

SshSession::~SshSession()
{
    {
        std::lock_guard<std::mutex> hold(watchLock);
        watchEnds = true;
    }
    watchWake.notify_one();
    watcher.join();
    Disconnect();
    for (int fd : wakeUp) {
        if (fd >= 0)
            ::close(fd);
    }
}

void SshSession::WatchLoop()
{
    const auto idle = std::chrono::steady_clock::time_point::max();
    std::unique_lock<std::mutex> hold(watchLock);
    while (!watchEnds) {
        if (watchDeadline == idle) {
            watchWake.wait(hold);
        } else if (std::chrono::steady_clock::now() >= watchDeadline) {
            watchDeadline = idle;
            stalledAfter = watchLimit;
            stalled = true;
            std::lock_guard<std::mutex> holdSocket(socketLock);
            if (socket >= 0)
                ::shutdown(socket, SHUT_RDWR);
        } else {
            watchWake.wait_until(hold, watchDeadline);
        }
    }
}

std::chrono::milliseconds SshSession::ArmWatch(std::chrono::milliseconds limit)
{
    bool wasIdle;
    std::chrono::milliseconds replaced;
    {
        std::lock_guard<std::mutex> hold(watchLock);
        wasIdle = watchDeadline == std::chrono::steady_clock::time_point::max();
        replaced = wasIdle ? std::chrono::milliseconds(0) : watchLimit;
        watchDeadline = std::chrono::steady_clock::now() + limit;
        watchLimit = limit;
    }
    // A later deadline needs no wake-up: the watch looks again when the old one passes.
    if (wasIdle)
        watchWake.notify_one();
    return replaced;
}

void SshSession::DisarmWatch()
{
    std::lock_guard<std::mutex> hold(watchLock);
    watchDeadline = std::chrono::steady_clock::time_point::max();
}

void SshSession::Disconnect()
{
    lastLogin = {};
    queue.reset();
    queueRefused = false;
    clockAsk.reset();
    if (sftp) {
        sftp_free(sftp);
        sftp = nullptr;
    }
    if (session) {
        ssh_disconnect(session);
        ssh_free(session);
        session = nullptr;
    }
    // libssh leaves a socket it was given open.
    std::lock_guard<std::mutex> hold(socketLock);
    if (socket >= 0)
        ::close(socket);
    socket = -1;
}

void SshSession::Abort()
{
    aborted = true;
    std::lock_guard<std::mutex> hold(socketLock);
    if (wakeUp[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeUp[1], &byte, 1);
    }
    if (socket >= 0)
        ::shutdown(socket, SHUT_RDWR);
}

void SshSession::ClearAbort()
{
    if (!aborted.exchange(false))
        return;
    char drained[64];
    while (wakeUp[0] >= 0 && ::read(wakeUp[0], drained, sizeof drained) > 0) {
    }
    // Abort shut the socket down.
    if (session)
        lost = true;
}

void SshSession::CheckAborted() const
{
    if (aborted)
        throw Error("Cancelled");
    if (lost)
        throw Error("The connection to the instrument was lost");
}

void SshSession::RequireSftp()
{
    CheckAborted();
    if (!sftp)
        throw Error("Not connected");
    if (SftpEnded() && SshAlive())
        RenewSftp();
}

bool SshSession::SshAlive() const
{
    return session && !stalled && !aborted && ssh_is_connected(session);
}

bool SshSession::SftpEnded() const
{
    return sftp && (!ssh_channel_is_open(sftp->channel) || ssh_channel_is_eof(sftp->channel));
}

bool SshSession::IsNumericHost(const std::string& host, const std::string& port)
{
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    hints.ai_family = host.find('.') == std::string::npos ? AF_INET6 : AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), port.empty() ? nullptr : port.c_str(), &hints, &result) != 0)
        return false;
    freeaddrinfo(result);
    return true;
}

bool SshSession::IsKnownHost(const std::string& host, int port, const std::string& knownHostsFile)
{
    ssh_session probe = ssh_new();
    if (!probe)
        return false;
    const int noConfig = 0;
    ssh_options_set(probe, SSH_OPTIONS_HOST, host.c_str());
    ssh_options_set(probe, SSH_OPTIONS_PORT, &port);
    ssh_options_set(probe, SSH_OPTIONS_KNOWNHOSTS, knownHostsFile.c_str());
    ssh_options_set(probe, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    ssh_options_set(probe, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
    const bool known = ssh_session_has_known_hosts_entry(probe) == SSH_KNOWN_HOSTS_OK;
    ssh_free(probe);
    return known;
}

std::string SshSession::StallText()
{
    std::lock_guard<std::mutex> hold(watchLock);
    return "nothing came from the instrument for " + Seconds(stalledAfter);
}

void SshSession::Fail(const std::string& what, Over over)
{
    if (stalled) {
        lost = true;
        throw Error(what + ": " + StallText());
    }
    CheckAborted();
    // Only SSH's end ends the session: a closed SFTP channel is opened anew.
    const bool alive = over != Over::Queue && SshAlive();
    std::string message = what;
    const char* reason = nullptr;
    if (over == Over::Sftp && alive && SftpEnded())
        reason = "the instrument closed the SFTP channel";
    else if (over == Over::Sftp && sftp)
        reason = SftpQueue::StatusText(sftp_get_error(sftp));
    if (!reason && session)
        reason = ssh_get_error(session);
    if (reason && *reason)
        message += ": " + std::string(reason);
    if (!alive) {
        lost = true;
        message += " (the connection was lost)";
    }
    throw Error(message);
}

int SshSession::OpenSocket(const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int error = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found)) {
        lastError = ::gai_strerror(error);
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + connectTimeout;
    int connected = -1;
    lastError = "Connection failed";
    for (addrinfo* address = found; address && connected < 0 && !aborted; address = address->ai_next) {
        const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                address->ai_protocol);
        if (fd < 0)
            continue;
        // Requests are small and answered at once: none waits for the last one's acknowledgement.
        const int noDelay = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        {
            std::lock_guard<std::mutex> hold(socketLock);
            socket = fd;
        }
        int error = ::connect(fd, address->ai_addr, address->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            pollfd waits[2] = {{fd, POLLOUT, 0}, {wakeUp[0], POLLIN, 0}};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const int ready = ::poll(waits, wakeUp[0] >= 0 ? 2 : 1, static_cast<int>(std::max<long long>(0, left.count())));
            socklen_t length = sizeof error;
            if (ready <= 0 || aborted)
                error = ready == 0 ? ETIMEDOUT : ECANCELED;
            else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
        if (error == 0) {
            connected = fd;
            break;
        }
        lastError = std::strerror(error);
        {
            std::lock_guard<std::mutex> hold(socketLock);
            socket = -1;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    if (aborted && connected < 0)
        lastError = "Cancelled";
    return connected;
}

SshSession::ConnectResult SshSession::Connect(const Login& login)
{
    Disconnect();
    lastLogin = login;
    lastError.clear();
    fingerprint.clear();
    stalled = false;
    lost = false;
    const int fd = OpenSocket(login.host, login.port);
    if (fd < 0)
        return ConnectResult::Failed;
    session = ssh_new();
    if (!session) {
        Disconnect();
        lastError = "Out of memory";
        return ConnectResult::Failed;
    }
    // The watch ends a step that the instrument leaves unanswered; libssh's
    // own limit, longer, only backs it up.
    const std::chrono::milliseconds backstop = 2 * std::max(connectTimeout, stallTimeout);
    const long seconds = static_cast<long>(backstop.count() / 1000);
    const long micro = static_cast<long>((backstop.count() % 1000) * 1000);
    const int noConfig = 0;
    ssh_options_set(session, SSH_OPTIONS_FD, &fd);
    ssh_options_set(session, SSH_OPTIONS_HOST, login.host.c_str());
    ssh_options_set(session, SSH_OPTIONS_PORT, &login.port);
    ssh_options_set(session, SSH_OPTIONS_USER, login.user.c_str());
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &seconds);
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT_USEC, &micro);
    ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, login.knownHostsFile.c_str());
    ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
    *received = {};
    ssh_set_counters(session, nullptr, received.get());
    bool handshaking = true;
    const auto fail = [this, &handshaking](ConnectResult result) {
        const std::string reason = ssh_get_error(session);
        if (aborted)
            lastError = "Cancelled";
        else if (handshaking && stalled)
            lastError = "the instrument did not answer the SSH handshake within " + Seconds(connectTimeout);
        else if (handshaking)
            lastError = reason.empty() ? "the SSH handshake with the instrument failed" : reason;
        else
            lastError = "Could not open SFTP" + (stalled ? ": " + StallText() : reason.empty() ? "" : ": " + reason);
        Disconnect();
        return result;
    };
    {
        // Each step of the handshake may take the connect time.
        Watch handshake(*this, connectTimeout);
        if (ssh_connect(session) != SSH_OK)
            return fail(ConnectResult::Failed);
        fingerprint = KeyFingerprint(session);
        switch (ssh_session_is_known_server(session)) {
        case SSH_KNOWN_HOSTS_OK:
            break;
        case SSH_KNOWN_HOSTS_CHANGED:
        case SSH_KNOWN_HOSTS_OTHER:
            lastError = "host key changed";
            Disconnect();
            return ConnectResult::HostKeyChanged;
        case SSH_KNOWN_HOSTS_UNKNOWN:
        case SSH_KNOWN_HOSTS_NOT_FOUND:
            if (fingerprint.empty() || fingerprint != login.trustedFingerprint) {
                lastError = "host key not trusted";
                Disconnect();
                return ConnectResult::HostKeyUnknown;
            }
            if (ssh_session_update_known_hosts(session) != SSH_OK)
                return fail(ConnectResult::Failed);
            break;
        default:
            return fail(ConnectResult::Failed);
        }
        handshake.Progress();
        if (ssh_userauth_password(session, nullptr, login.password.c_str()) != SSH_AUTH_SUCCESS)
            return fail(ConnectResult::Failed);
    }
    handshaking = false;
    clock = {};
    if (login.askClock)
        AskClock();
    Watch watch(*this);
    sftp = sftp_new(session);
    bool clockHolds = false;
    try {
        // The clock's channel is open by now: its command goes out as SFTP
        // starts. An instrument that allows one channel refused SFTP's: it
        // tells its clock first, and may still count the clock's channel.
        PushClock();
        if (!sftp)
            clockHolds = !TakeClock(true);
    } catch (const Error&) {
        return fail(ConnectResult::Failed);
    }
    if (clockHolds) {
        // The clock's command, not ended in its time, holds that channel
        // until it ends: a new connection has a channel of its own, and the
        // clock keeps what it told, if anything.
        const ClockReading told = clock;
        Login again = login;
        again.askClock = false;
        const ConnectResult result = Connect(again);
        clock = told;
        return result;
    }
    for (int tried = 0; tried < 2 && !sftp; ++tried)
        sftp = sftp_new(session);
    if (!sftp || sftp_init(sftp) != SSH_OK)
        return fail(ConnectResult::Failed);
    return ConnectResult::Connected;
}

void SshSession::AskClock()
{
    clockAsk = std::make_unique<ClockAsk>(session);
    clock = {0, clockAsk->asked};
    // The channel's opening goes out; the answer is taken later.
    clockAsk->Push();
    if (clockAsk->failed)
        clockAsk.reset();
}

void SshSession::PushClock()
{
    if (!clockAsk)
        return;
    ClockAsk& ask = *clockAsk;
    ask.Push();
    // A session lost before the clock told it leaves this computer's clock
    // to judge the copies that ended; the next request finds the loss.
    if (ask.failed || (ask.ended && (ask.closed || !ask.untilClosed)))
        EndClock();
}

void SshSession::EndClock()
{
    const ClockAsk& ask = *clockAsk;
    clock = ClockReadingOf(ask.ended && !ask.failed ? ask.out : std::string(), ask.asked, ask.came - ask.asked);
    clockAsk.reset();
}

bool SshSession::TakeClock(bool untilClosed)
{
    if (clockAsk)
        clockAsk->untilClosed = untilClosed;
    PushClock();
    if (!clockAsk)
        return true;
    Watch watch(*this);
    std::uint64_t packets = received->in_packets;
    while (clockAsk) {
        if (stalled || aborted)
            Fail("Could not read the instrument's clock");
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(clockAsk->asked + ClockTime
                                                                        - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // Not told in time, this computer's clock stands in; or told,
            // its channel not closed yet.
            EndClock();
            return false;
        }
        AwaitPackets(left);
        if (received->in_packets != packets) {
            packets = received->in_packets;
            watch.Progress();
        }
        PushClock();
    }
    return true;
}

void SshSession::AwaitPackets(std::chrono::milliseconds limit)
{
    // Waits on the session itself: a channel's own wait returns at once once
    // its output ended, and so would never take in its close.
    const std::unique_ptr<ssh_event_struct, void (*)(ssh_event)> event(ssh_event_new(), &ssh_event_free);
    if (!event || ssh_event_add_session(event.get(), session) != SSH_OK)
        Fail("Could not read the instrument's clock");
    ssh_event_dopoll(event.get(), static_cast<int>(limit.count()));
    ssh_event_remove_session(event.get(), session);
}

SshSession::ClockReading SshSession::InstrumentClock()
{
    TakeClock();
    return clock;
}

void SshSession::ConnectAgainAskingClock()
{
    CheckAborted();
    if (!session)
        throw Error("Not connected");
    Login again = lastLogin;
    again.askClock = true;
    if (Connect(again) != ConnectResult::Connected)
        throw Error("Could not connect again to read the instrument's clock: " + lastError);
}

SshSession::CommandOutput SshSession::Run(const std::string& command)
{
    return RunBounded(command, commandTimeout);
}

std::unique_ptr<RemoteSession::Command> SshSession::Start(const std::string& command, std::chrono::milliseconds limit)
{
    CheckAborted();
    if (!session)
        throw Error("Not connected");
    return std::make_unique<Started>(*this, command, limit);
}

SshSession::CommandOutput SshSession::RunBounded(const std::string& command, std::chrono::milliseconds limit,
                                                const Answered& answered)
{
    CheckAborted();
    if (!session)
        throw Error("Not connected");
    bool sftpClosed = false;
    CommandOutput output;
    try {
        output = RunOn(CommandChannel(sftpClosed), command, limit, answered);
    } catch (const Error&) {
        if (sftpClosed && IsConnected())
            ReopenSftp();
        throw;
    }
    if (sftpClosed)
        ReopenSftp();
    return output;
}

Channel SshSession::CommandChannel(bool& sftpClosed)
{
    // Opening the channel blocks: the instrument's silence is given the
    // stall time, as a transfer's is.
    Watch opening(*this);
    Channel channel(ssh_channel_new(session));
    if (channel && ssh_channel_open_session(channel.get()) == SSH_OK)
        return channel;
    // Refused beside SFTP's: the instrument may allow one channel alone. The
    // files under way on SFTP's channel end first, unless this is asked
    // from among them.
    const bool busy = queue && queue->Borrowed() && !queue->Idle();
    if (!channel || !sftp || !SshAlive() || (busy && queueWorking))
        Fail("Could not open a channel");
    if (busy)
        Finish();
    // The file client lets go of the channel before it is freed.
    if (queue && queue->Borrowed())
        queue->GiveBack();
    sftp_free(sftp);
    sftp = nullptr;
    sftpClosed = true;
    if (!Given([&] {
            channel.reset(ssh_channel_new(session));
            return channel && ssh_channel_open_session(channel.get()) == SSH_OK;
        }))
        Fail("Could not open a channel");
    return channel;
}

void SshSession::ReopenSftp()
{
    Watch watch(*this);
    // Without SFTP the session serves nothing more: it counts as lost.
    if (!Given([this] { return (sftp = sftp_new(session)) != nullptr; }) || sftp_init(sftp) != SSH_OK)
        Fail("Could not open SFTP again after a command", Over::Queue);
    if (queue && queue->Borrowed())
        queue->Lend(sftp->channel);
}

bool SshSession::Given(const std::function<bool()>& open)
{
    const auto deadline = std::chrono::steady_clock::now() + commandTimeout;
    while (!open()) {
        if (!SshAlive() || std::chrono::steady_clock::now() >= deadline)
            return false;
        // Asked again once something came from the instrument, or soon.
        pollfd socket{ssh_get_fd(session), POLLIN, 0};
        ::poll(&socket, 1, GivenAgainMs);
    }
    return true;
}

SshSession::CommandOutput SshSession::RunOn(Channel channel, const std::string& command,
                                            std::chrono::milliseconds limit, const Answered& answered)
{
    {
        Watch opening(*this);
        if (ssh_channel_request_exec(channel.get(), command.c_str()) != SSH_OK)
            Fail("Could not run " + command);
    }
    CommandOutput output;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A command may work long before it answers: the instrument's answers to
    // keep-alives show it is there meanwhile, so only a stall ends it early.
    Watch watch(*this);
    std::uint64_t packets = received->in_packets;
    auto keepAlive = std::chrono::steady_clock::now() + KeepAliveEvery();
    char buffer[4096];
    for (;;) {
        bool finished = true;
        bool readSome = false;
        for (int stream = 0; stream < 2; ++stream) {
            const int available = ssh_channel_poll(channel.get(), stream);
            if (available == SSH_EOF)
                continue;
            if (available == SSH_ERROR)
                Fail("Channel lost running " + command);
            finished = false;
            if (available == 0)
                continue;
            const int read = ssh_channel_read_nonblocking(channel.get(), buffer, sizeof buffer, stream);
            if (read == SSH_ERROR)
                Fail("Channel lost running " + command);
            (stream == 0 ? output.out : output.err).append(buffer, static_cast<size_t>(std::max(read, 0)));
            readSome = readSome || read > 0;
        }
        if (finished || (!readSome && ssh_channel_is_closed(channel.get())) || (answered && answered(output.out)))
            break;
        if (stalled || aborted)
            Fail("Channel lost running " + command);
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            throw TimeOut("Time-out running " + command);
        if (received->in_packets != packets) {
            packets = received->in_packets;
            watch.Progress();
        }
        if (now >= keepAlive) {
            ssh_send_keepalive(session);
            keepAlive = now + KeepAliveEvery();
        }
        if (!readSome)
            ssh_channel_poll_timeout(channel.get(), 20, 0);
    }
    return output;
}

std::vector<SshSession::RemoteFile> SshSession::ReadDirectory(const std::string& folder, bool everyKind)
{
    std::vector<RemoteFile> files;
    // A listing that the instrument's closing of the SFTP channel cut short,
    // SSH living on, is asked once more on a new channel.
    for (int attempt = 0; !List(folder, everyKind, files); ++attempt) {
        if (attempt > 0 || !SshAlive() || !SftpEnded())
            Fail("Could not list " + folder, Over::Sftp);
        files.clear();
    }
    return files;
}

bool SshSession::List(const std::string& folder, bool everyKind, std::vector<RemoteFile>& files)
{
    RequireSftp();
    Watch watch(*this);
    sftp_dir dir = sftp_opendir(sftp, folder.c_str());
    if (!dir)
        return false;
    while (sftp_attributes entry = sftp_readdir(sftp, dir)) {
        watch.Progress();
        const bool regular = entry->type == SSH_FILEXFER_TYPE_REGULAR;
        const bool folderEntry = entry->type == SSH_FILEXFER_TYPE_DIRECTORY;
        // A size or time the server leaves out is not taken as 0.
        const bool told = (entry->flags & SSH_FILEXFER_ATTR_SIZE) && (entry->flags & SSH_FILEXFER_ATTR_ACMODTIME);
        if ((regular || everyKind) && entry->name)
            files.push_back({entry->name, told ? entry->size : 0, told ? static_cast<std::int64_t>(entry->mtime) : 0,
                             folderEntry, PermissionsOf(entry), !regular && !folderEntry, told});
        sftp_attributes_free(entry);
    }
    const bool complete = sftp_dir_eof(dir);
    sftp_closedir(dir);
    return complete;
}

SshSession::RemoteFile SshSession::Stat(const std::string& path)
{
    RequireSftp();
    Watch watch(*this);
    sftp_attributes attributes = sftp_stat(sftp, path.c_str());
    if (!attributes) {
        if (sftp_get_error(sftp) == SSH_FX_NO_SUCH_FILE)
            return {};
        Fail("Could not read the attributes of " + path, Over::Sftp);
    }
    const std::unique_ptr<sftp_attributes_struct, void (*)(sftp_attributes)> held(attributes, &sftp_attributes_free);
    const std::uint32_t told = SSH_FILEXFER_ATTR_SIZE | SSH_FILEXFER_ATTR_ACMODTIME;
    if ((attributes->flags & told) != told)
        throw Error("the instrument does not tell the size and time of " + path);
    const bool regular = attributes->type == SSH_FILEXFER_TYPE_REGULAR;
    const bool folder = attributes->type == SSH_FILEXFER_TYPE_DIRECTORY;
    return {path.substr(path.rfind('/') + 1), attributes->size, static_cast<std::int64_t>(attributes->mtime), folder,
            PermissionsOf(attributes), !regular && !folder};
}

SshSession::RemoteFile SshSession::Download(const std::string& remote, const std::string& local,
                                            const DownloadOptions& options)
{
    RequireSftp();
    Watch watch(*this);
    if (!FileQueue())
        Fail("Could not open SFTP");
    RemoteFile copied;
    OnQueue([&](SftpQueue& files) { copied = files.Copy(remote, local, options); });
    return copied;
}

SftpQueue* SshSession::FileQueue()
{
    if (!queue && !queueRefused) {
        // The clock's channel, once answered, is closed before the queue's open.
        PushClock();
        // Opening the channel blocks, as a command's does.
        Watch opening(*this);
        queue = SftpQueue::Start(session, sftp->channel, *received,
                                 {[this] { ArmWatch(stallTimeout); }, [this] { return SshAlive(); },
                                  [this](const std::string& what) { Fail(what, Over::Queue); }});
        queueRefused = !queue;
    }
    return queue.get();
}

template <typename Work>
void SshSession::OnQueue(Work work)
{
    Watch watch(*this);
    struct Working {
        explicit Working(bool& flag) : flag(flag), was(flag) { flag = true; }
        ~Working() { flag = was; }
        bool& flag;
        const bool was;
    } working(queueWorking);
    const auto drop = [this] {
        const bool borrowed = queue->Borrowed();
        queue.reset();
        // What the broken answers left on the SFTP channel is not read.
        if (borrowed && IsConnected())
            RestartSftp();
    };
    try {
        work(*queue);
    } catch (...) {
        // A file that failed leaves the client as it was.
        if (!IsConnected() || queue->Broken())
            drop();
        throw;
    }
    if (queue->Broken())
        drop();
}

void SshSession::Queue(const std::string& remote, const std::string& local, const RemoteFile& listed,
                       std::uint64_t resumeFrom, const Ended& ended, const Begins& begins)
{
    RequireSftp();
    if (FileQueue()) {
        OnQueue([&](SftpQueue& files) { files.Add(remote, local, listed, resumeFrom, ended, begins); });
        return;
    }
    RemoteSession::Queue(remote, local, listed, resumeFrom, ended, begins);
}

void SshSession::Finish()
{
    if (queue)
        OnQueue([](SftpQueue& files) { files.Finish(); });
}

void SshSession::RestartSftp()
{
    if (!session)
        throw Error("Not connected");
    queue.reset();
    queueRefused = false;
    OpenSftp(false);
}

void SshSession::RenewSftp()
{
    if (queue && queue->Borrowed()) {
        // Files under way on that channel end first, named.
        Finish();
        queue.reset();
    }
    // The instrument may still count the ended channel as the next is asked
    // for: asked again until it lets that one go.
    if (SftpEnded())
        OpenSftp(true);
}

void SshSession::OpenSftp(bool again)
{
    Watch watch(*this);
    if (sftp)
        sftp_free(sftp);
    sftp = nullptr;
    const auto open = [this] { return SshAlive() && (sftp = sftp_new(session)) != nullptr; };
    if (!(again ? Given(open) : open()) || sftp_init(sftp) != SSH_OK)
        Fail("Could not open SFTP", Over::Sftp);
}

void SshSession::Rename(const std::string& from, const std::string& to)
{
    RequireSftp();
    Watch watch(*this);
    if (sftp_attributes existing = sftp_lstat(sftp, to.c_str())) {
        sftp_attributes_free(existing);
        throw Error(to + " already exists");
    }
    if (sftp_rename(sftp, from.c_str(), to.c_str()) != SSH_OK)
        Fail("Could not move " + from, Over::Sftp);
}

void SshSession::Unlink(const std::string& path)
{
    RequireSftp();
    Watch watch(*this);
    if (sftp_unlink(sftp, path.c_str()) != SSH_OK)
        Fail("Could not delete " + path, Over::Sftp);
}

} // namespace siphon
