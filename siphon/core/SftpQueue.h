#pragma once

#include "RemoteSession.h"
#include "SftpChannel.h"

#include <libssh/libssh.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace siphon {

// siphon's own SFTP client for reading files, over channels of its own. Queued
// files: the opens, reads, attribute requests and closes of the next files go
// out before the earlier ones are answered, so a far link is not paid a few
// round trips per file. A long file is read over several channels on a far
// link, and the next files are open and read as its last blocks come, so no
// round trip at its end is idle; its copy counts only once its begins shows
// every byte to be the file's, and without such a proof, or on a near link,
// it is read over one handle. Every copy that needs a proof (one read over
// several handles, one resumed, one whose file showed another time at its
// end) takes it the same way once all its bytes are in: where the proof
// fails and the file showed no change, the copy is read again whole over
// one handle; where it showed one, the file is named.
// Answers are matched by id in any order, and a read answered with fewer
// bytes than asked is asked again for the rest; later reads ask what the
// server answers, and each file's first read asks again the most it may. The version copied is the one its open handle shows, whatever order the
// answers come in; what the handle leaves out, a look at the path tells. No
// more files are open on a channel than the server keeps: as many as it says,
// or as many as it held when it refused an open, which is asked again once one
// closes.
// Each file is copied by the rules of RemoteSession::Download; the end of a
// queued one is told to its Ended, on the calling thread, within Add, Copy or
// Finish. A lost session throws RemoteSession::Error through Hooks::lost; the
// files not ended then are dropped untold, their local files left as far as
// they were written. A channel that fails or answers nonsense while the
// session lives ends every file under way, each named with what was wrong,
// and the queue is Broken.
class SftpQueue {
public:
    // The empty text for a file copied, else why it was not.
    using Ended = std::function<void(const std::string& failure)>;

    struct Hooks {
        // Something came from the instrument.
        std::function<void()> replied;
        // Whether the session still lives.
        std::function<bool()> alive;
        // Throws: the session failed doing what.
        std::function<void(const std::string& what)> lost;
    };

    // Opens a channel of the session and starts SFTP on it, or, when the
    // instrument refuses a channel, takes over the session's own SFTP
    // channel (own; nullptr for none) between its calls; nullptr when
    // neither can be had. The channels more of a long file begin to open
    // at once, beside the first files. received counts the packets of the
    // session.
    static std::unique_ptr<SftpQueue> Start(ssh_session session, ssh_channel own, const ssh_counter_struct& received,
                                            Hooks hooks);
    ~SftpQueue();
    SftpQueue(const SftpQueue&) = delete;
    SftpQueue& operator=(const SftpQueue&) = delete;

    // Queues the copy of a remote file, as listed, into a local file that
    // must not exist yet, or from resumeFrom on into an existing one whose
    // bytes were shown to begin the file as listed: they are kept only when
    // the open handle shows the listed time, else the copy starts at byte 0.
    // A copy whose file shows another time at its end counts only once
    // begins shows its bytes. Waits only while as many files as the queue
    // keeps are under way. Neither the local files nor their folder are
    // synced: that is the caller's.
    void Add(const std::string& remote, const std::string& local, const RemoteSession::RemoteFile& listed,
             std::uint64_t resumeFrom, Ended ended, RemoteSession::Begins begins = nullptr);
    // Copies one file alone, once the queued ones have ended, as
    // RemoteSession::Download does; a long one over several channels.
    RemoteSession::RemoteFile Copy(const std::string& remote, const std::string& local,
                                   const RemoteSession::DownloadOptions& options);
    // Waits until every file queued has ended.
    void Finish();
    // A channel failed while the session lives: the queue takes no more.
    bool Broken() const { return broken; }
    // Whether the queue runs on the session's own SFTP channel.
    bool Borrowed() const;
    // Whether no request is under way on any channel: no handle is open.
    bool Idle() const { return requests.empty(); }
    // Lets go of the session's own SFTP channel, once Idle, before the
    // session frees it for a command; it is not used until Lend.
    void GiveBack();
    // Takes the session's own SFTP channel, opened anew, in place of the one
    // it borrowed or gave back, once Idle.
    void Lend(ssh_channel own);

    // What an SFTP status code says, when it is one of the usual ones.
    static const char* StatusText(int code);

    // Files under way at once (fewer open when the server keeps fewer);
    // bytes asked for and not yet written, per channel (its window);
    // the longest read, less when the server says it answers less or
    // answers less, but not below the shortest.
    static constexpr std::size_t FilesInFlight = 32;
    static constexpr std::uint64_t BytesInFlight = SftpChannel::Window;
    static constexpr std::uint32_t ReadSize = 32 * 1024;
    static constexpr std::uint32_t ShortestRead = 512;
    // A file at least this long is read over this many channels at once,
    // so a far link carries more than one channel's window in each round
    // trip.
    static constexpr std::uint64_t SpreadAbove = 4 * 1024 * 1024;
    static constexpr std::size_t ChannelsPerFile = 3;
    // A link whose looks at an open handle are answered within this carries a channel's window
    // faster than any instrument sends: a long file stays on one handle
    // there, and needs no proof.
    static constexpr std::chrono::milliseconds NearTrip{10};

private:
    struct Job;
    // The attributes of the open handle, then of the path for what they
    // left out; so again once every byte is read.
    enum class Kind : std::uint8_t { Open, OpenCheck, OpenStat, Read, EndCheck, EndStat, Close };
    struct Request {
        Job* job;
        Kind kind;
        std::size_t lane;
        std::uint64_t offset;
        std::uint32_t length;
        // The job's round when asked: a read of an earlier one is of no account.
        std::uint32_t round;
        // When a look at an open handle was asked.
        std::chrono::steady_clock::time_point sent;
    };

    SftpQueue(ssh_session session, const ssh_counter_struct& received, Hooks hooks,
              std::unique_ptr<SftpChannel> first);
    // Starts a job: its open goes out when the server keeps a handle more.
    void Begin(std::unique_ptr<Job> job);
    // Sends the opens of the jobs waiting, in order, as handles are free.
    void OpenWaiting();
    void SendOpen(Job& job, std::size_t lane);
    // The handles the server keeps for the jobs on a channel: those asked
    // for and not closed, or only those it gave out.
    std::size_t Held(std::size_t channel, bool givenOnly) const;
    // Whether an open refused may have been a handle too many: then the
    // job waits to ask it again, and the channel's limit is learned.
    bool Refused(Job& job, std::uint32_t code);
    // Exchange, where a broken channel ends every job under way.
    void Pump(int waitMs);
    // Sends what can go, then takes the answers that came, waiting at most
    // waitMs for the first.
    void Exchange(int waitMs);
    // Takes what came on every channel; waits at most waitMs when nothing had.
    bool ReadChannels(int waitMs);
    // Takes what came on every channel, without waiting.
    bool ReadAll();
    // The next requests of a job that the bytes in flight leave room for.
    void Ask(Job& job, std::uint64_t& spent, std::uint64_t budget);
    void Send(Job& job, std::size_t lane, Kind kind, std::uint8_t type, const std::string& body,
              std::uint64_t offset = 0, std::uint32_t length = 0);
    // A request on a lane's handle, after it the rest of the body.
    void SendHandle(Job& job, std::size_t lane, Kind kind, std::uint8_t type, const std::string& after = {},
                    std::uint64_t offset = 0, std::uint32_t length = 0);
    // The request an answer on a channel is to; throws Broken when it is to
    // none written there and not answered yet.
    const Request& Outstanding(std::size_t channel, std::uint32_t id) const;
    // Throws Broken when the start of an answer on a channel, its rest not
    // come yet, is no answer to a request under way there.
    void Expect(std::size_t channel, std::uint8_t type, std::uint32_t id) const;
    // Whether an answer of the type may answer a request of the kind.
    static bool Answers(std::uint8_t type, Kind kind);
    void Reply(std::size_t channel, std::uint8_t type, std::string_view body);
    void Opened(Job& job, std::uint32_t id, std::size_t lane, std::string_view handle);
    void OpenChecked(Job& job, std::size_t lane, std::string_view attributes);
    void Data(Job& job, const Request& request, std::string_view bytes);
    void Status(Job& job, const Request& request, std::uint32_t code, std::string_view message);
    void EndChecked(Job& job, std::string_view attributes);
    // The attributes an answer holds; false, the job ended, when they do
    // not read.
    bool Shown(Job& job, std::string_view attributes, SftpChannel::Attributes& shown);
    // Asks the attributes of the job's path, for what its handle's left out.
    void AskPath(Job& job, Kind kind);
    void PathShown(Job& job, Kind kind, std::string_view attributes);
    // Decides the version copied from the open file's attributes (the time
    // from the path, not the handle, when fromPath).
    void Decide(Job& job, const SftpChannel::Attributes& open, bool fromPath);
    // Starts the copy anew at byte 0; false, the job ended, when it cannot.
    bool Restart(Job& job);
    // The end check: the file as it is once every byte is read.
    void Compare(Job& job, const SftpChannel::Attributes& now);
    // Shows the copies waiting for it to begin their files, the other files
    // moving meanwhile. On the session's own channel, which may be the only
    // one the instrument allows, they wait until nothing is under way there,
    // their handles closed.
    void Prove();
    // Reads a copy whose proof failed, the file showing no change, again
    // whole over one handle: a job anew in its place.
    void Again(Job& job);
    // Whether a copy waits for its proof on the session's own channel: no
    // file opens there meanwhile.
    bool ProofWaits() const;
    // A job whose bytes are all the version's: its file closed and stamped.
    void Finished(Job& job);
    // Learns the read length from an answer of that many bytes.
    void Learn(const Request& request, std::size_t answered, std::uint64_t end);
    // Ends a job whose reads found the file's end before the end copied.
    void EndCutShort(Job& job);
    // Moves the opening of more channels for a long file on, up to
    // ChannelsPerFile (fewer when the instrument refuses some or they do not
    // answer), without waiting; those open take their share of the long
    // files under way. Takes the server's limits once they came.
    void Widen();
    // Takes on a channel of the session, with the limits known.
    void Use(std::unique_ptr<SftpChannel> channel);
    // A long file read over every channel open, when its copy can be shown
    // to be one version's: another open of its path may be another file of
    // the same size and time.
    void Spread(Job& job);
    // Closes the handles of a job still open.
    void CloseLanes(Job& job);
    // Ends a job: its local file closed, its end told, its handles closed.
    void End(Job& job, const std::string& failure);
    // Ends every job under way with what was wrong.
    void Break(const std::string& what);
    // What the first job under way is, for a failure of the channel.
    std::string Doing() const;

    ssh_session session;
    const ssh_counter_struct& received;
    Hooks hooks;
    std::vector<std::unique_ptr<SftpChannel>> channels;
    // Channels begun and not open yet.
    std::vector<std::unique_ptr<SftpChannel>> opening;
    // The server's limits as the first channel told them, once they came.
    bool limitsKnown = false;
    std::uint64_t handleLimit = 0;
    // The files each channel's server keeps open at once; 0 for no limit known.
    std::vector<std::uint64_t> handleLimits;
    std::deque<std::unique_ptr<Job>> jobs;
    std::unordered_map<std::uint32_t, Request> requests;
    std::uint32_t nextId = 1;
    // The read asked, the longest the server may answer, and the longest
    // answer to one so far.
    std::uint32_t readSize = ReadSize;
    std::uint32_t readCap = ReadSize;
    std::uint64_t longestAnswer = 0;
    // The quickest answer to a look at an open handle so far.
    std::chrono::steady_clock::duration shortestTrip = std::chrono::steady_clock::duration::max();
    bool broken = false;
    std::string brokenBy;
    // The first channel is the session's own SFTP channel.
    const bool borrowed;
};

} // namespace siphon
