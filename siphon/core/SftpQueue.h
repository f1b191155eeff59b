#pragma once

#include "ChannelCloser.h"
#include "RemoteSession.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace siphon {

// Downloads of several files at once over an SFTP channel of its own: the
// opens, reads, attribute requests and closes of the next files go out
// before the earlier ones are answered, so a far link is not paid a few round
// trips per file. Each file is copied as listed, by the rules of
// RemoteSession::Download; its end is told to its Ended, on the calling
// thread, within Add or Finish. A channel or session failure throws
// RemoteSession::Error through Hooks::lost; the files not ended then are
// dropped untold, their local files left as far as they were written.
class SftpQueue {
public:
    // The empty text for a file copied, else why it was not.
    using Ended = std::function<void(const std::string& failure)>;

    struct Hooks {
        // Something came from the instrument.
        std::function<void()> replied;
        // Throws: the channel or the session failed doing what.
        std::function<void(const std::string& what)> lost;
    };

    // Opens a channel of the session and starts SFTP on it; nullptr when
    // the instrument refuses either.
    static std::unique_ptr<SftpQueue> Start(ssh_session session, Hooks hooks);
    ~SftpQueue();
    SftpQueue(const SftpQueue&) = delete;
    SftpQueue& operator=(const SftpQueue&) = delete;

    // Queues the copy of a remote file, as listed, into a local file that
    // must not exist yet, or from resumeFrom on into an existing one. Waits
    // only while as many files as the queue keeps are under way. Neither the
    // local files nor their folder are synced: that is the caller's.
    void Add(const std::string& remote, const std::string& local, const RemoteSession::RemoteFile& listed,
             std::uint64_t resumeFrom, Ended ended);
    // Waits until every file queued has ended.
    void Finish();

    // What an SFTP status code says, when it is one of the usual ones.
    static const char* StatusText(int code);

    // Files under way at once, and the bytes asked for but not yet received
    // (about the channel's window).
    static constexpr std::size_t FilesInFlight = 32;
    static constexpr std::uint64_t BytesInFlight = 40 * 32 * 1024;
    static constexpr std::uint32_t ReadSize = 32 * 1024;

private:
    struct Job;
    enum class Kind : std::uint8_t { Open, Read, Attributes, Close };
    struct Request {
        Job* job;
        Kind kind;
        std::uint64_t offset;
        std::uint32_t length;
    };

    SftpQueue(Channel channel, Hooks hooks);
    // Whether the instrument answered the client's SFTP version with one
    // the queue speaks.
    bool Greet();
    // Sends what can go, then takes the replies that came, waiting at most
    // waitMs for the first.
    void Pump(int waitMs);
    // Waits at most waitMs for the channel to have something.
    void Wait(int waitMs, const std::string& doing);
    // The next requests of a job that the bytes in flight leave room for.
    void Ask(Job& job);
    void Send(Job& job, Kind kind, std::uint8_t type, const std::string& body, std::uint64_t offset = 0,
              std::uint32_t length = 0);
    void Flush();
    // Takes what came on the channel; false when nothing had.
    bool ReadChannel();
    // Hands each whole packet taken to Reply.
    void Replies();
    void Reply(std::uint8_t type, std::string_view body);
    void Data(Job& job, const Request& request, std::string_view bytes);
    void Status(Job& job, const Request& request, std::uint32_t code, std::string_view message);
    void Attributes(Job& job, std::string_view attributes);
    // Ends a job: its local file closed, its end told, its handle closed.
    void End(Job& job, const std::string& failure);
    // What the first job under way is, for a failure of the channel.
    std::string Doing() const;
    [[noreturn]] void Lost(const std::string& what);

    Channel channel;
    Hooks hooks;
    std::deque<std::unique_ptr<Job>> jobs;
    std::unordered_map<std::uint32_t, Request> requests;
    std::uint32_t nextId = 1;
    std::uint64_t bytesAsked = 0;
    std::string out;
    std::string in;
};

} // namespace siphon
