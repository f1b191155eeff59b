#include "SshSession.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

SshSession::SshSession() = default;

SshSession::~SshSession()
{
    Disconnect();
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
    std::string message = what;
    if (session) {
        const char* reason = ssh_get_error(session);
        if (reason && *reason)
            message += ": " + std::string(reason);
    }
    throw Error(message);
}

SshSession::ConnectResult SshSession::Connect(const std::string& host, int port, const std::string& user,
                                              const std::string& password, const std::string& knownHostsFile,
                                              const TrustQuestion& trustUnknown)
{
    Disconnect();
    lastError.clear();
    fingerprint.clear();
    session = ssh_new();
    if (!session) {
        lastError = "Out of memory";
        return ConnectResult::Failed;
    }
    const long seconds = static_cast<long>(connectTimeout.count() / 1000);
    const long micro = static_cast<long>((connectTimeout.count() % 1000) * 1000);
    const int noConfig = 0;
    ssh_options_set(session, SSH_OPTIONS_HOST, host.c_str());
    ssh_options_set(session, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session, SSH_OPTIONS_USER, user.c_str());
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &seconds);
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT_USEC, &micro);
    ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, knownHostsFile.c_str());
    ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
    const auto fail = [this](ConnectResult result) {
        lastError = ssh_get_error(session);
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
        if (!trustUnknown || !trustUnknown(fingerprint)) {
            lastError = "host key not trusted";
            Disconnect();
            return ConnectResult::HostKeyRefused;
        }
        if (ssh_session_update_known_hosts(session) != SSH_OK)
            return fail(ConnectResult::Failed);
        break;
    default:
        return fail(ConnectResult::Failed);
    }
    if (ssh_userauth_password(session, nullptr, password.c_str()) != SSH_AUTH_SUCCESS)
        return fail(ConnectResult::Failed);
    sftp = sftp_new(session);
    if (!sftp || sftp_init(sftp) != SSH_OK)
        return fail(ConnectResult::Failed);
    return ConnectResult::Connected;
}

SshSession::CommandOutput SshSession::Run(const std::string& command)
{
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
        if (std::chrono::steady_clock::now() >= deadline)
            throw Error("Time-out running " + command);
        if (!readSome)
            ssh_channel_poll_timeout(channel.get(), 20, 0);
    }
    return output;
}

std::vector<SshSession::RemoteFile> SshSession::ReadDirectory(const std::string& folder, bool withFolders)
{
    if (!sftp)
        throw Error("Not connected");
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

void SshSession::Download(const std::string& remote, const std::string& local, std::uint64_t resumeFrom)
{
    if (!sftp)
        throw Error("Not connected");
    sftp_file file = sftp_open(sftp, remote.c_str(), O_RDONLY, 0);
    if (!file)
        Fail("Could not open " + remote);
    const int out = resumeFrom ? ::open(local.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC)
                               : ::open(local.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0 || (resumeFrom && sftp_seek64(file, resumeFrom) != 0)) {
        if (out >= 0)
            ::close(out);
        sftp_close(file);
        throw Error("Could not create " + local);
    }
    char buffer[32768];
    for (;;) {
        const ssize_t read = sftp_read(file, buffer, sizeof buffer);
        if (read == 0)
            break;
        if (read < 0 || ::write(out, buffer, static_cast<size_t>(read)) != read) {
            ::close(out);
            sftp_close(file);
            Fail("Could not copy " + remote);
        }
    }
    if (sftp_attributes attributes = sftp_fstat(file)) {
        const timespec times[2] = {{static_cast<time_t>(attributes->mtime), 0},
                                   {static_cast<time_t>(attributes->mtime), 0}};
        ::futimens(out, times);
        sftp_attributes_free(attributes);
    }
    ::close(out);
    sftp_close(file);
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
    if (!sftp)
        throw Error("Not connected");
    if (sftp_attributes existing = sftp_lstat(sftp, to.c_str())) {
        sftp_attributes_free(existing);
        throw Error(to + " already exists");
    }
    if (sftp_rename(sftp, from.c_str(), to.c_str()) != SSH_OK)
        Fail("Could not move " + from);
}

void SshSession::Unlink(const std::string& path)
{
    if (!sftp)
        throw Error("Not connected");
    if (sftp_unlink(sftp, path.c_str()) != SSH_OK)
        Fail("Could not delete " + path);
}

} // namespace siphon
