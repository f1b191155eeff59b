#include "SftpQueue.h"

#include "LocalTarget.h"

#include <libssh/sftp.h>

#include <algorithm>
#include <utility>

namespace siphon {

namespace {

// The SFTP version the queue speaks, and the longest packet it takes.
constexpr std::uint32_t Version = 3;
constexpr std::uint32_t LongestPacket = 256 * 1024 + 1024;
// How long one wait for the channel lasts before it looks again.
constexpr int WaitMs = 100;
const char* const Nonsense = "the instrument's SFTP answer makes no sense";

void PutU32(std::string& to, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        to += static_cast<char>((value >> shift) & 0xff);
}

void PutU64(std::string& to, std::uint64_t value)
{
    PutU32(to, static_cast<std::uint32_t>(value >> 32));
    PutU32(to, static_cast<std::uint32_t>(value));
}

void PutString(std::string& to, const std::string& text)
{
    PutU32(to, static_cast<std::uint32_t>(text.size()));
    to += text;
}

// Reads the fields of a packet in order; a field past its end reads as
// nothing and leaves the reader not ok.
class Fields {
public:
    explicit Fields(std::string_view bytes) : bytes(bytes) {}
    bool Ok() const { return ok; }
    std::uint32_t U32()
    {
        std::uint32_t value = 0;
        for (const char byte : Take(4))
            value = value << 8 | static_cast<unsigned char>(byte);
        return value;
    }
    std::uint64_t U64()
    {
        const std::uint64_t high = U32();
        return high << 32 | U32();
    }
    std::string_view String() { return Take(U32()); }

private:
    std::string_view Take(std::size_t length)
    {
        if (!ok || bytes.size() - at < length) {
            ok = false;
            return {};
        }
        const std::string_view field = bytes.substr(at, length);
        at += length;
        return field;
    }

    std::string_view bytes;
    std::size_t at = 0;
    bool ok = true;
};

std::string Reason(std::uint32_t code, std::string_view message)
{
    if (const char* text = SftpQueue::StatusText(static_cast<int>(code)))
        return text;
    return message.empty() ? "error " + std::to_string(code) : std::string(message);
}

} // namespace

struct SftpQueue::Job {
    Job(const std::string& remote, const RemoteSession::RemoteFile& listed, std::unique_ptr<LocalTarget> target,
        Ended ended)
        : remote(remote), listed(listed), ended(std::move(ended)), target(std::move(target)), asked(this->target->Size())
    {
    }

    const std::string remote;
    const RemoteSession::RemoteFile listed;
    Ended ended;
    std::unique_ptr<LocalTarget> target;
    std::string handle;
    // Where the next read starts.
    std::uint64_t asked;
    // Requests not answered, and the reads among them.
    int waiting = 0;
    int reading = 0;
    // An answer came short: the reads asked after it are asked again once
    // they are answered.
    bool gap = false;
    // The attributes are asked for; their answer does not count when reads
    // were asked after them (they are asked again once those are answered).
    bool checking = false;
    bool recheck = false;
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

std::unique_ptr<SftpQueue> SftpQueue::Start(ssh_session session, Hooks hooks)
{
    Channel channel(ssh_channel_new(session));
    if (!channel || ssh_channel_open_session(channel.get()) != SSH_OK
        || ssh_channel_request_subsystem(channel.get(), "sftp") != SSH_OK) {
        if (!ssh_is_connected(session))
            hooks.lost("Could not open SFTP");
        return nullptr;
    }
    std::unique_ptr<SftpQueue> queue(new SftpQueue(std::move(channel), std::move(hooks)));
    if (!queue->Greet())
        return nullptr;
    return queue;
}

SftpQueue::SftpQueue(Channel channel, Hooks hooks) : channel(std::move(channel)), hooks(std::move(hooks)) {}

SftpQueue::~SftpQueue() = default;

bool SftpQueue::Greet()
{
    PutU32(out, 5);
    out += static_cast<char>(SSH_FXP_INIT);
    PutU32(out, Version);
    Flush();
    // The answer: its length, SSH_FXP_VERSION, the version, then extensions.
    for (;;) {
        if (in.size() >= 4) {
            const std::uint32_t length = Fields(in).U32();
            if (length < 5 || length > LongestPacket)
                return false;
            if (in.size() - 4 >= length) {
                Fields version(std::string_view(in).substr(5, length - 1));
                const bool spoken = in[4] == static_cast<char>(SSH_FXP_VERSION) && version.U32() >= Version;
                in.erase(0, 4 + std::size_t{length});
                return spoken;
            }
        }
        if (!ReadChannel())
            Wait(WaitMs, "Could not open SFTP");
    }
}

void SftpQueue::Add(const std::string& remote, const std::string& local, const RemoteSession::RemoteFile& listed,
                    std::uint64_t resumeFrom, Ended ended)
{
    while (jobs.size() >= FilesInFlight)
        Pump(WaitMs);
    if (resumeFrom > listed.size) {
        ended(remote + " is shorter than the " + std::to_string(resumeFrom) + " bytes already copied");
        return;
    }
    std::unique_ptr<LocalTarget> target;
    try {
        target = std::make_unique<LocalTarget>(local, resumeFrom > 0, resumeFrom);
    } catch (const RemoteSession::Error& error) {
        ended(error.what());
        return;
    }
    auto job = std::make_unique<Job>(remote, listed, std::move(target), std::move(ended));
    std::string body;
    PutString(body, remote);
    PutU32(body, SSH_FXF_READ);
    PutU32(body, 0);
    Send(*job, Kind::Open, SSH_FXP_OPEN, body);
    jobs.push_back(std::move(job));
    Pump(0);
}

void SftpQueue::Finish()
{
    while (!jobs.empty())
        Pump(WaitMs);
}

void SftpQueue::Pump(int waitMs)
{
    for (const std::unique_ptr<Job>& job : jobs)
        Ask(*job);
    Flush();
    if (!ReadChannel() && waitMs > 0) {
        Wait(waitMs, "Could not copy " + Doing());
        ReadChannel();
    }
    Replies();
}

void SftpQueue::Wait(int waitMs, const std::string& doing)
{
    const int available = ssh_channel_poll_timeout(channel.get(), waitMs, 0);
    if (available == SSH_ERROR || available == SSH_EOF)
        Lost(doing);
}

void SftpQueue::Ask(Job& job)
{
    if (job.done || job.handle.empty())
        return;
    const std::uint64_t size = job.listed.size;
    if (job.gap) {
        if (job.reading > 0)
            return;
        job.gap = false;
        job.asked = job.target->Size();
    }
    while (job.asked < size && bytesAsked < BytesInFlight) {
        const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(ReadSize, size - job.asked));
        std::string body;
        PutString(body, job.handle);
        PutU64(body, job.asked);
        PutU32(body, length);
        Send(job, Kind::Read, SSH_FXP_READ, body, job.asked, length);
        job.recheck = job.recheck || job.checking;
        job.asked += length;
        ++job.reading;
        bytesAsked += length;
    }
    // Asked right behind the last read, which an SFTP server answers
    // first; asked again when the answer came before the reads ended.
    if (job.asked == size && !job.checking && (!job.recheck || job.reading == 0)) {
        std::string body;
        PutString(body, job.handle);
        Send(job, Kind::Attributes, SSH_FXP_FSTAT, body);
        job.checking = true;
        job.recheck = false;
    }
}

void SftpQueue::Send(Job& job, Kind kind, std::uint8_t type, const std::string& body, std::uint64_t offset,
                     std::uint32_t length)
{
    const std::uint32_t id = nextId++;
    PutU32(out, static_cast<std::uint32_t>(1 + 4 + body.size()));
    out += static_cast<char>(type);
    PutU32(out, id);
    out += body;
    requests.emplace(id, Request{&job, kind, offset, length});
    ++job.waiting;
}

void SftpQueue::Flush()
{
    if (out.empty())
        return;
    if (ssh_channel_write(channel.get(), out.data(), static_cast<std::uint32_t>(out.size()))
        != static_cast<int>(out.size()))
        Lost("Could not copy " + Doing());
    out.clear();
}

bool SftpQueue::ReadChannel()
{
    bool came = false;
    char buffer[64 * 1024];
    for (;;) {
        const int read = ssh_channel_read_nonblocking(channel.get(), buffer, sizeof buffer, 0);
        if (read == SSH_ERROR)
            Lost("Could not copy " + Doing());
        if (read <= 0)
            break;
        in.append(buffer, static_cast<std::size_t>(read));
        came = true;
    }
    if (came)
        hooks.replied();
    return came;
}

void SftpQueue::Replies()
{
    std::size_t at = 0;
    while (in.size() - at >= 4) {
        const std::uint32_t length = Fields(std::string_view(in).substr(at, 4)).U32();
        if (length < 5 || length > LongestPacket)
            Lost("Could not copy " + Doing() + ": " + Nonsense);
        if (in.size() - at - 4 < length)
            break;
        Reply(static_cast<std::uint8_t>(in[at + 4]), std::string_view(in).substr(at + 5, length - 1));
        at += 4 + std::size_t{length};
    }
    in.erase(0, at);
}

void SftpQueue::Reply(std::uint8_t type, std::string_view body)
{
    Fields fields(body);
    const std::uint32_t id = fields.U32();
    const auto found = requests.find(id);
    if (!fields.Ok() || found == requests.end())
        Lost("Could not copy " + Doing() + ": " + Nonsense);
    const Request request = found->second;
    requests.erase(found);
    Job& job = *request.job;
    --job.waiting;
    if (request.kind == Kind::Read) {
        --job.reading;
        bytesAsked -= request.length;
    }
    const bool expected = type == SSH_FXP_STATUS || (type == SSH_FXP_HANDLE && request.kind == Kind::Open)
                       || (type == SSH_FXP_DATA && request.kind == Kind::Read)
                       || (type == SSH_FXP_ATTRS && request.kind == Kind::Attributes);
    const std::uint32_t code = type == SSH_FXP_STATUS ? fields.U32() : 0;
    const std::string_view text = type == SSH_FXP_ATTRS ? body.substr(std::min<std::size_t>(4, body.size()))
                                                        : fields.String();
    if (!expected || !fields.Ok())
        Lost("Could not copy " + job.remote + ": " + Nonsense);
    if (type == SSH_FXP_STATUS)
        Status(job, request, code, text);
    else if (type == SSH_FXP_HANDLE)
        job.handle = std::string(text);
    else if (type == SSH_FXP_DATA)
        Data(job, request, text);
    else
        Attributes(job, text);
    if (job.done && job.waiting == 0)
        jobs.erase(std::find_if(jobs.begin(), jobs.end(), [&](const std::unique_ptr<Job>& one) {
            return one.get() == &job;
        }));
}

void SftpQueue::Data(Job& job, const Request& request, std::string_view bytes)
{
    // After a short answer the later ones are not where the file stands.
    if (job.done || job.gap || request.offset != job.target->Size())
        return;
    if (bytes.empty() || bytes.size() > request.length) {
        End(job, "Could not copy " + job.remote + ": " + Nonsense);
        return;
    }
    try {
        job.target->Append(bytes.data(), bytes.size());
    } catch (const RemoteSession::Error& error) {
        End(job, error.what());
        return;
    }
    job.gap = bytes.size() < request.length;
}

void SftpQueue::Status(Job& job, const Request& request, std::uint32_t code, std::string_view message)
{
    if (job.done)
        return;
    switch (request.kind) {
    case Kind::Open:
        End(job, "Could not open " + job.remote + ": " + Reason(code, message));
        break;
    case Kind::Read:
        if (job.gap || request.offset != job.target->Size())
            break;
        if (code == SSH_FX_EOF)
            End(job, job.remote + " ended at " + std::to_string(request.offset) + " bytes, before the "
                         + std::to_string(job.listed.size)
                         + " it had when it was opened: it changed while it was copied");
        else
            End(job, "Could not copy " + job.remote + ": " + Reason(code, message));
        break;
    case Kind::Attributes:
        End(job, "Could not read the attributes of " + job.remote + ": " + Reason(code, message));
        break;
    case Kind::Close:
        break;
    }
}

void SftpQueue::Attributes(Job& job, std::string_view attributes)
{
    job.checking = false;
    if (job.done)
        return;
    // Attributes count only when they were asked for after every byte was.
    if (job.recheck || job.reading > 0 || job.gap || job.target->Size() < job.listed.size) {
        job.recheck = true;
        return;
    }
    Fields fields(attributes);
    const std::uint32_t flags = fields.U32();
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    if (flags & SSH_FILEXFER_ATTR_SIZE)
        size = fields.U64();
    if (flags & SSH_FILEXFER_ATTR_UIDGID) {
        fields.U32();
        fields.U32();
    }
    if (flags & SSH_FILEXFER_ATTR_PERMISSIONS)
        fields.U32();
    if (flags & SSH_FILEXFER_ATTR_ACMODTIME) {
        fields.U32();
        modified = fields.U32();
    }
    if (!fields.Ok()) {
        End(job, "Could not read the attributes of " + job.remote + ": " + Nonsense);
        return;
    }
    // A file cut short, written over or replaced since it was listed shows
    // now. One that only grew is copied as it was.
    if (size < job.listed.size || (size == job.listed.size && modified != job.listed.modified)) {
        End(job, job.remote + " changed while it was copied");
        return;
    }
    try {
        job.target->Close(job.listed.modified, job.listed.permissions, false);
    } catch (const RemoteSession::Error& error) {
        End(job, error.what());
        return;
    }
    End(job, {});
}

void SftpQueue::End(Job& job, const std::string& failure)
{
    job.done = true;
    job.target.reset();
    if (!job.handle.empty()) {
        std::string body;
        PutString(body, job.handle);
        Send(job, Kind::Close, SSH_FXP_CLOSE, body);
    }
    const Ended ended = std::move(job.ended);
    ended(failure);
}

std::string SftpQueue::Doing() const
{
    return jobs.empty() ? std::string("files") : jobs.front()->remote;
}

void SftpQueue::Lost(const std::string& what)
{
    hooks.lost(what);
    throw RemoteSession::Error(what);
}

} // namespace siphon
