#include "SshSession.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace siphon {

namespace {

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

struct ChannelCloser {
    void operator()(ssh_channel channel) const
    {
        ssh_channel_close(channel);
        ssh_channel_free(channel);
    }
};

} // namespace

SshSession::SshSession()
{
    if (::pipe2(wakeUp, O_CLOEXEC | O_NONBLOCK) != 0)
        wakeUp[0] = wakeUp[1] = -1;
}

SshSession::~SshSession()
{
    Disconnect();
    for (int fd : wakeUp) {
        if (fd >= 0)
            ::close(fd);
    }
}

void SshSession::Disconnect()
{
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

void SshSession::CheckAborted() const
{
    if (aborted)
        throw Error("Cancelled");
}

void SshSession::RequireSftp() const
{
    CheckAborted();
    if (!sftp)
        throw Error("Not connected");
}

sftp_file_struct* SshSession::OpenRemote(const std::string& remote)
{
    RequireSftp();
    sftp_file file = sftp_open(sftp, remote.c_str(), O_RDONLY, 0);
    if (!file)
        Fail("Could not open " + remote);
    return file;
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

void SshSession::Fail(const std::string& what)
{
    CheckAborted();
    std::string message = what;
    if (session) {
        const char* reason = ssh_get_error(session);
        if (reason && *reason)
            message += ": " + std::string(reason);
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
    lastError.clear();
    fingerprint.clear();
    aborted = false;
    char drained[64];
    while (wakeUp[0] >= 0 && ::read(wakeUp[0], drained, sizeof drained) > 0) {
    }
    const int fd = OpenSocket(login.host, login.port);
    if (fd < 0)
        return ConnectResult::Failed;
    session = ssh_new();
    if (!session) {
        Disconnect();
        lastError = "Out of memory";
        return ConnectResult::Failed;
    }
    const long seconds = static_cast<long>(connectTimeout.count() / 1000);
    const long micro = static_cast<long>((connectTimeout.count() % 1000) * 1000);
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
    const auto fail = [this](ConnectResult result) {
        lastError = aborted ? "Cancelled" : ssh_get_error(session);
        Disconnect();
        return result;
    };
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
    if (ssh_userauth_password(session, nullptr, login.password.c_str()) != SSH_AUTH_SUCCESS)
        return fail(ConnectResult::Failed);
    sftp = sftp_new(session);
    if (!sftp || sftp_init(sftp) != SSH_OK)
        return fail(ConnectResult::Failed);
    return ConnectResult::Connected;
}

SshSession::CommandOutput SshSession::Run(const std::string& command)
{
    CheckAborted();
    if (!session)
        throw Error("Not connected");
    std::unique_ptr<ssh_channel_struct, ChannelCloser> channel(ssh_channel_new(session));
    if (!channel || ssh_channel_open_session(channel.get()) != SSH_OK)
        Fail("Could not open a channel");
    if (ssh_channel_request_exec(channel.get(), command.c_str()) != SSH_OK)
        Fail("Could not run " + command);
    CommandOutput output;
    const auto deadline = std::chrono::steady_clock::now() + commandTimeout;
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
        if (finished || (!readSome && ssh_channel_is_closed(channel.get())))
            break;
        CheckAborted();
        if (std::chrono::steady_clock::now() >= deadline)
            throw Error("Time-out running " + command);
        if (!readSome)
            ssh_channel_poll_timeout(channel.get(), 20, 0);
    }
    return output;
}

std::vector<SshSession::RemoteFile> SshSession::ReadDirectory(const std::string& folder, bool withFolders)
{
    RequireSftp();
    sftp_dir dir = sftp_opendir(sftp, folder.c_str());
    if (!dir)
        Fail("Could not list " + folder);
    std::vector<RemoteFile> files;
    while (sftp_attributes entry = sftp_readdir(sftp, dir)) {
        const bool regular = entry->type == SSH_FILEXFER_TYPE_REGULAR;
        const bool folderEntry = withFolders && entry->type == SSH_FILEXFER_TYPE_DIRECTORY;
        if ((regular || folderEntry) && entry->name)
            files.push_back({entry->name, entry->size, static_cast<std::int64_t>(entry->mtime), folderEntry});
        sftp_attributes_free(entry);
    }
    const bool complete = sftp_dir_eof(dir);
    sftp_closedir(dir);
    if (!complete)
        Fail("Could not list " + folder);
    return files;
}

std::string SshSession::ReadRange(const std::string& remote, std::uint64_t offset, std::uint64_t length)
{
    sftp_file file = OpenRemote(remote);
    std::string bytes;
    char buffer[32768];
    if (sftp_seek64(file, offset) == 0) {
        while (bytes.size() < length) {
            const ssize_t read = sftp_read(file, buffer, std::min<std::uint64_t>(sizeof buffer, length - bytes.size()));
            if (read <= 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(read));
        }
    }
    sftp_close(file);
    return bytes;
}

void SshSession::SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (!synced)
        throw Error("Could not sync " + folder + ": " + std::strerror(error));
}

void SshSession::Download(const std::string& remote, const std::string& local, std::uint64_t resumeFrom)
{
    sftp_file file = OpenRemote(remote);
    std::unique_ptr<sftp_attributes_struct, decltype(&sftp_attributes_free)> attributes(sftp_fstat(file),
                                                                                      &sftp_attributes_free);
    const int out = resumeFrom ? ::open(local.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC)
                               : ::open(local.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const int openError = errno;
    if (!attributes || out < 0 || (resumeFrom && sftp_seek64(file, resumeFrom) != 0)) {
        if (out >= 0)
            ::close(out);
        sftp_close(file);
        if (!attributes)
            Fail("Could not read the attributes of " + remote);
        throw Error("Could not create " + local + (out < 0 ? ": " + std::string(std::strerror(openError)) : ""));
    }
    std::uint64_t size = resumeFrom;
    char buffer[32768];
    for (;;) {
        const ssize_t read = sftp_read(file, buffer, sizeof buffer);
        if (read == 0)
            break;
        if (read < 0) {
            ::close(out);
            sftp_close(file);
            Fail("Could not copy " + remote);
        }
        for (ssize_t done = 0; done < read;) {
            const ssize_t written = ::write(out, buffer + done, static_cast<size_t>(read - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                const int error = written < 0 ? errno : ENOSPC;
                ::close(out);
                sftp_close(file);
                throw Error("Could not write " + local + ": " + std::strerror(error));
            }
            done += written;
        }
        size += static_cast<std::uint64_t>(read);
    }
    sftp_close(file);
    if (size != attributes->size) {
        ::close(out);
        throw Error(local + " is incomplete: " + std::to_string(size) + " of " + std::to_string(attributes->size)
                    + " bytes");
    }
    const timespec times[2] = {{static_cast<time_t>(attributes->mtime), 0}, {static_cast<time_t>(attributes->mtime), 0}};
    if (::futimens(out, times) != 0 || ::fsync(out) != 0) {
        const int error = errno;
        ::close(out);
        throw Error("Could not sync " + local + ": " + std::strerror(error));
    }
    if (::close(out) != 0)
        throw Error("Could not close " + local + ": " + std::strerror(errno));
    const std::size_t slash = local.rfind('/');
    SyncFolder(slash == std::string::npos ? std::string() : local.substr(0, slash + 1));
}

void SshSession::RestartSftp()
{
    if (!session)
        throw Error("Not connected");
    if (sftp)
        sftp_free(sftp);
    sftp = sftp_new(session);
    if (!sftp || sftp_init(sftp) != SSH_OK)
        Fail("Could not open SFTP");
}

void SshSession::Rename(const std::string& from, const std::string& to)
{
    RequireSftp();
    if (sftp_attributes existing = sftp_lstat(sftp, to.c_str())) {
        sftp_attributes_free(existing);
        throw Error(to + " already exists");
    }
    if (sftp_rename(sftp, from.c_str(), to.c_str()) != SSH_OK)
        Fail("Could not move " + from);
}

void SshSession::Unlink(const std::string& path)
{
    RequireSftp();
    if (sftp_unlink(sftp, path.c_str()) != SSH_OK)
        Fail("Could not delete " + path);
}

} // namespace siphon
