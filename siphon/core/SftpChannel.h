#pragma once

#include "ChannelCloser.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace siphon {

// An SSH channel on which siphon speaks SFTP version 3 as the client:
// requests go out in whole packets, and what comes is cut into whole answers,
// each of a length that can be one and that its fields fill, which is looked
// at as soon as they come. A channel that fails, ends or sends what is no
// SFTP answer throws Broken, saying what was wrong.
class SftpChannel {
public:
    class Broken : public std::runtime_error {
    public:
        explicit Broken(const std::string& what) : std::runtime_error(what) {}
    };

    // What a server says of a file, as far as it says it.
    struct Attributes {
        bool hasSize = false;
        bool hasPermissions = false;
        bool hasModified = false;
        std::uint64_t size = 0;
        std::uint32_t permissions = 0;
        std::int64_t modified = 0;  // seconds since 1970
    };

    // Reads the fields of a packet in order; a field past its end reads as
    // nothing and leaves the reader not ok.
    class Fields {
    public:
        explicit Fields(std::string_view bytes) : bytes(bytes) {}
        bool Ok() const { return ok; }
        std::uint32_t U32();
        std::uint64_t U64();
        std::string_view String() { return Take(U32()); }
        // The attributes of a file, or nothing when they do not read.
        Attributes FileAttributes();

    private:
        std::string_view Take(std::size_t length);

        std::string_view bytes;
        std::size_t at = 0;
        bool ok = true;
    };

    static constexpr std::uint32_t Version = 3;
    // The longest answer taken: a DATA answer of the longest read and more.
    static constexpr std::uint32_t LongestPacket = 256 * 1024 + 1024;
    // How long the server may take to answer the start of SFTP.
    static constexpr int GreetMs = 5000;
    // The bytes the server may send ahead of those read, as OpenSSH's own
    // client lets it: the reads of a round trip on a far link.
    static constexpr std::uint32_t Window = 2 << 20;

    // Opens a channel of the session and starts SFTP on it; nullptr when the
    // instrument refuses the channel, the subsystem or the version, or does
    // not answer the version within GreetMs. With askLimits, the server's
    // limits (limits@openssh.com) are asked when it offers them, and their
    // answer is taken as it comes, among the others.
    static std::unique_ptr<SftpChannel> Open(ssh_session session, bool askLimits);
    // Starts opening a channel as Open does, without waiting: Advance moves
    // it on. nullptr when the instrument refused it at once.
    static std::unique_ptr<SftpChannel> Begin(ssh_session session, bool askLimits);
    enum class State { Opening, Ready, Refused };
    // Moves a begun channel on without waiting.
    State Advance();
    // A channel on which the session's own SFTP runs; it stays open when
    // this ends, and nothing must be under way on it then.
    static std::unique_ptr<SftpChannel> Borrow(ssh_channel channel);

    bool Borrowed() const { return !owned; }
    // Whether the server's limits were asked and have not been answered yet.
    bool LimitsAwaited() const { return limitsAwaited; }
    // The longest read the server said it answers (limits@openssh.com); 0
    // when it did not say.
    std::uint64_t ReadLimit() const { return readLimit; }
    // How many files the server said it keeps open at once; 0 when it did
    // not say.
    std::uint64_t HandleLimit() const { return handleLimit; }
    void Send(std::uint8_t type, std::uint32_t id, const std::string& body);
    // Writes what was sent.
    void Flush();
    // Whether the request of that id was written (ids go out in order).
    bool Written(std::uint32_t id) const { return id <= lastWritten; }
    // Takes what came, without waiting; false when nothing had.
    bool Read();
    // The next whole answer taken, its type and the bytes after it (valid
    // until the next Read); false when none is whole yet. The limits'
    // answer is taken in passing.
    bool Next(std::uint8_t& type, std::string_view& body);
    // The type and id of the next answer when they came and the rest of it
    // has not yet.
    bool Started(std::uint8_t& type, std::uint32_t& id) const;
    // Waits at most waitMs for something to come on this channel alone.
    void Wait(int waitMs);

    static void PutU32(std::string& to, std::uint32_t value);
    static void PutU64(std::string& to, std::uint64_t value);
    static void PutString(std::string& to, std::string_view text);

private:
    enum class Stage { Opening, Subsystem, Version, Ready, Refused };

    SftpChannel(Channel owned, ssh_channel channel, bool askLimits)
        : owned(std::move(owned)), channel(channel), askLimits(askLimits)
    {
    }
    // Sends the client's version.
    void Init();
    // Whether the answer is a version spoken here; asks the limits when
    // they are offered and wanted.
    bool Greeted(std::uint8_t type, std::string_view body);
    // Takes the limits' answer when it is the next one; false when not.
    bool TakeLimits();
    // The next whole answer, waited for until deadline; false when none came.
    bool Await(std::chrono::steady_clock::time_point deadline, std::uint8_t& type, std::string_view& body);
    // Throws Broken when the fields of an answer that came, whole or not,
    // do not end where its length says.
    static void CheckFill(std::uint8_t type, std::string_view came, std::uint32_t length);
    // Why a write or read was refused.
    Broken Failure() const;
    // Lets the server send Window bytes ahead of those read, and takes
    // what came meanwhile; false when nothing had.
    bool Grant();

    Channel owned;
    ssh_channel channel;
    const bool askLimits = false;
    Stage stage = Stage::Ready;
    std::chrono::steady_clock::time_point greetDeadline;
    bool limitsAwaited = false;
    std::string out;
    std::string in;
    std::size_t taken = 0;
    std::uint32_t lastQueued = 0;
    std::uint32_t lastWritten = 0;
    std::uint64_t readLimit = 0;
    std::uint64_t handleLimit = 0;
    // The bytes read since the window was last granted; granted at the first read.
    std::uint64_t ungranted = Window;
    std::unique_ptr<char[]> granting;
};

} // namespace siphon
