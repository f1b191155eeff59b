#include "SftpChannel.h"

#include <libssh/sftp.h>

#include <utility>

namespace siphon {

namespace {

constexpr int GreetWaitMs = 100;
constexpr const char* ClosedText = "the instrument closed the SFTP channel";

} // namespace

std::uint32_t SftpChannel::Fields::U32()
{
    std::uint32_t value = 0;
    for (const char byte : Take(4))
        value = value << 8 | static_cast<unsigned char>(byte);
    return value;
}

std::uint64_t SftpChannel::Fields::U64()
{
    const std::uint64_t high = U32();
    return high << 32 | U32();
}

std::string_view SftpChannel::Fields::Take(std::size_t length)
{
    if (!ok || bytes.size() - at < length) {
        ok = false;
        return {};
    }
    const std::string_view field = bytes.substr(at, length);
    at += length;
    return field;
}

SftpChannel::Attributes SftpChannel::Fields::FileAttributes()
{
    Attributes attributes;
    const std::uint32_t flags = U32();
    if (flags & SSH_FILEXFER_ATTR_SIZE) {
        attributes.hasSize = true;
        attributes.size = U64();
    }
    if (flags & SSH_FILEXFER_ATTR_UIDGID) {
        U32();
        U32();
    }
    if (flags & SSH_FILEXFER_ATTR_PERMISSIONS) {
        attributes.hasPermissions = true;
        attributes.permissions = U32();
    }
    if (flags & SSH_FILEXFER_ATTR_ACMODTIME) {
        U32();
        attributes.hasModified = true;
        attributes.modified = U32();
    }
    return ok ? attributes : Attributes();
}

std::unique_ptr<SftpChannel> SftpChannel::Open(ssh_session session)
{
    Channel channel(ssh_channel_new(session));
    if (!channel || ssh_channel_open_session(channel.get()) != SSH_OK
        || ssh_channel_request_subsystem(channel.get(), "sftp") != SSH_OK)
        return nullptr;
    ssh_channel raw = channel.get();
    std::unique_ptr<SftpChannel> opened(new SftpChannel(std::move(channel), raw));
    return opened->Greet() ? std::move(opened) : nullptr;
}

std::unique_ptr<SftpChannel> SftpChannel::Borrow(ssh_channel channel)
{
    return std::unique_ptr<SftpChannel>(new SftpChannel(nullptr, channel));
}

bool SftpChannel::Greet()
{
    PutU32(out, 5);
    out += static_cast<char>(SSH_FXP_INIT);
    PutU32(out, Version);
    Flush();
    // The answer: SSH_FXP_VERSION, the version, then extensions.
    for (;;) {
        std::uint8_t type = 0;
        std::string_view body;
        if (Next(type, body))
            return type == SSH_FXP_VERSION && Fields(body).U32() >= Version;
        if (!Read())
            Wait(GreetWaitMs);
    }
}

void SftpChannel::Send(std::uint8_t type, std::uint32_t id, const std::string& body)
{
    PutU32(out, static_cast<std::uint32_t>(1 + 4 + body.size()));
    out += static_cast<char>(type);
    PutU32(out, id);
    out += body;
}

void SftpChannel::Flush()
{
    if (out.empty())
        return;
    if (ssh_channel_write(channel, out.data(), static_cast<std::uint32_t>(out.size())) != static_cast<int>(out.size()))
        throw Failure();
    out.clear();
}

bool SftpChannel::Read()
{
    in.erase(0, taken);
    taken = 0;
    bool came = false;
    char buffer[64 * 1024];
    for (;;) {
        const int read = ssh_channel_read_nonblocking(channel, buffer, sizeof buffer, 0);
        if (read == SSH_ERROR)
            throw Failure();
        // The end, also while something the server wrote to stderr is unread.
        if (read == SSH_EOF && !came)
            throw Broken(ClosedText);
        if (read <= 0)
            break;
        in.append(buffer, static_cast<std::size_t>(read));
        came = true;
    }
    return came;
}

bool SftpChannel::Next(std::uint8_t& type, std::string_view& body)
{
    if (in.size() - taken < 4)
        return false;
    const std::uint32_t length = Fields(std::string_view(in).substr(taken, 4)).U32();
    if (length < 5 || length > LongestPacket)
        throw Broken("the instrument's SFTP answer makes no sense (an answer said to be " + std::to_string(length)
                     + " bytes long)");
    if (in.size() - taken - 4 < length)
        return false;
    type = static_cast<std::uint8_t>(in[taken + 4]);
    body = std::string_view(in).substr(taken + 5, length - 1);
    taken += 4 + std::size_t{length};
    return true;
}

void SftpChannel::Wait(int waitMs)
{
    const int available = ssh_channel_poll_timeout(channel, waitMs, 0);
    if (available == SSH_ERROR)
        throw Failure();
    if (available == SSH_EOF)
        throw Broken(ClosedText);
}

SftpChannel::Broken SftpChannel::Failure() const
{
    // The session still up: the server closed the channel, maybe with
    // answers still unread.
    const int status = ssh_get_status(ssh_channel_get_session(channel));
    return Broken(status & (SSH_CLOSED | SSH_CLOSED_ERROR) ? "the SFTP channel failed" : ClosedText);
}

void SftpChannel::PutU32(std::string& to, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        to += static_cast<char>((value >> shift) & 0xff);
}

void SftpChannel::PutU64(std::string& to, std::uint64_t value)
{
    PutU32(to, static_cast<std::uint32_t>(value >> 32));
    PutU32(to, static_cast<std::uint32_t>(value));
}

void SftpChannel::PutString(std::string& to, std::string_view text)
{
    PutU32(to, static_cast<std::uint32_t>(text.size()));
    to += text;
}

} // namespace siphon
