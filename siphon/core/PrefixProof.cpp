#include "PrefixProof.h"

#include "LocalFile.h"

#include <QCryptographicHash>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <utility>

namespace siphon {

namespace {

// How long the instrument may take to hash a prefix: the usual command time,
// and a second for each MiB, as a slow card reads.
constexpr std::chrono::seconds HashTimeBase{10};
constexpr std::uint64_t HashBytesPerSecond = 1 << 20;
// The longest command asked for many hashes: the SSH servers of small
// devices take no longer one.
constexpr std::size_t ManyHashesLength = 8000;

std::chrono::milliseconds HashTime(std::uint64_t asked)
{
    return HashTimeBase + std::chrono::seconds(asked / HashBytesPerSecond);
}

} // namespace

// A proof shown without waiting: the instrument's hash command runs on a
// channel of its own while a thread hashes the local bytes.
class PrefixProof::Showing : public RemoteSession::Proof {
public:
    Showing(PrefixProof& owner, std::string remote, std::string local, std::uint64_t length)
        : owner(owner), remote(std::move(remote)), local(std::move(local)), length(length)
    {
    }

    bool Shown() override { return owner.Begins(remote, local, length); }

    bool Decided(bool& shown) override
    {
        if (!command) {
            // Nothing to hash, or no tool to hash it with: decided at once.
            if (length == 0 || length == RemoteSession::CanShow || !owner.CanHash(remote)) {
                shown = Shown();
                return true;
            }
            command = owner.session.Start(PrefixHashCommand(remote, length, ToolName(owner.hashTool)),
                                          HashTime(length));
            if (!command) {
                shown = Shown();
                return true;
            }
            mine = std::async(std::launch::async, &PrefixProof::Mine, owner.hashTool, local, length);
        }
        RemoteSession::Command::State state;
        try {
            state = command->Poll();
        } catch (const RemoteSession::Error&) {
            if (!owner.session.IsConnected())
                throw;
            // As Begins: a hash refused or not there in time shows nothing.
            shown = false;
            return true;
        }
        if (state == RemoteSession::Command::State::Running)
            return false;
        if (state == RemoteSession::Command::State::Refused) {
            // No channel of its own: on one the instrument frees for it.
            shown = Shown();
            return true;
        }
        const std::string theirs = Theirs(owner.hashTool, command->Out());
        shown = !theirs.empty() && mine.get() == theirs;
        return true;
    }

private:
    PrefixProof& owner;
    const std::string remote;
    const std::string local;
    const std::uint64_t length;
    std::unique_ptr<RemoteSession::Command> command;
    std::future<std::string> mine;
};

std::string PrefixHashCommand(const std::string& remote, std::uint64_t length, const std::string& tool)
{
    std::string quoted = "'";
    for (char c : remote)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return "head -c " + std::to_string(length) + " -- " + quoted + "' | " + tool;
}

bool PrefixProof::Begins(const std::string& remote, const std::string& local, std::uint64_t length)
{
    if (length == RemoteSession::CanShow)
        return CanHash(remote);
    return length == 0 || Hashed(remote, local, length, length);
}

bool PrefixProof::Holds(const std::string& remote, const std::string& local, std::uint64_t length)
{
    // A byte more is asked: a longer remote file hashes otherwise.
    return Hashed(remote, local, length, length + 1);
}

std::vector<bool> PrefixProof::Holds(const std::vector<Copy>& copies)
{
    std::vector<bool> held(copies.size(), false);
    std::size_t first = 0;
    // The first alone finds the tool, when none was found yet.
    if (!copies.empty() && hashTool == HashTool::Unknown) {
        held[0] = Holds(copies[0].remote, copies[0].local, copies[0].length);
        first = 1;
    }
    if (hashTool != HashTool::Sha256 && hashTool != HashTool::Md5)
        return held;
    for (std::size_t end = first; first < copies.size(); first = end) {
        // A byte more is asked of each, as Holds asks it of one.
        std::string command;
        std::uint64_t asked = 0;
        for (; end < copies.size(); ++end) {
            const std::string one = PrefixHashCommand(copies[end].remote, copies[end].length + 1, ToolName(hashTool));
            if (end > first && command.size() + 2 + one.size() > ManyHashesLength)
                break;
            command += (end > first ? "; " : "") + one;
            asked += copies[end].length + 1;
        }
        std::string out;
        try {
            out = session.RunBounded(command, HashTime(asked)).out;
        } catch (const RemoteSession::Error&) {
            if (!session.IsConnected())
                throw;
            // As for one: a hash refused or not there in time shows nothing.
            continue;
        }
        // A line of the tool's for each file, in their order; another count
        // shows none of them.
        std::vector<std::string> lines;
        for (std::size_t at = 0, line; at < out.size(); at = line + 1) {
            line = std::min(out.find('\n', at), out.size());
            lines.push_back(out.substr(at, line - at));
        }
        if (lines.size() != end - first)
            continue;
        for (std::size_t i = first; i < end; ++i) {
            const std::string theirs = Theirs(hashTool, lines[i - first]);
            held[i] = !theirs.empty() && Mine(hashTool, copies[i].local, copies[i].length) == theirs;
        }
    }
    return held;
}

std::uint64_t PrefixProof::ResumeFrom(const std::string& remote, const std::string& part, std::uint64_t longest)
{
    struct stat left {};
    if (::lstat(part.c_str(), &left) != 0)
        return 0;
    const auto size = static_cast<std::uint64_t>(left.st_size);
    if (S_ISREG(left.st_mode) && size >= HashedFrom && size <= longest && Begins(remote, part, size))
        return size;
    if (::unlink(part.c_str()) != 0 && errno != ENOENT)
        throw RemoteSession::Error("Could not remove " + part + ": " + std::strerror(errno));
    return 0;
}

std::unique_ptr<RemoteSession::Proof> PrefixProof::Prove(const std::string& remote, const std::string& local,
                                                        std::uint64_t length)
{
    return std::make_unique<Showing>(*this, remote, local, length);
}

const char* PrefixProof::ToolName(HashTool tool)
{
    return tool == HashTool::Sha256 ? "sha256sum" : "md5sum";
}

std::string PrefixProof::Theirs(HashTool tool, const std::string& output)
{
    // The lowercase hexadecimal digest at the start, of the tool's length.
    const std::size_t digits = tool == HashTool::Sha256 ? 64 : 32;
    if (output.size() < digits || (output.size() > digits && output[digits] != ' '))
        return {};
    const std::string digest = output.substr(0, digits);
    return digest.find_first_not_of("0123456789abcdef") == std::string::npos ? digest : std::string();
}

std::string PrefixProof::Mine(HashTool tool, const std::string& local, std::uint64_t length)
{
    QCryptographicHash mine(tool == HashTool::Sha256 ? QCryptographicHash::Sha256 : QCryptographicHash::Md5);
    const bool read = LocalFile::Read(local, length, [&](const char* bytes, std::size_t size) {
        mine.addData(bytes, static_cast<int>(size));
    });
    return read ? mine.result().toHex().toStdString() : std::string();
}

bool PrefixProof::CanHash(const std::string& remote)
{
    if (hashTool == HashTool::Unknown)
        Hashed(remote, {}, 0, 0);
    return hashTool == HashTool::Sha256 || hashTool == HashTool::Md5;
}

bool PrefixProof::Hashed(const std::string& remote, const std::string& local, std::uint64_t length,
                         std::uint64_t asked)
{
    for (const HashTool tool : {HashTool::Sha256, HashTool::Md5}) {
        if (hashTool != HashTool::Unknown && hashTool != tool)
            continue;
        std::string theirs;
        try {
            const std::string command = PrefixHashCommand(remote, asked, ToolName(tool));
            theirs = Theirs(tool, session.RunBounded(command, HashTime(asked)).out);
        } catch (const RemoteSession::Error&) {
            if (!session.IsConnected())
                throw;
            // A hash refused or not there in time shows nothing: the file is fetched whole.
            return false;
        }
        if (theirs.empty()) {
            if (hashTool == tool)
                return false;
            continue;
        }
        hashTool = tool;
        return Mine(tool, local, length) == theirs;
    }
    hashTool = HashTool::None;
    return false;
}

} // namespace siphon
