#pragma once

#include "RemoteSession.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace siphon {

// The command that hashes the first length bytes of a remote file with tool
// ("sha256sum" or "md5sum"), the name quoted for the instrument's shell.
std::string PrefixHashCommand(const std::string& remote, std::uint64_t length, const std::string& tool);

// Shows that local bytes are a remote file's by a hash the instrument
// computes over the same bytes, and rules on that whether a part an earlier
// download left goes on. The hash tool (sha256sum, else md5sum) is checked
// once a session on bytes whose digest is known, through head -c as the
// proofs use it; a tool that fails that check, answers no digest or does not
// end in its time is not used again, and the other is tried. Without a tool
// that works nothing is shown: the file is fetched whole.
class PrefixProof {
public:
    // A part shorter than this is fetched again whole: that costs less than
    // the round trips of a hash command, and a killed run leaves many.
    static constexpr std::uint64_t HashedFrom = 64 * 1024;

    explicit PrefixProof(RemoteSession& session) : session(session) {}

    // Whether the first length bytes of the local file are the remote
    // file's as it is now; asked RemoteSession::CanShow, whether the
    // instrument hashes at all.
    bool Begins(const std::string& remote, const std::string& local, std::uint64_t length);
    // The proof of what Begins tells. Without waiting, the instrument hashes
    // on a channel of its own while this computer hashes the local bytes;
    // when the instrument gives no channel for it, it is shown as Begins
    // shows it, waiting.
    std::unique_ptr<RemoteSession::Proof> Prove(const std::string& remote, const std::string& local,
                                                 std::uint64_t length);
    // Whether the remote file is now exactly the first length bytes of the
    // local file, no more.
    bool Holds(const std::string& remote, const std::string& local, std::uint64_t length);
    // A local file whose first length bytes are to be shown the remote file's.
    struct Copy {
        std::string remote;
        std::string local;
        std::uint64_t length = 0;
    };
    // Holds for each copy, in their order: the instrument hashes them in as
    // few commands as its command line takes, not one round trip each.
    std::vector<bool> Holds(const std::vector<Copy>& copies);
    // Where a download into part goes on: at its end when it is a regular
    // file of HashedFrom bytes at least, no longer than longest, whose bytes
    // begin the remote file; otherwise 0, and the part is removed.
    std::uint64_t ResumeFrom(const std::string& remote, const std::string& part,
                             std::uint64_t longest = std::numeric_limits<std::uint64_t>::max());

private:
    class Showing;
    enum class HashTool { Sha256, Md5 };

    // The command of a hash tool on the instrument.
    static const char* ToolName(HashTool tool);
    // The digest at the start of the tool's output; empty when it holds none.
    static std::string Theirs(HashTool tool, const std::string& output);
    // Whether the tool's output holds its whole answer: its first line.
    static bool Answered(const std::string& output);
    // The digest of the first length bytes of a local file, as the tool
    // computes it; empty when they do not read.
    static std::string Mine(HashTool tool, const std::string& local, std::uint64_t length);

    // Whether the instrument has a hash tool that works, checked when not
    // known yet; the tool is Tool then.
    bool CanHash();
    HashTool Tool() const { return Tools[next]; }
    // The tool failed: the next one is checked when a hash is asked again.
    void Unusable(HashTool tool);
    // The instrument's digest of the remote file's first asked bytes, by
    // the tool, waiting; empty when the tool answered none (it is unusable
    // then) or the hash was not had.
    std::string Asked(HashTool tool, const std::string& remote, std::uint64_t asked);

    // Whether the instrument's hash of the remote file's first asked bytes
    // is that of the local file's first length bytes.
    bool Hashed(const std::string& remote, const std::string& local, std::uint64_t length, std::uint64_t asked);

    static constexpr HashTool Tools[] = {HashTool::Sha256, HashTool::Md5};
    // The tool tried now, an index into Tools (past them: none works), and
    // whether it passed its check.
    std::size_t next = 0;
    bool checked = false;
    RemoteSession& session;
};

} // namespace siphon
