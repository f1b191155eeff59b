#include "SftpQueue.h"

#include "FileBlocks.h"
#include "LocalTarget.h"
#include "SftpChannel.h"

#include <libssh/sftp.h>

#include <poll.h>

#include <algorithm>
#include <utility>

namespace siphon {

namespace {

// How long one wait for the channels lasts before the queue looks again.
constexpr int WaitMs = 100;
const char* const Nonsense = "the instrument's SFTP answer makes no sense";
const char* const Untold = ": the instrument does not tell the size and time of the file";

std::string Reason(std::uint32_t code, std::string_view message)
{
    if (const char* text = SftpQueue::StatusText(static_cast<int>(code)))
        return text;
    return message.empty() ? "error " + std::to_string(code) : std::string(message);
}

} // namespace

struct SftpQueue::Job {
    // A handle of the file on one channel.
    struct Lane {
        explicit Lane(std::size_t channel) : channel(channel) {}

        std::size_t channel;
        std::string handle;
        // Its open went out; the server keeps a handle for it until the
        // open is refused or the close answered.
        bool sent = false;
        bool held = false;
        bool open = false;
        // Reads may go: the handle shows the version copied.
        bool ready = false;
        bool closed = false;
        // The id of its close once sent, 0 before.
        std::uint32_t closeId = 0;
    };

    std::string remote;
    std::string local;
    // The listing told the size and time.
    bool listedKnown = false;
    RemoteSession::RemoteFile listed;
    // The version copied: as listed, or as the open handle shows it, which
    // decides it once it came (decided).
    RemoteSession::RemoteFile version;
    bool decided = false;
    // The version's size is the one its open handle showed.
    bool sizeOpened = false;
    std::uint64_t from = 0;
    std::unique_ptr<LocalTarget> target;
    Ended ended;
    // Where the version copied is told as it ends, when someone waits for it.
    RemoteSession::RemoteFile* copied = nullptr;
    RemoteSession::Begins begins;
    RemoteSession::Progress progress;
    bool sync = false;
    std::vector<Lane> lanes;
    // Made once the first handle may be read.
    std::unique_ptr<FileBlocks> blocks;
    // Counts the starts anew at byte 0.
    std::uint32_t round = 0;
    // The first read went out, asking the most the server may answer.
    bool probed = false;
    std::size_t turn = 0;
    // Requests not answered.
    int waiting = 0;
    // The attributes are asked for once every byte is; their answer counts
    // only once the version is decided and every byte of it has come, else
    // they are asked again then.
    bool checking = false;
    bool recheck = false;
    // What the handle told, while the path is asked for the rest.
    SftpChannel::Attributes told;
    // The copy counts only once begins shows its bytes (unproven: a resumed
    // one, whose first bytes were shown before the open, maybe of another
    // file), and proving does so now: by proof, beside the other files, when
    // the queue has channels of its own. moved: the file showed another
    // time at its end than the version copied.
    bool unproven = false;
    bool proving = false;
    bool moved = false;
    std::unique_ptr<RemoteSession::Proof> proof;
    // Read again over one handle: a proof failed where nothing showed a change.
    bool single = false;
    // Its open was refused while other handles were held, and the channel's
    // limit before and after what that taught.
    bool refused = false;
    std::uint64_t limitBefore = 0;
    std::uint64_t limitLearned = 0;
    // Long enough to be read over every channel, those that open later too.
    bool wide = false;
    // Another handle than the first showed the version: the copy counts only
    // once begins shows its bytes, which may come from two files.
    bool several = false;
    bool done = false;
};

const char* SftpQueue::StatusText(int code)
{
    switch (code) {
    case SSH_FX_EOF: return "end of file";
    case SSH_FX_NO_SUCH_FILE: return "No such file or directory";
    case SSH_FX_PERMISSION_DENIED: return "Permission denied";
    case SSH_FX_FAILURE: return "the server failed";
    case SSH_FX_BAD_MESSAGE: return "bad message";
    case SSH_FX_OP_UNSUPPORTED: return "operation not supported";
    case SSH_FX_FILE_ALREADY_EXISTS: return "File exists";
    case SSH_FX_WRITE_PROTECT: return "write-protected";
    case SSH_FX_NO_MEDIA: return "no medium";
    default: return nullptr;
    }
}

std::unique_ptr<SftpQueue> SftpQueue::Start(ssh_session session, ssh_channel own, const ssh_counter_struct& received,
                                            Hooks hooks)
{
    std::unique_ptr<SftpChannel> first;
    try {
        first = SftpChannel::Open(session, true);
    } catch (const SftpChannel::Broken&) {
        // Refused, as far as the queue goes.
    }
    if (!first && !hooks.alive())
        hooks.lost("Could not open SFTP");
    if (!first && own)
        first = SftpChannel::Borrow(own);
    if (!first)
        return nullptr;
    std::unique_ptr<SftpQueue> queue(new SftpQueue(session, received, std::move(hooks), std::move(first)));
    // The server's limits are asked once: the others take them from the first.
    for (std::size_t more = 1; more < ChannelsPerFile; ++more) {
        std::unique_ptr<SftpChannel> begun = SftpChannel::Begin(session, false);
        if (!begun)
            break;
        queue->opening.push_back(std::move(begun));
    }
    return queue;
}

SftpQueue::SftpQueue(ssh_session session, const ssh_counter_struct& received, Hooks hooks,
                     std::unique_ptr<SftpChannel> first)
    : session(session), received(received), hooks(std::move(hooks)), borrowed(first->Borrowed())
{
    Use(std::move(first));
}

void SftpQueue::Use(std::unique_ptr<SftpChannel> channel)
{
    handleLimits.push_back(handleLimit);
    channels.push_back(std::move(channel));
}

SftpQueue::~SftpQueue() = default;

bool SftpQueue::Borrowed() const
{
    return borrowed;
}

void SftpQueue::GiveBack()
{
    channels.front().reset();
}

void SftpQueue::Lend(ssh_channel own)
{
    channels.front() = SftpChannel::Borrow(own);
}

void SftpQueue::Add(const std::string& remote, const std::string& local, const RemoteSession::RemoteFile& listed,
                    std::uint64_t resumeFrom, Ended ended, RemoteSession::Begins begins)
{
    while (!broken && jobs.size() >= FilesInFlight)
        Pump(WaitMs);
    if (broken) {
        ended("Could not copy " + remote + ": " + brokenBy);
        return;
    }
    if (listed.told && resumeFrom > listed.size) {
        ended(remote + " is shorter than the " + std::to_string(resumeFrom) + " bytes already copied");
        return;
    }
    auto job = std::make_unique<Job>();
    job->remote = remote;
    job->local = local;
    job->listedKnown = listed.told;
    job->listed = job->version = listed;
    job->from = resumeFrom;
    job->begins = std::move(begins);
    try {
        job->target = std::make_unique<LocalTarget>(local, resumeFrom > 0, resumeFrom);
    } catch (const RemoteSession::Error& error) {
        ended(error.what());
        return;
    }
    job->ended = std::move(ended);
    Begin(std::move(job));
    Pump(0);
}

RemoteSession::RemoteFile SftpQueue::Copy(const std::string& remote, const std::string& local,
                                          const RemoteSession::DownloadOptions& options)
{
    Finish();
    if (broken)
        throw RemoteSession::Error("Could not copy " + remote + ": " + brokenBy);
    auto job = std::make_unique<Job>();
    job->remote = remote;
    job->local = local;
    job->from = options.resumeFrom;
    job->version.permissions = 0600;
    if (options.listed) {
        job->listedKnown = options.listed->told;
        job->listed = job->version = *options.listed;
        if (options.listed->told && options.resumeFrom > options.listed->size)
            throw RemoteSession::Error(remote + " is shorter than the " + std::to_string(options.resumeFrom)
                                       + " bytes already copied");
    }
    job->version.name = remote.substr(remote.rfind('/') + 1);
    job->begins = options.begins;
    job->target = std::make_unique<LocalTarget>(local, options.resumeFrom > 0 || options.existing, options.resumeFrom);
    job->progress = options.progress;
    job->sync = options.sync;
    std::string failure;
    RemoteSession::RemoteFile copied;
    job->copied = &copied;
    job->ended = [&failure](const std::string& why) { failure = why; };
    Begin(std::move(job));
    while (!jobs.empty())
        Pump(WaitMs);
    if (!failure.empty())
        throw RemoteSession::Error(failure);
    return copied;
}

void SftpQueue::Finish()
{
    while (!jobs.empty())
        Pump(WaitMs);
}

void SftpQueue::Begin(std::unique_ptr<Job> job)
{
    job->lanes.emplace_back(0);
    jobs.push_back(std::move(job));
}

void SftpQueue::OpenWaiting()
{
    if (ProofWaits())
        return;
    for (const std::unique_ptr<Job>& job : jobs) {
        const Job::Lane& first = job->lanes.front();
        if (job->done || first.sent)
            continue;
        // In order: one refused for want of a handle is asked again first.
        const std::uint64_t limit = handleLimits[first.channel];
        if (limit != 0 && Held(first.channel, false) >= limit)
            return;
        SendOpen(*job, 0);
    }
}

void SftpQueue::SendOpen(Job& job, std::size_t lane)
{
    std::string body;
    SftpChannel::PutString(body, job.remote);
    SftpChannel::PutU32(body, SSH_FXF_READ);
    SftpChannel::PutU32(body, 0);
    job.lanes[lane].sent = job.lanes[lane].held = true;
    Send(job, lane, Kind::Open, SSH_FXP_OPEN, body);
}

std::size_t SftpQueue::Held(std::size_t channel, bool givenOnly) const
{
    std::size_t held = 0;
    for (const std::unique_ptr<Job>& job : jobs) {
        held += static_cast<std::size_t>(std::count_if(job->lanes.begin(), job->lanes.end(), [&](const Job::Lane& lane) {
            return lane.channel == channel && lane.held && (lane.open || !givenOnly);
        }));
    }
    return held;
}

bool SftpQueue::Refused(Job& job, std::uint32_t code)
{
    Job::Lane& first = job.lanes.front();
    std::uint64_t& limit = handleLimits[first.channel];
    if (job.refused) {
        // Refused again with fewer open: the file itself is refused, and
        // its first refusal taught nothing.
        if (limit == job.limitLearned)
            limit = job.limitBefore;
        return false;
    }
    const std::size_t open = Held(first.channel, true);
    if (code != SSH_FX_FAILURE || open == 0)
        return false;
    job.refused = true;
    job.limitBefore = limit;
    limit = job.limitLearned = limit == 0 ? open : std::min<std::uint64_t>(limit, open);
    first.sent = false;
    return true;
}

void SftpQueue::Pump(int waitMs)
{
    try {
        Exchange(waitMs);
    } catch (const SftpChannel::Broken& failure) {
        if (!hooks.alive())
            hooks.lost("Could not copy " + Doing());
        Break(failure.what());
    }
}

void SftpQueue::Exchange(int waitMs)
{
    Widen();
    OpenWaiting();
    // Bytes asked for and not yet written, against each channel's share;
    // a file read over several channels has the share of each.
    std::uint64_t spent = 0;
    std::size_t lanes = 1;
    for (const std::unique_ptr<Job>& job : jobs) {
        if (job->blocks)
            spent += job->blocks->Span();
        lanes = std::max(lanes, static_cast<std::size_t>(std::count_if(
                                    job->lanes.begin(), job->lanes.end(),
                                    [](const Job::Lane& lane) { return lane.ready && !lane.closed; })));
    }
    for (const std::unique_ptr<Job>& job : jobs)
        Ask(*job, spent, BytesInFlight * lanes);
    for (const std::unique_ptr<SftpChannel>& channel : channels)
        channel->Flush();
    // A proof's answer may come while the channels have none.
    if (ReadChannels(waitMs)) {
        for (std::size_t channel = 0; channel < channels.size(); ++channel) {
            std::uint8_t type = 0;
            std::string_view body;
            while (!broken && channels[channel]->Next(type, body))
                Reply(channel, type, body);
            // An answer that claims more than came holds up those behind it.
            std::uint32_t id = 0;
            if (!broken && channels[channel]->Started(type, id))
                Expect(channel, type, id);
        }
    }
    Prove();
}

bool SftpQueue::ReadChannels(int waitMs)
{
    if (ReadAll() || waitMs <= 0)
        return true;
    const bool proofs = std::any_of(jobs.begin(), jobs.end(), [](const std::unique_ptr<Job>& job) {
        return job->proof != nullptr;
    });
    if (channels.size() == 1 && opening.empty() && !proofs) {
        channels.front()->Wait(waitMs);
    } else {
        // Any channel's answer, and a proof's, comes through the session's socket.
        pollfd socket{ssh_get_fd(session), POLLIN, 0};
        ::poll(&socket, 1, waitMs);
    }
    return ReadAll();
}

bool SftpQueue::ReadAll()
{
    bool came = false;
    std::uint64_t packets = 0;
    // Reading one channel may take in packets of another: the channels are
    // read again until none came meanwhile.
    do {
        packets = received.in_packets;
        for (const std::unique_ptr<SftpChannel>& channel : channels)
            came = channel->Read() || came;
    } while (!came && packets != received.in_packets);
    if (came)
        hooks.replied();
    return came;
}

void SftpQueue::Ask(Job& job, std::uint64_t& spent, std::uint64_t budget)
{
    if (job.done || !job.blocks)
        return;
    FileBlocks& blocks = *job.blocks;
    for (;;) {
        // The handles that show the version copied take the reads in turn.
        std::size_t lane = job.lanes.size();
        for (std::size_t step = 0; step < job.lanes.size() && lane == job.lanes.size(); ++step) {
            const std::size_t next = (job.turn + step) % job.lanes.size();
            if (job.lanes[next].ready && !job.lanes[next].closed)
                lane = next;
        }
        const std::uint64_t before = blocks.Span();
        FileBlocks::Range range{};
        // The first read asks the most the server may answer: reads shortened
        // by an answer that was short for another reason grow back.
        if (lane == job.lanes.size() || !blocks.Next(job.probed ? readSize : readCap, spent < budget, range))
            break;
        job.probed = true;
        spent += blocks.Span() - before;
        job.turn = lane + 1;
        std::string after;
        SftpChannel::PutU64(after, range.offset);
        SftpChannel::PutU32(after, range.length);
        SendHandle(job, lane, Kind::Read, SSH_FXP_READ, after, range.offset, range.length);
    }
    // Asked right behind the last read, which an SFTP server mostly
    // answers first.
    if (blocks.AllAsked() && !job.checking && !job.proving
        && (!job.recheck || (job.decided && blocks.Complete()))) {
        SendHandle(job, 0, Kind::EndCheck, SSH_FXP_FSTAT);
        job.checking = true;
        job.recheck = false;
    }
}

void SftpQueue::Send(Job& job, std::size_t lane, Kind kind, std::uint8_t type, const std::string& body,
                     std::uint64_t offset, std::uint32_t length)
{
    if (broken)
        return;
    const std::uint32_t id = nextId++;
    channels[job.lanes[lane].channel]->Send(type, id, body);
    // Only a look at an open handle is timed: the link's round trip.
    const auto sent = kind == Kind::OpenCheck ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    requests.emplace(id, Request{&job, kind, lane, offset, length, job.round, sent});
    ++job.waiting;
    if (kind == Kind::Close)
        job.lanes[lane].closeId = id;
}

void SftpQueue::SendHandle(Job& job, std::size_t lane, Kind kind, std::uint8_t type, const std::string& after,
                           std::uint64_t offset, std::uint32_t length)
{
    std::string body;
    SftpChannel::PutString(body, job.lanes[lane].handle);
    body += after;
    Send(job, lane, kind, type, body, offset, length);
}

const SftpQueue::Request& SftpQueue::Outstanding(std::size_t channel, std::uint32_t id) const
{
    const auto found = requests.find(id);
    if (id == 0 || id >= nextId)
        throw SftpChannel::Broken(std::string(Nonsense) + " (an answer with the unknown id " + std::to_string(id)
                                  + ")");
    if (found == requests.end())
        throw SftpChannel::Broken(std::string(Nonsense) + " (request " + std::to_string(id)
                                  + " answered twice)");
    if (found->second.job->lanes[found->second.lane].channel != channel)
        throw SftpChannel::Broken(std::string(Nonsense) + " (request " + std::to_string(id)
                                  + " answered on another channel)");
    if (!channels[channel]->Written(id))
        throw SftpChannel::Broken(std::string(Nonsense) + " (request " + std::to_string(id)
                                  + " answered before it was sent)");
    return found->second;
}

void SftpQueue::Expect(std::size_t channel, std::uint8_t type, std::uint32_t id) const
{
    if (!Answers(type, Outstanding(channel, id).kind))
        throw SftpChannel::Broken(std::string(Nonsense) + " (an answer of type " + std::to_string(type)
                                  + " to request " + std::to_string(id) + ")");
}

bool SftpQueue::Answers(std::uint8_t type, Kind kind)
{
    switch (type) {
    case SSH_FXP_STATUS: return true;
    case SSH_FXP_HANDLE: return kind == Kind::Open;
    case SSH_FXP_DATA: return kind == Kind::Read;
    case SSH_FXP_ATTRS:
        return kind == Kind::OpenCheck || kind == Kind::OpenStat || kind == Kind::EndCheck || kind == Kind::EndStat;
    default: return false;
    }
}

void SftpQueue::Reply(std::size_t channel, std::uint8_t type, std::string_view body)
{
    // Every answer holds its id: the channel takes none shorter.
    SftpChannel::Fields fields(body);
    const std::uint32_t id = fields.U32();
    const Request request = Outstanding(channel, id);
    requests.erase(id);
    // An open may wait for its channel to start; the look at its handle
    // that follows goes out on a channel under way.
    if (request.kind == Kind::OpenCheck)
        shortestTrip = std::min(shortestTrip, std::chrono::steady_clock::now() - request.sent);
    Job& job = *request.job;
    --job.waiting;
    std::uint32_t code = 0;
    std::string_view text;
    if (type == SSH_FXP_STATUS) {
        code = fields.U32();
        // The message is left out by some servers.
        text = fields.String();
    } else if (type == SSH_FXP_ATTRS) {
        text = body.substr(4);
    } else {
        text = fields.String();
    }
    // The channel saw that the fields fill the answer.
    const bool sane = Answers(type, request.kind);
    if (request.kind == Kind::EndCheck || request.kind == Kind::EndStat)
        job.checking = false;
    // The server lets go of a handle it refused or closed.
    if (request.kind == Kind::Close || (request.kind == Kind::Open && type == SSH_FXP_STATUS))
        job.lanes[request.lane].held = false;
    if (!sane) {
        if (!job.done && request.kind != Kind::Close)
            End(job, "Could not copy " + job.remote + ": " + Nonsense + " (an answer of type "
                         + std::to_string(type) + " to another request)");
    } else if (type == SSH_FXP_STATUS) {
        Status(job, request, code, text);
    } else if (type == SSH_FXP_HANDLE) {
        Opened(job, id, request.lane, text);
    } else if (type == SSH_FXP_DATA) {
        Data(job, request, text);
    } else if (request.kind == Kind::OpenCheck) {
        OpenChecked(job, request.lane, text);
    } else if (request.kind == Kind::EndCheck) {
        EndChecked(job, text);
    } else {
        PathShown(job, request.kind, text);
    }
    if (job.done && job.waiting == 0)
        jobs.erase(std::find_if(jobs.begin(), jobs.end(), [&](const std::unique_ptr<Job>& one) {
            return one.get() == &job;
        }));
}

void SftpQueue::Opened(Job& job, std::uint32_t id, std::size_t lane, std::string_view handle)
{
    Job::Lane& opened = job.lanes[lane];
    // A handle the server holds for another file as it answered: its close
    // had not gone before this open.
    for (const std::unique_ptr<Job>& other : jobs) {
        for (const Job::Lane& held : other->lanes) {
            if (&held != &opened && held.channel == opened.channel && held.open && held.handle == handle
                && (held.closeId == 0 || held.closeId > id))
                throw SftpChannel::Broken(std::string(Nonsense) + " (the handle of " + other->remote
                                          + ", still open, given for " + job.remote + ")");
        }
    }
    opened.handle = std::string(handle);
    opened.open = true;
    if (job.done) {
        SendHandle(job, lane, Kind::Close, SSH_FXP_CLOSE);
        opened.closed = true;
        return;
    }
    // What the handle shows decides the version copied; a listed file is
    // read meanwhile.
    SendHandle(job, lane, Kind::OpenCheck, SSH_FXP_FSTAT);
    if (lane == 0 && job.listedKnown) {
        opened.ready = true;
        job.blocks = std::make_unique<FileBlocks>(job.from, job.listed.size);
    }
}

bool SftpQueue::Shown(Job& job, std::string_view attributes, SftpChannel::Attributes& shown)
{
    SftpChannel::Fields fields(attributes);
    shown = fields.FileAttributes();
    if (!fields.Ok()) {
        End(job, "Could not read the attributes of " + job.remote + ": " + Nonsense);
        return false;
    }
    return true;
}

void SftpQueue::AskPath(Job& job, Kind kind)
{
    std::string body;
    SftpChannel::PutString(body, job.remote);
    Send(job, 0, kind, SSH_FXP_STAT, body);
    if (kind == Kind::EndStat)
        job.checking = true;
}

void SftpQueue::PathShown(Job& job, Kind kind, std::string_view attributes)
{
    SftpChannel::Attributes path;
    if (job.done || !Shown(job, attributes, path))
        return;
    SftpChannel::Attributes both = job.told;
    if (!both.hasSize && path.hasSize) {
        both.hasSize = true;
        both.size = path.size;
    }
    if (!both.hasModified && path.hasModified) {
        both.hasModified = true;
        both.modified = path.modified;
    }
    if (!both.hasPermissions && path.hasPermissions) {
        both.hasPermissions = true;
        both.permissions = path.permissions;
    }
    if (kind == Kind::OpenStat)
        Decide(job, both, !job.told.hasModified);
    else
        Compare(job, both);
}

void SftpQueue::OpenChecked(Job& job, std::size_t lane, std::string_view attributes)
{
    SftpChannel::Attributes open;
    if (job.done || !Shown(job, attributes, open))
        return;
    if (lane > 0) {
        // Another channel's handle is read only when it shows the version
        // copied, or that version grown.
        Job::Lane& more = job.lanes[lane];
        if (open.hasModified && open.modified == job.version.modified
            && (!open.hasSize || open.size >= job.version.size)) {
            more.ready = true;
            job.several = true;
        } else {
            SendHandle(job, lane, Kind::Close, SSH_FXP_CLOSE);
            more.closed = true;
        }
        return;
    }
    if (open.hasSize && open.hasModified) {
        Decide(job, open, false);
        return;
    }
    job.told = open;
    AskPath(job, Kind::OpenStat);
}

void SftpQueue::Decide(Job& job, const SftpChannel::Attributes& open, bool fromPath)
{
    if (!open.hasModified) {
        End(job, "Could not copy " + job.remote + Untold);
        return;
    }
    // The version open is copied, whatever came before: the file as listed
    // when it shows the listed time (grown since or not; one cut short is
    // read as listed, and its reads find where it ends), else the version
    // it shows, whole with its own time.
    job.decided = true;
    const bool asListed = job.listedKnown && open.modified == job.listed.modified;
    if (!asListed) {
        if (!open.hasSize) {
            End(job, "Could not copy " + job.remote + Untold);
            return;
        }
        // Another time at the path than listed: whether the handle is of
        // that version or of the one listed, nothing tells.
        if (job.listedKnown && fromPath) {
            End(job, job.remote + " changed while it was copied");
            return;
        }
        job.version.size = open.size;
        job.version.modified = open.modified;
        if (open.hasPermissions)
            job.version.permissions = open.permissions & 0777;
    }
    job.sizeOpened = open.hasSize && open.size == job.version.size;
    // A resumed copy goes on only in the version its bytes were shown to
    // begin: the one listed, or, without a listing, the one open. Another
    // file may have taken its place since they were shown: its bytes are
    // shown again once all are read.
    if (job.from > 0) {
        if (job.begins && (asListed || !job.listedKnown) && job.version.size >= job.from)
            job.unproven = true;
        else if (!Restart(job))
            return;
    }
    if (!job.blocks) {
        job.blocks = std::make_unique<FileBlocks>(job.from, job.version.size);
    } else if (job.blocks->Written() > job.version.size) {
        // Read past the end it had when it was opened.
        End(job, job.remote + " changed while it was copied");
        return;
    } else {
        job.blocks->SetEnd(job.version.size);
    }
    job.lanes[0].ready = true;
    if (job.version.size - job.from >= SpreadAbove) {
        job.wide = true;
        Spread(job);
    }
}

void SftpQueue::Spread(Job& job)
{
    if (job.lanes.size() >= channels.size())
        return;
    bool canShow = false;
    if (shortestTrip < NearTrip || job.single || !job.begins
        || !(job.begins(RemoteSession::CanShow)->Decided(canShow) && canShow)) {
        job.wide = false;
        return;
    }
    for (std::size_t channel = job.lanes.size(); channel < channels.size(); ++channel) {
        job.lanes.emplace_back(channel);
        SendOpen(job, job.lanes.size() - 1);
    }
}

bool SftpQueue::Restart(Job& job)
{
    job.from = 0;
    job.unproven = false;
    ++job.round;
    job.blocks.reset();
    try {
        job.target = std::make_unique<LocalTarget>(job.local, true, 0);
    } catch (const RemoteSession::Error& error) {
        End(job, error.what());
        return false;
    }
    return true;
}

void SftpQueue::Learn(const Request& request, std::size_t answered, std::uint64_t end)
{
    // A server that answers less than asked before the end answers as much
    // as its longest answer: reads of that size keep the bytes in flight.
    // An answer as long as asked lets them grow back.
    longestAnswer = std::max<std::uint64_t>(longestAnswer, answered);
    if (answered == request.length)
        readSize = std::max(readSize, request.length);
    else if (request.offset + answered < end)
        readSize = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(longestAnswer, ShortestRead, readCap));
}

void SftpQueue::Data(Job& job, const Request& request, std::string_view bytes)
{
    if (job.done || request.round != job.round)
        return;
    FileBlocks& blocks = *job.blocks;
    Learn(request, bytes.size(), blocks.End());
    try {
        const bool sane = blocks.Data({request.offset, request.length}, bytes, [&](const char* data, std::size_t size) {
            job.target->Append(data, size);
            if (job.progress)
                job.progress(job.target->Size(), job.version.size);
        });
        if (!sane) {
            End(job, "Could not copy " + job.remote + ": " + Nonsense + " (" + std::to_string(bytes.size())
                         + " bytes for a read of " + std::to_string(request.length) + ")");
            return;
        }
    } catch (const RemoteSession::Error& error) {
        End(job, error.what());
        return;
    }
    if (blocks.CutShort())
        EndCutShort(job);
}

void SftpQueue::Status(Job& job, const Request& request, std::uint32_t code, std::string_view message)
{
    if (job.done)
        return;
    const bool first = request.lane == 0;
    switch (request.kind) {
    case Kind::Open:
        if (!first)
            job.lanes[request.lane].closed = true;
        else if (!Refused(job, code))
            End(job, "Could not open " + job.remote + ": " + Reason(code, message));
        break;
    case Kind::OpenCheck:
        if (first) {
            End(job, "Could not read the attributes of " + job.remote + ": " + Reason(code, message));
        } else {
            SendHandle(job, request.lane, Kind::Close, SSH_FXP_CLOSE);
            job.lanes[request.lane].closed = true;
        }
        break;
    case Kind::Read:
        // Reads past a nearer end found for the version, or of a copy since
        // started anew, are of no account.
        if (request.round != job.round || request.offset >= job.blocks->End())
            break;
        if (code != SSH_FX_EOF) {
            End(job, "Could not copy " + job.remote + ": " + Reason(code, message));
            break;
        }
        job.blocks->Eof({request.offset, request.length});
        if (job.blocks->CutShort())
            EndCutShort(job);
        break;
    case Kind::OpenStat:
    case Kind::EndCheck:
    case Kind::EndStat:
        End(job, "Could not read the attributes of " + job.remote + ": " + Reason(code, message));
        break;
    case Kind::Close:
        break;
    }
}

void SftpQueue::EndCutShort(Job& job)
{
    End(job, job.remote + " ended at " + std::to_string(job.blocks->Written()) + " bytes, before the "
                 + std::to_string(job.version.size)
                 + (job.sizeOpened ? " it had when it was opened" : " bytes it was listed with")
                 + ": it changed while it was copied");
}

void SftpQueue::EndChecked(Job& job, std::string_view attributes)
{
    if (job.done)
        return;
    if (!job.decided || !job.blocks->Complete()) {
        job.recheck = true;
        return;
    }
    SftpChannel::Attributes now;
    if (!Shown(job, attributes, now))
        return;
    if (now.hasSize && now.hasModified) {
        Compare(job, now);
        return;
    }
    job.told = now;
    AskPath(job, Kind::EndStat);
}

void SftpQueue::Compare(Job& job, const SftpChannel::Attributes& now)
{
    if (!now.hasModified) {
        End(job, "Could not copy " + job.remote + Untold);
        return;
    }
    // A file cut short, written over or replaced since it was opened shows
    // now. One that only grew is copied as it was; but a file cut and
    // written again, longer, shows as much: where its time moved, the copy
    // counts once its bytes are shown to begin the file.
    const RemoteSession::RemoteFile& version = job.version;
    job.moved = now.modified != version.modified;
    if ((now.hasSize && now.size < version.size)
        || (job.moved && ((now.hasSize && now.size == version.size) || !job.begins))) {
        End(job, job.remote + " changed while it was copied");
        return;
    }
    if (job.moved || job.unproven || job.several)
        job.proving = true;
    else
        Finished(job);
}

void SftpQueue::Prove()
{
    // On the session's own channel the proof's command may need that
    // channel: the handles there close first.
    const bool alone = Borrowed();
    bool waiting = false;
    for (const std::unique_ptr<Job>& job : jobs) {
        if (job->done || !job->proving)
            continue;
        waiting = true;
        if (alone)
            CloseLanes(*job);
    }
    if (!waiting || (alone && !Idle()))
        return;
    std::vector<Job*> again;
    for (const std::unique_ptr<Job>& job : jobs) {
        if (job->done || !job->proving)
            continue;
        if (!job->proof)
            job->proof = job->begins(job->version.size);
        bool shown = false;
        if (!job->proof->Decided(shown))
            continue;
        job->proof.reset();
        job->proving = false;
        // The instrument answered the command, under its own watch.
        hooks.replied();
        if (shown)
            Finished(*job);
        else if (job->moved)
            End(*job, job->remote + " changed while it was copied");
        else
            again.push_back(job.get());
    }
    for (Job* job : again)
        Again(*job);
    // A job whose handles were closed for its proof waits for no answer.
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(),
                              [](const std::unique_ptr<Job>& job) { return job->done && job->waiting == 0; }),
               jobs.end());
}

void SftpQueue::Again(Job& job)
{
    auto anew = std::make_unique<Job>();
    anew->remote = job.remote;
    anew->local = job.local;
    anew->listedKnown = job.listedKnown;
    anew->listed = job.listed;
    anew->version = job.listedKnown ? job.listed : job.version;
    anew->begins = job.begins;
    anew->progress = job.progress;
    anew->sync = job.sync;
    anew->copied = job.copied;
    anew->single = true;
    // The copy so far goes: the one read again is written from its start.
    job.done = true;
    job.target.reset();
    CloseLanes(job);
    try {
        anew->target = std::make_unique<LocalTarget>(job.local, true, 0);
    } catch (const RemoteSession::Error& error) {
        job.ended(error.what());
        return;
    }
    anew->ended = std::move(job.ended);
    Begin(std::move(anew));
}

bool SftpQueue::ProofWaits() const
{
    return Borrowed() && std::any_of(jobs.begin(), jobs.end(), [](const std::unique_ptr<Job>& job) {
               return !job->done && job->proving;
           });
}

void SftpQueue::Finished(Job& job)
{
    try {
        job.target->Close(job.version.modified, job.version.permissions, job.sync);
    } catch (const RemoteSession::Error& error) {
        End(job, error.what());
        return;
    }
    End(job, {});
}

void SftpQueue::Widen()
{
    const SftpChannel& first = *channels.front();
    if (!limitsKnown && !first.LimitsAwaited()) {
        limitsKnown = true;
        if (first.ReadLimit() > 0) {
            readCap = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(first.ReadLimit(), ShortestRead, readCap));
            readSize = std::min(readSize, readCap);
        }
        // A limit learned from a refused open meanwhile stays, when lower.
        handleLimit = first.HandleLimit();
        for (std::uint64_t& limit : handleLimits)
            limit = limit == 0 || handleLimit == 0 ? std::max(limit, handleLimit) : std::min(limit, handleLimit);
    }
    for (auto begun = opening.begin(); begun != opening.end();) {
        const SftpChannel::State state = (*begun)->Advance();
        if (state == SftpChannel::State::Opening) {
            ++begun;
            continue;
        }
        if (state == SftpChannel::State::Ready) {
            Use(std::move(*begun));
            for (const std::unique_ptr<Job>& job : jobs) {
                if (job->wide && !job->done)
                    Spread(*job);
            }
        } else if (!hooks.alive()) {
            hooks.lost("Could not copy " + Doing());
        }
        begun = opening.erase(begun);
    }
}

void SftpQueue::CloseLanes(Job& job)
{
    for (std::size_t lane = 0; lane < job.lanes.size(); ++lane) {
        if (job.lanes[lane].open && !job.lanes[lane].closed) {
            SendHandle(job, lane, Kind::Close, SSH_FXP_CLOSE);
            job.lanes[lane].closed = true;
        }
    }
}

void SftpQueue::End(Job& job, const std::string& failure)
{
    job.done = true;
    job.target.reset();
    CloseLanes(job);
    if (job.copied)
        *job.copied = job.version;
    const Ended ended = std::move(job.ended);
    ended(failure);
}

void SftpQueue::Break(const std::string& what)
{
    broken = true;
    brokenBy = what;
    for (const std::unique_ptr<Job>& job : jobs) {
        if (!job->done)
            End(*job, "Could not copy " + job->remote + ": " + what);
    }
    jobs.clear();
    requests.clear();
}

std::string SftpQueue::Doing() const
{
    return jobs.empty() ? std::string("files") : jobs.front()->remote;
}

} // namespace siphon
