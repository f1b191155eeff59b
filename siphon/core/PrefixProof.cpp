#include "PrefixProof.h"

#include "LocalFile.h"

#include <QCryptographicHash>

#include <sys/stat.h>

#include <chrono>
#include <cstring>

namespace siphon {

namespace {

// How long the instrument may take to hash a prefix: the usual command time,
// and a second for each MiB, as a slow card reads.
constexpr std::chrono::seconds HashTimeBase{10};
constexpr std::uint64_t HashBytesPerSecond = 1 << 20;

// The lowercase hexadecimal digest at the start of a hash tool's output, or
// nothing when the output does not begin with one of that length.
std::string Digest(const std::string& output, std::size_t digits)
{
    if (output.size() < digits || (output.size() > digits && output[digits] != ' '))
        return {};
    const std::string digest = output.substr(0, digits);
    return digest.find_first_not_of("0123456789abcdef") == std::string::npos ? digest : std::string();
}

} // namespace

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

bool PrefixProof::CanHash(const std::string& remote)
{
    if (hashTool == HashTool::Unknown)
        Hashed(remote, {}, 0, 0);
    return hashTool == HashTool::Sha256 || hashTool == HashTool::Md5;
}

bool PrefixProof::Hashed(const std::string& remote, const std::string& local, std::uint64_t length,
                         std::uint64_t asked)
{
    const std::pair<HashTool, const char*> tools[] = {{HashTool::Sha256, "sha256sum"}, {HashTool::Md5, "md5sum"}};
    const auto limit = HashTimeBase + std::chrono::seconds(asked / HashBytesPerSecond);
    for (const auto& [tool, name] : tools) {
        if (hashTool != HashTool::Unknown && hashTool != tool)
            continue;
        const QCryptographicHash::Algorithm algorithm
            = tool == HashTool::Sha256 ? QCryptographicHash::Sha256 : QCryptographicHash::Md5;
        const std::size_t digits = static_cast<std::size_t>(QCryptographicHash::hashLength(algorithm)) * 2;
        std::string theirs;
        try {
            theirs = Digest(session.RunBounded(PrefixHashCommand(remote, asked, name), limit).out, digits);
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
        QCryptographicHash mine(algorithm);
        const bool read = LocalFile::Read(local, length, [&](const char* bytes, std::size_t size) {
            mine.addData(bytes, static_cast<int>(size));
        });
        return read && mine.result().toHex().toStdString() == theirs;
    }
    hashTool = HashTool::None;
    return false;
}

} // namespace siphon
