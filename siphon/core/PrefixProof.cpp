#include "PrefixProof.h"

#include "LocalFile.h"

#include <QCryptographicHash>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <iterator>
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

    bool Decided(bool& shown) override
    {
        for (;;) {
            if (!command) {
                // Nothing to hash, or no tool to hash it with: decided at once.
                if (length == 0 || length == RemoteSession::CanShow || !owner.CanHash()) {
                    shown = owner.Begins(remote, local, length);
                    return true;
                }
                tool = owner.Tool();
                command = owner.session.Start(PrefixHashCommand(remote, length, ToolName(tool)), HashTime(length));
                if (!command) {
                    shown = owner.Begins(remote, local, length);
                    return true;
                }
                mine = std::async(std::launch::async, &PrefixProof::Mine, tool, local, length);
            }
            RemoteSession::Command::State state;
            try {
                state = command->Poll();
            } catch (const RemoteSession::TimeOut&) {
                // The tool hangs: the other one is asked.
                owner.Unusable(tool);
                command.reset();
                continue;
            } catch (const RemoteSession::Error&) {
                if (!owner.session.IsConnected())
                    throw;
                // As Begins: a hash refused shows nothing.
                shown = false;
                return true;
            }
            if (state == RemoteSession::Command::State::Refused) {
                // No channel of its own: on one the instrument frees for it.
                shown = owner.Begins(remote, local, length);
                return true;
            }
            if (state == RemoteSession::Command::State::Running && !Answered(command->Out()))
                return false;
            const std::string theirs = Theirs(tool, command->Out());
            if (theirs.empty()) {
                owner.Unusable(tool);
                command.reset();
                continue;
            }
            shown = mine.get() == theirs;
            return true;
        }
    }

private:
    PrefixProof& owner;
    const std::string remote;
    const std::string local;
    const std::uint64_t length;
    HashTool tool = HashTool::Sha256;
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
        return CanHash();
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
    for (std::size_t first = 0, end = 0; first < copies.size() && CanHash(); first = end) {
        const HashTool tool = Tool();
        // A byte more is asked of each, as Holds asks it of one.
        std::string command;
        std::uint64_t asked = 0;
        for (end = first; end < copies.size(); ++end) {
            const std::string one = PrefixHashCommand(copies[end].remote, copies[end].length + 1, ToolName(tool));
            if (end > first && command.size() + 2 + one.size() > ManyHashesLength)
                break;
            command += (end > first ? "; " : "") + one;
            asked += copies[end].length + 1;
        }
        std::string out;
        try {
            out = session.RunBounded(command, HashTime(asked)).out;
        } catch (const RemoteSession::TimeOut&) {
            if (!session.IsConnected())
                throw;
            // As for one: the tool is not asked again; these are fetched again.
            Unusable(tool);
            continue;
        } catch (const RemoteSession::Error&) {
            if (!session.IsConnected())
                throw;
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
            const std::string theirs = Theirs(tool, lines[i - first]);
            if (theirs.empty()) {
                Unusable(tool);
                break;
            }
            held[i] = Mine(tool, copies[i].local, copies[i].length) == theirs;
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

bool PrefixProof::Answered(const std::string& output)
{
    return output.find('\n') != std::string::npos;
}

std::string PrefixProof::Mine(HashTool tool, const std::string& local, std::uint64_t length)
{
    QCryptographicHash mine(tool == HashTool::Sha256 ? QCryptographicHash::Sha256 : QCryptographicHash::Md5);
    const bool read = LocalFile::Read(local, length, [&](const char* bytes, std::size_t size) {
        mine.addData(bytes, static_cast<int>(size));
    });
    return read ? mine.result().toHex().toStdString() : std::string();
}

bool PrefixProof::CanHash()
{
    // Bytes of a known digest, not none: a head that refuses -c hands the
    // tool no bytes, which hash to a digest too. "abc" is hashed.
    while (!checked && next < std::size(Tools)) {
        const HashTool tool = Tool();
        const std::string command = std::string("printf abcd | head -c 3 | ") + ToolName(tool);
        std::string theirs;
        try {
            theirs = Theirs(tool, session.RunBounded(command, HashTimeBase, Answered).out);
        } catch (const RemoteSession::TimeOut&) {
            if (!session.IsConnected())
                throw;
        } catch (const RemoteSession::Error&) {
            if (!session.IsConnected())
                throw;
            // Refused, not failed: the tool is checked when next asked.
            return false;
        }
        checked = theirs == (tool == HashTool::Sha256
                                 ? "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
                                 : "900150983cd24fb0d6963f7d28e17f72");
        if (!checked)
            ++next;
    }
    return checked;
}

void PrefixProof::Unusable(HashTool tool)
{
    if (next < std::size(Tools) && Tool() == tool) {
        ++next;
        checked = false;
    }
}

std::string PrefixProof::Asked(HashTool tool, const std::string& remote, std::uint64_t asked)
{
    try {
        const std::string command = PrefixHashCommand(remote, asked, ToolName(tool));
        const std::string theirs = Theirs(tool, session.RunBounded(command, HashTime(asked), Answered).out);
        if (theirs.empty())
            Unusable(tool);
        return theirs;
    } catch (const RemoteSession::TimeOut&) {
        if (!session.IsConnected())
            throw;
        Unusable(tool);
    } catch (const RemoteSession::Error&) {
        if (!session.IsConnected())
            throw;
        // A hash refused shows nothing: the file is fetched whole.
    }
    return {};
}

bool PrefixProof::Hashed(const std::string& remote, const std::string& local, std::uint64_t length,
                         std::uint64_t asked)
{
    // A tool that fails leaves the hash to the next one.
    while (CanHash()) {
        const std::size_t tried = next;
        const HashTool tool = Tool();
        const std::string theirs = Asked(tool, remote, asked);
        if (!theirs.empty())
            return Mine(tool, local, length) == theirs;
        if (next == tried)
            return false;
    }
    return false;
}

} // namespace siphon
