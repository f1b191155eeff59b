/*
 * Speaks the SFTP packet protocol by hand over a libssh channel. Outgoing packets are built into
 * out with big-endian helpers and written by Flush; incoming bytes pile up in in, and Next cuts
 * whole packets off at taken. Open opens a channel blocking, Begin with repeated Advance calls
 * opens one without blocking, and Borrow wraps a given one. Init sends SSH_FXP_INIT and sets the
 * greeting deadline; Greeted checks the version reply and may request limits, whose answer
 * TakeLimits lifts out of the stream ahead of the user's packets. Read also grants the
 * flow-control window itself.
 */
#include "SftpChannel.h"

#include <libssh/sftp.h>

#include <algorithm>
#include <string>
#include <utility>

namespace siphon {

namespace {

// This is the longest single poll in Await, so its deadline is checked at least this often.
constexpr int GreetWaitMs = 100;
constexpr const char* ClosedText = "the instrument closed the SFTP channel";
constexpr std::string_view LimitsExtension = "limits@openssh.com";
// The id of the limits request, before any of the channel's user.
constexpr std::uint32_t LimitsId = 0;

// How far the fields of an answer reach from its id on, as far as its first
// bytes tell: at least least bytes, exactly when exact.
struct Reach {
    std::uint64_t least;
    bool exact;
};

Reach FieldsReach(std::uint8_t type, std::string_view came, std::uint64_t claimed)
{
    // at counts from the start of came, which begins at the request id; 4 skips past the id.
    std::uint64_t at = 4;
    // Reads only once 4 bytes have arrived; false means the bytes received so far do not reach
    // this field yet.
    const auto u32 = [&](std::uint32_t& value) {
        if (came.size() < at + 4)
            return false;
        value = SftpChannel::Fields(came.substr(at, 4)).U32();
        return true;
    };
    // Past a field of the length that comes first; false when that has not.
    const auto skipString = [&] {
        std::uint32_t length = 0;
        if (!u32(length))
            return false;
        // A 64-bit sum, so a length near 2^32 pushes at past claimed instead of wrapping, and
        // CheckFill throws.
        at += 4 + std::uint64_t{length};
        return true;
    };
    switch (type) {
    case SSH_FXP_HANDLE:
    case SSH_FXP_DATA:
        // The length field itself has not come yet: at least that much more is needed, so the
        // reach is not exact.
        if (!skipString())
            return {at + 4, false};
        return {at, true};
    case SSH_FXP_STATUS:
        // Skips the status code that follows the id.
        at += 4;
        // The message and its language are left out by some servers.
        for (int field = 0; field < 2 && at < claimed; ++field) {
            if (!skipString())
                return {at + 4, false};
        }
        return {at, true};
    case SSH_FXP_ATTRS: {
        std::uint32_t flags = 0;
        if (!u32(flags))
            return {at + 4, false};
        at += 4;
        // The optional fields take fixed widths: size 8, uid and gid 8, permissions 4, atime and
        // mtime 8; SIZE|ACMODTIME adds 16.
        at += (flags & SSH_FILEXFER_ATTR_SIZE ? 8 : 0) + (flags & SSH_FILEXFER_ATTR_UIDGID ? 8 : 0)
            + (flags & SSH_FILEXFER_ATTR_PERMISSIONS ? 4 : 0) + (flags & SSH_FILEXFER_ATTR_ACMODTIME ? 8 : 0);
        if (flags & SSH_FILEXFER_ATTR_EXTENDED) {
            std::uint32_t pairs = 0;
            if (!u32(pairs))
                return {at + 4, false};
            at += 4;
            for (std::uint64_t field = 0; field < 2 * std::uint64_t{pairs}; ++field) {
                // Stops a huge pair count as soon as the fields already overrun the packet.
                if (at > claimed || !skipString())
                    return {at + 4, false};
            }
        }
        return {at, true};
    }
    default:
        // Not an answer to this client's requests: left to its reader.
        return {0, false};
    }
}

} // namespace

std::uint32_t SftpChannel::Fields::U32()
{
    std::uint32_t value = 0;
    // Big-endian, so 00 00 01 02 gives 258; when Take fails it yields no bytes, the value is 0 and
    // ok is false.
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
    // at never passes size, so the subtraction cannot wrap; once ok is false every later Take
    // fails, so a reader checks Ok only at the end.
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
        // uid and gid are read only to move past them.
        U32();
        U32();
    }
    if (flags & SSH_FILEXFER_ATTR_PERMISSIONS) {
        attributes.hasPermissions = true;
        attributes.permissions = U32();
    }
    if (flags & SSH_FILEXFER_ATTR_ACMODTIME) {
        // atime is skipped; only mtime is kept.
        U32();
        attributes.hasModified = true;
        attributes.modified = U32();
    }
    // A truncated block yields default attributes with every has-flag false rather than partial
    // values.
    return ok ? attributes : Attributes();
}

std::unique_ptr<SftpChannel> SftpChannel::Open(ssh_session session, bool askLimits)
{
    Channel channel(ssh_channel_new(session));
    if (!channel || ssh_channel_open_session(channel.get()) != SSH_OK
        || ssh_channel_request_subsystem(channel.get(), "sftp") != SSH_OK)
        return nullptr;
    ssh_channel raw = channel.get();
    std::unique_ptr<SftpChannel> opened(new SftpChannel(std::move(channel), raw, askLimits));
    opened->Init();
    std::uint8_t type = 0;
    std::string_view body;
    // Blocks until greetDeadline for the version answer; returns null on timeout or a bad
    // greeting.
    if (!opened->Await(opened->greetDeadline, type, body) || !opened->Greeted(type, body))
        return nullptr;
    return opened;
}

std::unique_ptr<SftpChannel> SftpChannel::Begin(ssh_session session, bool askLimits)
{
    Channel channel(ssh_channel_new(session));
    if (!channel)
        return nullptr;
    ssh_channel raw = channel.get();
    std::unique_ptr<SftpChannel> begun(new SftpChannel(std::move(channel), raw, askLimits));
    // Advance makes the first non-blocking attempt; the caller calls it again while it returns
    // Opening.
    begun->stage = Stage::Opening;
    if (begun->Advance() == State::Refused)
        return nullptr;
    return begun;
}

SftpChannel::State SftpChannel::Advance()
{
    ssh_session session = ssh_channel_get_session(channel);
    // The session waits for nothing here: what has not come is asked again later.
    const auto step = [&](int state, Stage next) {
        if (state == SSH_OK)
            stage = next;
        else if (state == SSH_ERROR)
            stage = Stage::Refused;
        return state == SSH_OK;
    };
    try {
        // The session is non-blocking only for the open and subsystem requests; blocking is
        // restored before the version read and in the catch.
        ssh_set_blocking(session, 0);
        if (stage == Stage::Opening)
            step(ssh_channel_open_session(channel), Stage::Subsystem);
        // Init runs once, when the subsystem is accepted, setting the deadline and sending INIT.
        if (stage == Stage::Subsystem && step(ssh_channel_request_subsystem(channel, "sftp"), Stage::Version))
            Init();
        ssh_set_blocking(session, 1);
        if (stage == Stage::Version) {
            std::uint8_t type = 0;
            std::string_view body;
            // Read takes whatever has come without waiting; Next then tells whether the version
            // packet is whole.
            Read();
            if (Next(type, body))
                stage = Greeted(type, body) ? Stage::Ready : Stage::Refused;
            else if (std::chrono::steady_clock::now() >= greetDeadline)
                stage = Stage::Refused;
        }
    } catch (const Broken&) {
        ssh_set_blocking(session, 1);
        stage = Stage::Refused;
    }
    return stage == Stage::Ready ? State::Ready : stage == Stage::Refused ? State::Refused : State::Opening;
}

std::unique_ptr<SftpChannel> SftpChannel::Borrow(ssh_channel channel)
{
    // A null owner, so the channel stays the caller's; no INIT is sent and limits are never asked.
    return std::unique_ptr<SftpChannel>(new SftpChannel(nullptr, channel, false));
}

void SftpChannel::Init()
{
    greetDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(GreetMs);
    // Length 5 covers the type byte and the 4-byte version; INIT carries no request id.
    PutU32(out, 5);
    out += static_cast<char>(SSH_FXP_INIT);
    PutU32(out, Version);
    Flush();
}

bool SftpChannel::Greeted(std::uint8_t type, std::string_view body)
{
    // The answer: SSH_FXP_VERSION, the version, then extensions by name.
    if (type != SSH_FXP_VERSION)
        return false;
    Fields version(body);
    // A lower server version is refused; an equal or higher one is accepted.
    if (version.U32() < Version)
        return false;
    bool limits = false;
    // Extension name and data pairs are read until Fields runs out, and the failing read ends the
    // loop.
    for (;;) {
        const std::string_view name = version.String();
        version.String();
        if (!version.Ok())
            break;
        limits = limits || name == LimitsExtension;
    }
    if (limits && askLimits) {
        // Its answer is not waited for: reads go out meanwhile.
        std::string request;
        PutString(request, LimitsExtension);
        Send(SSH_FXP_EXTENDED, LimitsId, request);
        Flush();
        limitsAwaited = true;
    }
    return true;
}

bool SftpChannel::TakeLimits()
{
    // Needs 9 bytes (length 4, type 1, id 4) so the id can be matched before the rest arrives.
    if (!limitsAwaited || in.size() - taken < 9 || Fields(std::string_view(in).substr(taken + 5, 4)).U32() != LimitsId)
        return false;
    const auto type = static_cast<std::uint8_t>(in[taken + 4]);
    const std::uint32_t length = Fields(std::string_view(in).substr(taken, 4)).U32();
    if (length < 5 || length > LongestPacket)
        throw Broken("the instrument's SFTP answer makes no sense (an answer said to be " + std::to_string(length)
                     + " bytes long)");
    if (in.size() - taken < 4 + std::size_t{length})
        return false;
    // The longest packet, read, write and count of open handles; 0 for none.
    Fields reply(std::string_view(in).substr(taken + 5, length - 1));
    // The reply begins at the id, which is skipped, then come the longest packet, read, write and
    // handle limits.
    reply.U32();
    reply.U64();
    const std::uint64_t read = reply.U64();
    reply.U64();
    const std::uint64_t handles = reply.U64();
    if (type == SSH_FXP_EXTENDED_REPLY && reply.Ok()) {
        readLimit = read;
        handleLimit = handles;
    } else if (type != SSH_FXP_STATUS) {
        throw Broken("the instrument's SFTP answer makes no sense (an answer of type " + std::to_string(type)
                     + " to its limits)");
    }
    // The packet is consumed; Next's loop then checks the new head.
    taken += 4 + std::size_t{length};
    limitsAwaited = false;
    return true;
}

bool SftpChannel::Await(std::chrono::steady_clock::time_point deadline, std::uint8_t& type, std::string_view& body)
{
    for (;;) {
        if (Next(type, body))
            return true;
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // Waits only when Read brought nothing, for the smaller of the time left and GreetWaitMs:
        // 350 ms left waits 100.
        if (!Read())
            Wait(static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), GreetWaitMs)));
    }
}

void SftpChannel::Send(std::uint8_t type, std::uint32_t id, const std::string& body)
{
    // The length counts the type, the id and the body: a 21-byte body gives 26.
    PutU32(out, static_cast<std::uint32_t>(1 + 4 + body.size()));
    out += static_cast<char>(type);
    PutU32(out, id);
    out += body;
    // lastQueued and lastWritten separate ids only buffered from ids actually written.
    lastQueued = id;
}

void SftpChannel::Flush()
{
    if (out.empty())
        return;
    // A short write throws; out keeps its bytes.
    if (ssh_channel_write(channel, out.data(), static_cast<std::uint32_t>(out.size())) != static_cast<int>(out.size()))
        throw Failure();
    out.clear();
    lastWritten = lastQueued;
}

bool SftpChannel::Read()
{
    // Compacting in drops consumed bytes, which invalidates any body view returned by an earlier
    // Next.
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
        ungranted += static_cast<std::uint64_t>(read);
        came = true;
    }
    // libssh grants its own window again only once half of it is used,
    // far less than Window: the window is kept at Window here, in steps of
    // a quarter.
    if (ungranted >= Window / 4)
        came = Grant() || came;
    return came;
}

bool SftpChannel::Grant()
{
    // A read grows the window to what it asks for, less what is held
    // unread; a non-blocking one takes only what came.
    if (!granting)
        granting.reset(new char[Window]);
    ssh_session session = ssh_channel_get_session(channel);
    const int blocking = ssh_is_blocking(session);
    ssh_set_blocking(session, 0);
    // A non-blocking read asking for Window bytes makes libssh grant the window back up, and
    // returns only bytes already received, which are appended.
    const int read = ssh_channel_read(channel, granting.get(), Window, 0);
    ssh_set_blocking(session, blocking);
    if (read == SSH_ERROR)
        throw Failure();
    ungranted = 0;
    if (read <= 0)
        return false;
    in.append(granting.get(), static_cast<std::size_t>(read));
    return true;
}

bool SftpChannel::Next(std::uint8_t& type, std::string_view& body)
{
    // The limits answer may arrive among others, and it is lifted out whenever it sits at the
    // head.
    while (TakeLimits()) {
    }
    if (in.size() - taken < 4)
        return false;
    const std::uint32_t length = Fields(std::string_view(in).substr(taken, 4)).U32();
    // 5 is the least a packet holds: a type byte and an id.
    if (length < 5 || length > LongestPacket)
        throw Broken("the instrument's SFTP answer makes no sense (an answer said to be " + std::to_string(length)
                     + " bytes long)");
    if (in.size() - taken < 5)
        return false;
    type = static_cast<std::uint8_t>(in[taken + 4]);
    const std::string_view came = std::string_view(in).substr(taken + 5, length - 1);
    // Checking the fields on a partial packet catches an impossible length before the whole packet
    // arrives.
    CheckFill(type, came, length);
    if (came.size() < length - 1)
        return false;
    // body points into in and stays valid only until the next Read.
    body = came;
    taken += 4 + std::size_t{length};
    return true;
}

bool SftpChannel::Started(std::uint8_t& type, std::uint32_t& id) const
{
    if (in.size() - taken < 9)
        return false;
    type = static_cast<std::uint8_t>(in[taken + 4]);
    id = Fields(std::string_view(in).substr(taken + 5, 4)).U32();
    // The limits' answer, not whole yet, is no answer to the channel's user.
    return !(limitsAwaited && id == LimitsId);
}

void SftpChannel::CheckFill(std::uint8_t type, std::string_view came, std::uint32_t length)
{
    const std::uint64_t claimed = length - 1;
    const Reach reach = FieldsReach(type, came, claimed);
    // If a STATUS claims 20 bytes but its fields exactly reach 16, it throws.
    if (reach.least > claimed || (reach.exact && reach.least != claimed))
        throw Broken("the instrument's SFTP answer makes no sense (an answer said to be " + std::to_string(length)
                     + " bytes long whose fields do not fill it)");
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
    // A closed session means the whole session failed; otherwise the server closed just this
    // channel.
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
    // An SFTP string is a 4-byte big-endian length followed by the bytes.
    PutU32(to, static_cast<std::uint32_t>(text.size()));
    to += text;
}

} // namespace siphon
