#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace siphon {

// What siphon uses of a session to an instrument: connection, remote
// commands and SFTP. Failures after connecting throw Error.
class RemoteSession {
public:
    class Error : public std::runtime_error {
    public:
        explicit Error(const std::string& message) : std::runtime_error(message) {}
    };
    // A command that did not end within its time.
    class TimeOut : public Error {
    public:
        explicit TimeOut(const std::string& message) : Error(message) {}
    };

    enum class ConnectResult { Connected, Failed, HostKeyUnknown, HostKeyChanged };

    struct Login {
        std::string host;
        int port = 22;
        std::string user;
        std::string password;
        std::string knownHostsFile;
        // An unknown key with this fingerprint is trusted and added to the
        // known-hosts file; any other unknown key gives HostKeyUnknown.
        std::string trustedFingerprint;
        // Ask the instrument's clock ("date +%s") as SFTP starts, on a
        // channel of its own, its answer taken when first needed (before
        // SFTP on an instrument that allows one channel only).
        bool askClock = false;
    };

    // The instrument's clock in seconds since 1970, when it was asked on
    // this computer's steady clock (never asked: the clock's epoch), and how
    // long after that, files being read meanwhile, the answer came: the
    // clock was read within that time. seconds is 0 when the instrument did
    // not tell.
    struct ClockReading {
        std::int64_t seconds = 0;
        std::chrono::steady_clock::time_point at;
        std::chrono::steady_clock::duration took{};
    };

    struct CommandOutput {
        std::string out;
        std::string err;
    };

    struct RemoteFile {
        std::string name;
        std::uint64_t size = 0;
        std::int64_t modified = 0;  // seconds since 1970
        bool folder = false;
        // The read, write and execute bits of owner, group and others.
        std::uint32_t permissions = 0644;
        // Neither a regular file nor a folder: a link, FIFO, device or socket.
        bool special = false;
        // The listing told the size and time; when it did not, they read 0
        // and the open file's attributes decide them.
        bool told = true;
    };

    virtual ~RemoteSession() = default;

    // Connects, checks the host key, authenticates and opens SFTP. Any open
    // session is closed first. The reason of a failure is in LastError.
    virtual ConnectResult Connect(const Login& login) = 0;
    virtual void Disconnect() = 0;
    // False too once a call found the connection lost or stalled.
    virtual bool IsConnected() const = 0;
    virtual std::string LastError() const = 0;
    // The fingerprint ("SHA256:...") of the host key offered at the last Connect.
    virtual std::string Fingerprint() const = 0;
    // The instrument's clock as asked at the last Connect that asked for
    // it; waits for its answer when it has not come yet. A lost session
    // throws Error.
    virtual ClockReading InstrumentClock() { return {}; }
    // Connects again as the last Connect did, asking the instrument's clock
    // (over a new connection where its command holds the one channel the
    // instrument allows): InstrumentClock tells it from then on. Nothing may
    // be under way. A session that does not connect again is lost and throws
    // Error; one that cannot ask so does nothing.
    virtual void ConnectAgainAskingClock() {}
    // From any thread: a call in progress fails soon, and so do later ones,
    // Connect too, until ClearAbort.
    virtual void Abort() = 0;
    // Lets calls run again after an Abort; a connection the abort cut stays
    // lost until the next Connect.
    virtual void ClearAbort() = 0;

    // Runs one command; all of its stdout, then its stderr.
    virtual CommandOutput Run(const std::string& command) = 0;
    // Whether a command's stdout so far holds its whole answer.
    using Answered = std::function<bool(const std::string& out)>;
    // Runs one command that may take up to limit to end, however long the
    // session's own command time is; a stalled instrument still ends it, and
    // one that ran out of its time throws TimeOut. With answered, it counts
    // as ended once its stdout holds the answer, whatever runs on.
    virtual CommandOutput RunBounded(const std::string& command, std::chrono::milliseconds limit,
                                     const Answered& answered = nullptr)
    {
        static_cast<void>(limit);
        static_cast<void>(answered);
        return Run(command);
    }
    // A command started on a channel of its own, which the calls that read
    // files move on.
    class Command {
    public:
        enum class State { Running, Ended, Refused };
        virtual ~Command() = default;
        // Takes what came, without waiting: Ended once its output is all
        // in, Refused when the instrument gave it no channel (it did not
        // run). A command that failed throws Error, one that ran out of its
        // time TimeOut, as RunBounded does.
        virtual State Poll() = 0;
        // Its stdout, as far as it came.
        virtual const std::string& Out() const = 0;
    };
    // Starts a command as RunBounded runs it, without waiting; nullptr when
    // the session starts none so: RunBounded runs it then.
    virtual std::unique_ptr<Command> Start(const std::string& command, std::chrono::milliseconds limit)
    {
        static_cast<void>(command);
        static_cast<void>(limit);
        return nullptr;
    }
    // The regular files of a remote folder; with everyKind, its sub-folders
    // and its special entries too.
    virtual std::vector<RemoteFile> ReadDirectory(const std::string& folder, bool everyKind = false) = 0;
    // A remote entry as it is now; an empty name when it is not there.
    virtual RemoteFile Stat(const std::string& path)
    {
        const std::size_t slash = path.rfind('/');
        const std::string name = path.substr(slash + 1);
        for (RemoteFile& entry : ReadDirectory(slash == 0 ? "/" : path.substr(0, slash), true)) {
            if (entry.name == name)
                return entry;
        }
        return {};
    }
    // Told the bytes in the local file and the size to reach, on the calling
    // thread, after each block written.
    using Progress = std::function<void(std::uint64_t copied, std::uint64_t size)>;
    // Whether local bytes are a remote file's, as the instrument shows it.
    class Proof {
    public:
        virtual ~Proof() = default;
        // Shows it without waiting where the instrument gives the command a
        // channel of its own: begun at the first call, it takes what came
        // at each; true once decided, shown then telling, and it is asked
        // no more. Without such a channel it is decided in one call,
        // waiting. Not shown also when the instrument's hash could not be
        // had. A lost session throws Error.
        virtual bool Decided(bool& shown) = 0;
    };
    // The proof that the first length bytes of the local file are the
    // remote file's as it is now; asked CanShow, whether it can show
    // anything at all (the instrument has a hash tool that works), decided
    // in the first call.
    using Begins = std::function<std::unique_ptr<Proof>(std::uint64_t length)>;
    static constexpr std::uint64_t CanShow = std::numeric_limits<std::uint64_t>::max();

    struct DownloadOptions {
        // Go on at this offset of an existing local regular file.
        std::uint64_t resumeFrom = 0;
        // The local file exists already, empty, made by the caller.
        bool existing = false;
        // The file as listed: copied as long as that, with that time, when
        // the open handle shows it so, or grown with the same time.
        const RemoteFile* listed = nullptr;
        Progress progress;
        // False: the caller syncs the file system before it relies on the file.
        bool sync = true;
        // A copy whose file shows another time at its end than at its open
        // (written again or grown), one resumed, or one read over several
        // handles, counts only once this shows its bytes begin the file;
        // without it, such a copy is not made (named, or a resumed one
        // started anew), and a long one is read over one handle. Where the
        // proof fails and the file showed no change, the copy is read again
        // whole over one handle.
        Begins begins;
    };

    // Copies a remote file, exactly as long as it was when opened (or as
    // listed), into a local file that must not exist yet, or from resumeFrom
    // on into an existing one (or an existing empty one), and gives it the remote file's modification
    // time of the same moment. One whose open handle shows another time
    // than the listing is that other version, copied whole with its own
    // time (a resumed one too: its bytes were shown to begin the file as
    // listed). What the server leaves out of the listing the open handle
    // tells, what it leaves out of those a look at the path; a file whose
    // version nothing tells is not copied. Returns the size and time copied, once every
    // byte is written and the file is synced and closed (its folder is the
    // caller's to sync); a local failure names its reason. A file that ends
    // early, or is written over or replaced while it is read, is not copied:
    // the error says so and the session stays usable, as it does when the
    // instrument's SFTP answers make no sense.
    virtual RemoteFile Download(const std::string& remote, const std::string& local,
                                const DownloadOptions& options) = 0;
    RemoteFile Download(const std::string& remote, const std::string& local)
    {
        return Download(remote, local, DownloadOptions());
    }
    // The empty text for a file copied, else why it was not.
    using Ended = std::function<void(const std::string& failure)>;
    // Copies a remote file as listed, as Download does with options.listed
    // and without syncing it, beside the other files queued: several may be
    // under way at once. The end of each is told to its ended, on the calling
    // thread, within this call, a later one or Finish; begins is
    // DownloadOptions::begins. A lost session throws
    // Error, and the files not ended by then are dropped untold; SFTP answers
    // that make no sense while it lives end each file under way with that
    // failure, and later files are copied anew.
    virtual void Queue(const std::string& remote, const std::string& local, const RemoteFile& listed,
                       std::uint64_t resumeFrom, const Ended& ended, const Begins& begins = nullptr)
    {
        DownloadOptions options;
        options.resumeFrom = resumeFrom;
        options.listed = &listed;
        options.sync = false;
        options.begins = begins;
        std::string failure;
        try {
            Download(remote, local, options);
        } catch (const Error& error) {
            if (!IsConnected())
                throw;
            failure = error.what();
        }
        ended(failure);
    }
    // Waits until every file queued has ended.
    virtual void Finish() {}
    // Closes the SFTP channel and opens it again.
    virtual void RestartSftp() = 0;
    // Renames; refuses when the target exists.
    virtual void Rename(const std::string& from, const std::string& to) = 0;
    virtual void Unlink(const std::string& path) = 0;
};

} // namespace siphon
