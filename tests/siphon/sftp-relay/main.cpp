// sftp-relay: an SFTP subsystem for siphon's tests. It runs an SFTP server
// as its child and relays SFTP v3 packets between the client and it,
// answering as the protocol allows but OpenSSH's server never does, or
// breaking the answers, as the case file of its folder says.
//   sftp-relay FOLDER [SERVER]   (default server /usr/lib/openssh/sftp-server)
// FOLDER/case, read at each start, holds lines of key=value:
//   case=NAME      one of the cases --help lists (none when missing)
//   channel=N      only the Nth relay started since the case was written
//                  (FOLDER/starts counts them); 0 or missing: every one
//   file=PATTERN   the files a file case applies to (a name pattern)
//   after=N        answers (broken cases) or DATA bytes (truncate) first
//                  passed unchanged; relays started (wait-starts)
//   to=N           the size truncate leaves
//   files=N        the server's limit of open files (OpenSSH's sftp-server
//                  tells N - 5 handles in limits@openssh.com)
// What each relay did is appended to FOLDER/log as "ORDINAL CASE: what".
// The file cases act once: FOLDER/done.NAME marks a file acted on.

#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum class Case {
    None,            // relays every packet unchanged
    SwapData,        // DATA answers of one handle swapped in pairs
    ReverseFour,     // every answer, of any handle, reversed in groups of four
    ShortData,       // every fifth DATA answer carries half its bytes
    ReplaceLonger,   // a file is replaced at its OPEN by a longer version, an hour newer
    ReplaceSameSize, // a file is replaced at its OPEN by other bytes of its size, an hour newer
    Truncate,        // a file is cut to `to` bytes once `after` of its DATA bytes passed
    LengthZero,      // one answer replaced by a packet whose length field is 0
    LengthFour,      // one answer replaced by a packet of length 4 (a type and 3 bytes)
    LengthMax,       // one answer replaced by a length field of 2^32-1
    UnknownId,       // one answer sent with an id never asked for
    RepeatedId,      // one answer sent twice
    Close,           // the relay exits instead of sending one answer
    EmptyHandle,     // the OPEN of a file answered with an empty handle
    AttrsNoSize,     // ATTRS answers without the size
    AttrsNoTimes,    // ATTRS answers without the times
    CloseListing,    // the relay exits instead of answering the OPENDIR of a folder
    ReplaceLongerStatLate, // replace-longer, its first FSTAT answered after its next
    Regenerate,      // a file written over at its OPEN: half then, the rest after its FSTAT
    SameHandle,      // an OPEN answered with the handle of another file open
    EarlyId,         // an answer to the id after the last one asked
    LengthLong,      // one answer replaced by a length field of 1000 and 9 bytes
    NoVersion,       // the VERSION answer never sent
    CapReads,        // READs cut to 8 KiB, as limits@openssh.com tells
    CapReadsQuiet,   // READs cut to 8 KiB, limits@openssh.com not offered
    // What the client asks, and when:
    LogReads,        // the first READ of each handle logged
    LateLimits,      // the limits@openssh.com answer held until a READ comes; each asking logged
    WaitStarts,      // the first OPEN answered once after= relays have started
    // What a server may leave out or do to a file, and how many READs:
    NamesNoSize,       // NAME answers without sizes
    ReplaceBareHandle, // replace-longer, the file's FSTAT answers without any field
    RewriteLonger,     // a file written again in place, longer, an hour newer, mid-read
    Append,            // bytes appended to a file, an hour newer, mid-read
    ShortOnce,         // one DATA answer of a file carries 100 bytes; READs counted
    NoLimits,          // limits@openssh.com not offered
    EvenTimes,       // every time told rounded down to an even second, as FAT stores it
    OpensAndCloses,  // every OPEN and CLOSE logged with its file's name, a CLOSE with its READs
    DotFiles,        // "." and ".." of every listing told as regular files
    ReplaceBetweenHandles, // a file replaced by other bytes of its size and time as its first FSTAT is answered
};

struct CaseName {
    Case value;
    const char* name;
    const char* what;
};

const CaseName Cases[] = {
    {Case::None, "none", "every packet relayed unchanged"},
    {Case::SwapData, "swap-data", "DATA answers of one handle swapped in pairs"},
    {Case::ReverseFour, "reverse-four", "every answer, of any handle, reversed in groups of four"},
    {Case::ShortData, "short-data", "every fifth DATA answer carries half its bytes"},
    {Case::ReplaceLonger, "replace-longer", "file= replaced at its OPEN by a longer version, an hour newer"},
    {Case::ReplaceSameSize, "replace-same-size", "file= replaced at its OPEN by other bytes, same size, an hour newer"},
    {Case::Truncate, "truncate", "file= cut to to= bytes once after= of its DATA bytes passed"},
    {Case::LengthZero, "length-zero", "answer after= replaced by a length field of 0"},
    {Case::LengthFour, "length-four", "answer after= replaced by a packet of length 4"},
    {Case::LengthMax, "length-max", "answer after= replaced by a length field of 2^32-1"},
    {Case::UnknownId, "unknown-id", "answer after= sent with an id never asked for"},
    {Case::RepeatedId, "repeated-id", "answer after= sent twice"},
    {Case::Close, "close", "the relay exits instead of sending answer after="},
    {Case::EmptyHandle, "empty-handle", "the OPEN of file= answered with an empty handle"},
    {Case::AttrsNoSize, "attrs-no-size", "ATTRS answers without the size"},
    {Case::AttrsNoTimes, "attrs-no-times", "ATTRS answers without the times"},
    {Case::CloseListing, "close-listing", "the relay exits instead of answering the OPENDIR of file=, once"},
    {Case::ReplaceLongerStatLate, "replace-longer-stat-late",
     "replace-longer, its handle's first FSTAT answered after the next one (or at its CLOSE)"},
    {Case::Regenerate, "regenerate",
     "file= written over at its OPEN, an hour newer: half its new bytes, the rest once its FSTAT is answered"},
    {Case::SameHandle, "same-handle",
     "the OPEN of file= answered with the handle of the last file opened and open, or of the next"},
    {Case::EarlyId, "early-id", "after the HANDLE of file=, a failure for the id after the last one asked"},
    {Case::LengthLong, "length-long", "answer after= replaced by a length field of 1000 and its first 9 bytes"},
    {Case::NoVersion, "no-version", "the VERSION answer never sent"},
    {Case::CapReads, "cap-reads", "every READ cut to 8 KiB, as limits@openssh.com tells"},
    {Case::CapReadsQuiet, "cap-reads-quiet", "every READ cut to 8 KiB, limits@openssh.com not offered"},
    {Case::LogReads, "log-reads", "the first READ of each handle logged as \"READ PATH\""},
    {Case::LateLimits, "late-limits",
     "the limits@openssh.com answer held until a READ comes (logged); each limits request logged"},
    {Case::WaitStarts, "wait-starts",
     "the HANDLE of the first OPEN held until after= relays have started (at most 30 s), logged"},
    {Case::NamesNoSize, "names-no-size", "NAME answers without sizes"},
    {Case::ReplaceBareHandle, "replace-bare-handle",
     "replace-longer, and the FSTAT answers of file= carry no field"},
    {Case::RewriteLonger, "rewrite-longer",
     "file= written again in place, other bytes and longer, an hour newer, once after= of its DATA bytes passed"},
    {Case::Append, "append", "bytes appended to file=, an hour newer, once after= of its DATA bytes passed"},
    {Case::ShortOnce, "short-once",
     "the first DATA answer of file= carries 100 bytes; each CLOSE logs how many READs its handle had"},
    {Case::NoLimits, "no-limits", "limits@openssh.com not offered"},
    {Case::EvenTimes, "even-times", "every time of ATTRS and NAME answers rounded down to an even second (FAT)"},
    {Case::OpensAndCloses, "opens-and-closes",
     "every OPEN logged with its file's name as it comes, every CLOSE with the READs its handle had"},
    {Case::DotFiles, "dot-files", "the entries \".\" and \"..\" of every listing told as regular files"},
    {Case::ReplaceBetweenHandles, "replace-between-handles",
     "file= replaced by other bytes of its size and time as its first handle's FSTAT is answered, once: "
     "handles opened after that read the new file"},
};

enum : std::uint8_t {
    Init = 1, Version = 2, Open = 3, CloseHandle = 4, Read = 5, Write = 6, Fstat = 8, Fsetstat = 10, Readdir = 12,
    Status = 101, Handle = 102, Data = 103, Name = 104, Attrs = 105, Extended = 200, ExtendedReply = 201,
};
constexpr std::uint8_t Opendir = 11;
constexpr std::uint32_t CappedRead = 8192;
const std::string LimitsName = "limits@openssh.com";
constexpr std::uint32_t AttrSize = 0x1, AttrIds = 0x2, AttrPermissions = 0x4, AttrTimes = 0x8, AttrExtended = 0x80000000;

std::uint32_t Get32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | static_cast<std::uint8_t>(bytes.at(at + i));
    return value;
}

std::string Put32(std::uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// An SFTP string at the offset, the offset moved past it.
std::string GetString(const std::string& bytes, std::size_t& at)
{
    const std::uint32_t length = Get32(bytes, at);
    std::string text = bytes.substr(at + 4, length);
    at += 4 + length;
    return text;
}

std::string PutString(const std::string& text) { return Put32(static_cast<std::uint32_t>(text.size())) + text; }

// A whole packet with its length field.
std::string Framed(const std::string& body) { return Put32(static_cast<std::uint32_t>(body.size())) + body; }

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

struct Settings {
    Case value = Case::None;
    int channel = 0;
    std::string file;
    std::uint64_t after = 0;
    std::uint64_t to = 0;
    rlim_t files = 0;
};

class Relay {
public:
    Relay(std::string folder, const char* server) : folder(std::move(folder)), server(server) {}

    int Run()
    {
        ReadSettings();
        ordinal = NextOrdinal();
        if (settings.channel != 0 && settings.channel != ordinal)
            settings.value = Case::None;
        if (!Start())
            return 1;
        Loop();
        // The server may be blocked writing answers nobody reads now.
        ::close(toChild);
        ::close(fromChild);
        int status = 0;
        ::waitpid(child, &status, 0);
        return 0;
    }

private:
    struct Request {
        std::uint8_t type;
        std::string handle;  // READ: the handle read; OPEN: the path opened
    };

    void ReadSettings()
    {
        std::ifstream in(folder + "/case");
        std::string line;
        while (std::getline(in, line)) {
            const std::string key = line.substr(0, line.find('='));
            const std::string value = line.find('=') == std::string::npos ? "" : line.substr(line.find('=') + 1);
            if (key == "case") {
                caseName = value;
                for (const CaseName& known : Cases)
                    if (value == known.name)
                        settings.value = known.value;
            } else if (key == "channel") {
                settings.channel = std::stoi(value);
            } else if (key == "file") {
                settings.file = value;
            } else if (key == "after") {
                settings.after = std::stoull(value);
            } else if (key == "to") {
                settings.to = std::stoull(value);
            } else if (key == "files") {
                settings.files = std::stoull(value);
            }
        }
    }

    int NextOrdinal() const
    {
        const int fd = ::open((folder + "/starts").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            return 0;
        char text[32] = {};
        const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
        const int next = (got > 0 ? std::atoi(text) : 0) + 1;
        const std::string written = std::to_string(next) + "\n";
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, written.data(), written.size(), 0) < 0)
            Log("cannot count the starts");
        ::close(fd);
        return next;
    }

    void Log(const std::string& what) const
    {
        const std::string line = std::to_string(ordinal) + " " + caseName + ": " + what + "\n";
        const int fd = ::open((folder + "/log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (::write(fd, line.data(), line.size()) < 0)
                std::perror("sftp-relay: log");
            ::close(fd);
        }
    }

    // Whether this relay is the first to act on the file.
    bool FirstFor(const std::string& path) const
    {
        const int fd = ::open((folder + "/done." + BaseName(path)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }

    bool Matches(const std::string& path) const
    {
        return !settings.file.empty() && ::fnmatch(settings.file.c_str(), BaseName(path).c_str(), 0) == 0;
    }

    bool Start()
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return false;
        child = ::fork();
        if (child < 0)
            return false;
        if (child == 0) {
            const rlimit files{settings.files, settings.files};
            if (settings.files > 0 && ::setrlimit(RLIMIT_NOFILE, &files) != 0)
                std::perror("sftp-relay: setrlimit");
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execl(server, server, static_cast<char*>(nullptr));
            std::perror("sftp-relay: exec");
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toChild = in[1];
        fromChild = out[0];
        for (int fd : {0, 1, toChild, fromChild})
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        return true;
    }

    void Loop()
    {
        bool clientOpen = true;
        bool serverOpen = true;
        while (serverOpen || !toClient.empty()) {
            pollfd fds[4] = {{clientOpen ? 0 : -1, POLLIN, 0},
                             {serverOpen ? fromChild : -1, POLLIN, 0},
                             {toServer.empty() ? -1 : toChild, POLLOUT, 0},
                             {toClient.empty() ? -1 : 1, POLLOUT, 0}};
            if (::poll(fds, 4, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[0].revents && !Take(0, fromClient, clientOpen)) {
                // The client is gone: the server sees its input end.
                ::close(toChild);
                toChild = -1;
            }
            if (fds[1].revents && !Take(fromChild, fromServer, serverOpen))
                Flush();
            ClientPackets();
            ServerPackets();
            // What came while the client's packets were paused goes on.
            ClientPackets();
            if (ended) {
                // What came before the end still goes out.
                ::fcntl(1, F_SETFL, ::fcntl(1, F_GETFL) & ~O_NONBLOCK);
                while (!toClient.empty() && Give(1, toClient)) {
                }
                return;
            }
            if (!Give(toChild, toServer) || !Give(1, toClient))
                return;
        }
    }

    // Reads what fd has into buffer; false once it ended.
    static bool Take(int fd, std::string& buffer, bool& open)
    {
        char bytes[65536];
        const ssize_t got = ::read(fd, bytes, sizeof bytes);
        if (got > 0) {
            buffer.append(bytes, static_cast<std::size_t>(got));
            return true;
        }
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        open = false;
        return false;
    }

    static bool Give(int fd, std::string& buffer)
    {
        if (buffer.empty() || fd < 0)
            return true;
        const ssize_t put = ::write(fd, buffer.data(), buffer.size());
        if (put > 0)
            buffer.erase(0, static_cast<std::size_t>(put));
        return put >= 0 || errno == EAGAIN || errno == EINTR;
    }

    // Takes the next whole packet's body out of buffer.
    static bool NextPacket(std::string& buffer, std::string& body)
    {
        if (buffer.size() < 4 || buffer.size() < 4 + std::uint64_t(Get32(buffer, 0)))
            return false;
        body = buffer.substr(4, Get32(buffer, 0));
        buffer.erase(0, 4 + body.size());
        return true;
    }

    void ClientPackets()
    {
        std::string body;
        while (pausedAt == 0 && NextPacket(fromClient, body)) {
            const auto type = static_cast<std::uint8_t>(body.at(0));
            if (type == Init) {
                toServer += Framed(body);
                continue;
            }
            const std::uint32_t id = Get32(body, 1);
            lastId = std::max(lastId, id);
            std::size_t at = 5;
            Request request{type, ""};
            if (type == Open) {
                request.handle = GetString(body, at);
                if ((settings.value == Case::ReplaceLonger || settings.value == Case::ReplaceSameSize
                     || settings.value == Case::ReplaceLongerStatLate || settings.value == Case::ReplaceBareHandle)
                    && Matches(request.handle))
                    Replace(request.handle);
                if (settings.value == Case::Regenerate && regenerating.empty() && Matches(request.handle))
                    StartRegenerating(request.handle);
                if (settings.value == Case::OpensAndCloses)
                    Log("OPEN of " + request.handle);
            } else if (type == Opendir && settings.value == Case::CloseListing) {
                const std::string path = GetString(body, at);
                if (Matches(path) && FirstFor(path)) {
                    Log("exited at the OPENDIR of " + path);
                    ended = true;
                    return;
                }
            } else if (type == Extended) {
                request.handle = GetString(body, at);
            } else if (type == CloseHandle || type == Read || type == Write || type == Fstat || type == Fsetstat
                       || type == Readdir) {
                // The empty handle given out stands for the server's.
                if (Get32(body, at) == 0 && !emptyFor.empty()) {
                    body = body.substr(0, at) + PutString(emptyFor) + body.substr(at + 4);
                    if (type == CloseHandle)
                        emptyFor.clear();
                }
                request.handle = GetString(body, at);
                if (type == Read && (settings.value == Case::CapReads || settings.value == Case::CapReadsQuiet)
                    && Get32(body, at + 8) > CappedRead) {
                    Log("capped a read of " + std::to_string(Get32(body, at + 8)) + " bytes");
                    body.replace(at + 8, 4, Put32(CappedRead));
                }
                if (type == CloseHandle)
                    opened.erase(std::remove(opened.begin(), opened.end(), request.handle), opened.end());
                CountReads(type, request.handle);
                if (type == Read)
                    Reading(request.handle);
                // Nothing more comes for the handle: what was held for it
                // goes, and the server may give the handle out again.
                const auto late = lateFor.find(request.handle);
                if (type == CloseHandle && late != lateFor.end()) {
                    if (!late->second.empty())
                        toClient += Framed(late->second);
                    lateFor.erase(late);
                }
                // The rest of the file is written once the server answered this.
                if (type == Fstat && !regenerating.empty() && paths[request.handle] == regenerating)
                    pausedAt = id;
            }
            requests[id] = request;
            toServer += Framed(body);
        }
    }

    void ServerPackets()
    {
        std::string body;
        while (!ended && NextPacket(fromServer, body)) {
            const auto type = static_cast<std::uint8_t>(body.at(0));
            if (type == Version) {
                if (settings.value == Case::NoVersion) {
                    Log("VERSION not sent");
                    continue;
                }
                if (settings.value == Case::CapReadsQuiet || settings.value == Case::NoLimits)
                    body = WithoutLimits(body);
                toClient += Framed(body);
                continue;
            }
            const std::uint32_t id = Get32(body, 1);
            const auto asked = requests.find(id);
            const Request request = asked == requests.end() ? Request{0, ""} : asked->second;
            if (asked != requests.end())
                requests.erase(asked);
            // Extensions start a session, as VERSION does: not counted.
            if (request.type == Extended)
                Extension(request, body);
            else
                Answer(type, id, request, body);
            if (requests.empty())
                Flush();
        }
    }

    void Answer(std::uint8_t type, std::uint32_t id, const Request& request, std::string& body)
    {
        ++answers;
        if (pausedAt != 0 && id == pausedAt) {
            FinishRegenerating();
            pausedAt = 0;
        }
        switch (settings.value) {
        case Case::SwapData:
            if (type == Data) {
                auto held = heldFor.find(request.handle);
                if (held == heldFor.end()) {
                    heldFor[request.handle] = body;
                    return;
                }
                Log("swapped the DATA of ids " + std::to_string(Get32(held->second, 1)) + " and " + std::to_string(id));
                toClient += Framed(body) + Framed(held->second);
                heldFor.erase(held);
                return;
            }
            break;
        case Case::ReverseFour:
            held.push_front(body);
            if (held.size() == 4) {
                Log("reversed four answers up to id " + std::to_string(id));
                Flush();
            }
            return;
        case Case::ShortData:
            if (type == Data && ++dataAnswers % 5 == 0 && Get32(body, 5) >= 2) {
                const std::uint32_t length = Get32(body, 5) / 2;
                Log("id " + std::to_string(id) + " answered " + std::to_string(length) + " of "
                    + std::to_string(Get32(body, 5)) + " bytes");
                body = body.substr(0, 5) + Put32(length) + body.substr(9, length);
            }
            break;
        case Case::Truncate:
            if (type == Data && Matches(paths[request.handle])) {
                readBytes += Get32(body, 5);
                if (readBytes >= settings.after && FirstFor(paths[request.handle])) {
                    const bool cut = ::truncate(paths[request.handle].c_str(), static_cast<off_t>(settings.to)) == 0;
                    Log((cut ? "cut " : "could not cut ") + paths[request.handle] + " to " + std::to_string(settings.to)
                        + " bytes after " + std::to_string(readBytes));
                }
            }
            break;
        case Case::LengthZero:
        case Case::LengthFour:
        case Case::LengthMax:
        case Case::LengthLong:
        case Case::UnknownId:
        case Case::RepeatedId:
        case Case::Close:
            if (answers == settings.after + 1) {
                Break(id, body);
                return;
            }
            break;
        case Case::EmptyHandle:
            if (type == Handle && Matches(request.handle) && emptyFor.empty() && FirstFor(request.handle)) {
                std::size_t at = 5;
                emptyFor = GetString(body, at);
                paths[emptyFor] = request.handle;
                Log("empty handle for " + request.handle);
                toClient += Framed(body.substr(0, 5) + PutString(""));
                return;
            }
            break;
        case Case::AttrsNoSize:
        case Case::AttrsNoTimes:
            if (type == Attrs) {
                body = body.substr(0, 5)
                     + Stripped(body.substr(5), settings.value == Case::AttrsNoSize ? AttrSize : AttrTimes);
                Log("ATTRS of id " + std::to_string(id) + " stripped");
            }
            break;
        case Case::ReplaceLongerStatLate:
            if (type == Attrs && request.type == Fstat && Matches(paths[request.handle])) {
                const auto first = lateFor.find(request.handle);
                if (first == lateFor.end()) {
                    lateFor[request.handle] = body;
                    return;
                }
                if (!first->second.empty()) {
                    Log("the first FSTAT answer of " + paths[request.handle] + " sent after id " + std::to_string(id));
                    toClient += Framed(body) + Framed(first->second);
                    first->second.clear();
                    return;
                }
            }
            break;
        case Case::WaitStarts:
            if (type == Handle && request.type == Open && !waitedStarts) {
                waitedStarts = true;
                WaitForStarts();
            }
            break;
        case Case::SameHandle:
            if (type == Handle && request.type == Open) {
                if (heldOpen.empty() && Matches(request.handle) && FirstFor(request.handle)) {
                    heldOpen = body;
                    if (opened.empty())
                        return;
                    GiveAgain(opened.back());
                    return;
                }
                if (!heldOpen.empty()) {
                    std::size_t at = 5;
                    const std::string handle = GetString(body, at);
                    paths[handle] = request.handle;
                    opened.push_back(handle);
                    toClient += Framed(body);
                    GiveAgain(handle);
                    return;
                }
            }
            break;
        case Case::EarlyId:
            if (type == Handle && request.type == Open && Matches(request.handle) && FirstFor(request.handle)) {
                std::size_t at = 5;
                paths[GetString(body, at)] = request.handle;
                Log("a failure for id " + std::to_string(lastId + 1) + " after the HANDLE of " + request.handle);
                toClient += Framed(body)
                          + Framed(std::string(1, static_cast<char>(Status)) + Put32(lastId + 1) + Put32(4)
                                   + PutString("") + PutString(""));
                return;
            }
            break;
        case Case::NamesNoSize:
        case Case::ReplaceBareHandle:
        case Case::RewriteLonger:
        case Case::Append:
        case Case::ShortOnce:
        case Case::DotFiles:
            ChangeAnswer(type, request, body);
            break;
        case Case::EvenTimes:
            if (type == Attrs || type == Name) {
                std::size_t at = 5;
                std::uint32_t entries = 1;
                if (type == Name) {
                    entries = Get32(body, at);
                    at += 4;
                }
                for (; entries > 0; --entries) {
                    if (type == Name) {
                        GetString(body, at);
                        GetString(body, at);
                    }
                    EvenTimes(body, at);
                }
            }
            break;
        case Case::ReplaceBetweenHandles:
            if (type == Attrs && request.type == Fstat && Matches(paths[request.handle]))
                Replace(paths[request.handle]);
            break;
        case Case::None:
        case Case::CloseListing:
        case Case::CapReads:
        case Case::ReplaceLonger:
        case Case::ReplaceSameSize:
        case Case::Regenerate:
        case Case::LogReads:
        case Case::LateLimits:
        case Case::NoVersion:
        case Case::CapReadsQuiet:
        case Case::NoLimits:
        case Case::OpensAndCloses:
            break;
        }
        if (type == Handle && request.type == Open) {
            std::size_t at = 5;
            const std::string handle = GetString(body, at);
            paths[handle] = request.handle;
            opened.push_back(handle);
        }
        toClient += Framed(body);
    }

    // log-reads, late-limits: a READ of the handle came.
    void Reading(const std::string& handle)
    {
        if (settings.value == Case::LogReads && readsLogged.insert(handle).second)
            Log("READ " + paths[handle]);
        if (settings.value == Case::LateLimits && !lateLimits.empty()) {
            Log("READ before the limits answer");
            toClient += Framed(lateLimits);
            lateLimits.clear();
        }
    }

    // wait-starts: holds the relay until after= relays have started, at most 30 s.
    void WaitForStarts()
    {
        int started = 0;
        for (int waited = 0; waited < 3000; ++waited) {
            std::ifstream in(folder + "/starts");
            if (!(in >> started))
                started = 0;
            if (started >= static_cast<int>(settings.after))
                break;
            ::usleep(10000);
        }
        Log("answered the first OPEN with " + std::to_string(started) + " relays started");
    }

    // Answers an extension the client asked for.
    void Extension(const Request& request, std::string& body)
    {
        if (settings.value == Case::LateLimits && request.handle == LimitsName) {
            Log("limits asked");
            lateLimits = body;
            return;
        }
        if (settings.value == Case::CapReads && body.at(0) == static_cast<char>(ExtendedReply)
            && request.handle == LimitsName && body.size() >= 21) {
            Log("told a read length of " + std::to_string(CappedRead));
            body.replace(13, 8, Put32(0) + Put32(CappedRead));
        }
        toClient += Framed(body);
    }

    // Rounds the times of the attributes at `at` down to even seconds;
    // `at` moves past them.
    static void EvenTimes(std::string& body, std::size_t& at)
    {
        const std::uint32_t flags = Get32(body, at);
        at += 4 + (flags & AttrSize ? 8 : 0) + (flags & AttrIds ? 8 : 0) + (flags & AttrPermissions ? 4 : 0);
        for (int time = 0; flags & AttrTimes && time < 2; ++time, at += 4)
            body.replace(at, 4, Put32(Get32(body, at) & ~1u));
        if (!(flags & AttrExtended))
            return;
        const std::uint32_t pairs = Get32(body, at);
        at += 4;
        for (std::uint32_t pair = 0; pair < pairs; ++pair) {
            GetString(body, at);
            GetString(body, at);
        }
    }

    // Sends the HANDLE answer held with a handle still open for another file.
    void GiveAgain(const std::string& handle)
    {
        Log("the handle of " + paths[handle] + " given again for id " + std::to_string(Get32(heldOpen, 1)));
        toClient += Framed(heldOpen.substr(0, 5) + PutString(handle));
        heldOpen.clear();
    }

    // The attributes without the fields of that flag.
    static std::string Stripped(const std::string& attributes, std::uint32_t drop)
    {
        const std::uint32_t flags = Get32(attributes, 0);
        std::size_t at = 4;
        std::string kept = Put32(flags & ~drop);
        const auto field = [&](std::uint32_t flag, std::size_t size) {
            if (!(flags & flag))
                return;
            if (!(drop & flag))
                kept += attributes.substr(at, size);
            at += size;
        };
        field(AttrSize, 8);
        field(AttrIds, 8);
        field(AttrPermissions, 4);
        field(AttrTimes, 8);
        return kept + attributes.substr(at);
    }

    void Break(std::uint32_t id, const std::string& body)
    {
        const std::string what = " in place of the answer to id " + std::to_string(id);
        switch (settings.value) {
        case Case::LengthZero:
            Log("length 0" + what);
            toClient += Put32(0);
            break;
        case Case::LengthFour:
            Log("length 4" + what);
            toClient += Put32(4) + body.substr(0, 4);
            break;
        case Case::LengthMax:
            Log("length 2^32-1" + what);
            toClient += Put32(0xffffffff);
            break;
        case Case::LengthLong:
            Log("length 1000 over 9 bytes" + what);
            toClient += Put32(1000) + body.substr(0, 9);
            break;
        case Case::UnknownId:
            Log("id 4026531840" + what);
            toClient += Framed(body.substr(0, 1) + Put32(0xf0000000) + body.substr(5));
            break;
        case Case::RepeatedId:
            Log("the answer to id " + std::to_string(id) + " sent twice");
            toClient += Framed(body) + Framed(body);
            break;
        default:
            Log("exited" + what);
            ended = true;
            break;
        }
    }

    // names-no-size, replace-bare-handle, rewrite-longer, append, short-once, dot-files.
    void ChangeAnswer(std::uint8_t type, const Request& request, std::string& body)
    {
        const std::string& path = paths[request.handle];
        if (settings.value == Case::NamesNoSize && type == Name) {
            std::string kept = body.substr(0, 9);
            std::size_t at = 9;
            for (std::uint32_t entry = 0; entry < Get32(body, 5); ++entry) {
                const std::string name = GetString(body, at);
                const std::string longName = GetString(body, at);
                const std::size_t from = at;
                at += AttributesLength(body, at);
                kept += PutString(name) + PutString(longName) + Stripped(body.substr(from, at - from), AttrSize);
            }
            Log("the sizes left out of " + std::to_string(Get32(body, 5)) + " names");
            body = kept;
        } else if (settings.value == Case::ReplaceBareHandle && type == Attrs && request.type == Fstat && Matches(path)) {
            Log("the FSTAT of " + path + " answered without any field");
            body = body.substr(0, 5) + Put32(0);
        } else if ((settings.value == Case::RewriteLonger || settings.value == Case::Append) && type == Data
                   && Matches(path) && (readBytes += Get32(body, 5)) >= settings.after && FirstFor(path)) {
            std::ifstream in(path, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            struct stat before {};
            regeneratedAt = ::stat(path.c_str(), &before) == 0 ? before.st_mtime + 3600 : 0;
            const std::string more(bytes.size() / 2 + 1, 'W');
            bool written = false;
            if (settings.value == Case::RewriteLonger) {
                for (char& byte : bytes)
                    byte = static_cast<char>(byte ^ 0x20);
                written = WriteOver(path, bytes + more);
            } else {
                const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                const timespec times[2] = {{regeneratedAt, 0}, {regeneratedAt, 0}};
                written = fd >= 0 && ::write(fd, more.data(), more.size()) == static_cast<ssize_t>(more.size())
                       && ::futimens(fd, times) == 0;
                if (fd >= 0)
                    ::close(fd);
            }
            Log((written ? "wrote " : "could not write ") + path + " again after " + std::to_string(readBytes) + " bytes");
        } else if (settings.value == Case::DotFiles && type == Name && request.type == Readdir) {
            std::size_t at = 9;
            for (std::uint32_t entry = 0; entry < Get32(body, 5); ++entry) {
                const std::string name = GetString(body, at);
                GetString(body, at);
                const std::uint32_t flags = Get32(body, at);
                if ((name == "." || name == "..") && flags & AttrPermissions) {
                    const std::size_t mode = at + 4 + (flags & AttrSize ? 8 : 0) + (flags & AttrIds ? 8 : 0);
                    body.replace(mode, 4, Put32((Get32(body, mode) & 07777) | S_IFREG));
                    Log("\"" + name + "\" told as a regular file");
                }
                at += AttributesLength(body, at);
            }
        } else if (settings.value == Case::ShortOnce && type == Data && Matches(path) && Get32(body, 5) > 100
                   && FirstFor(path)) {
            Log("id " + std::to_string(Get32(body, 1)) + " answered 100 of " + std::to_string(Get32(body, 5)) + " bytes");
            body = body.substr(0, 5) + Put32(100) + body.substr(9, 100);
        }
    }

    // short-once, opens-and-closes: the READs of each handle, told at its CLOSE.
    void CountReads(std::uint8_t type, const std::string& handle)
    {
        if (settings.value != Case::ShortOnce && settings.value != Case::OpensAndCloses)
            return;
        if (type == Read)
            ++reads[handle];
        if (type == CloseHandle
            && (reads.count(handle) != 0 || (settings.value == Case::OpensAndCloses && paths.count(handle) != 0))) {
            Log(std::to_string(reads[handle]) + " READs of " + paths[handle]);
            reads.erase(handle);
        }
    }

    // The length of the attributes at an offset.
    static std::size_t AttributesLength(const std::string& bytes, std::size_t at)
    {
        const std::uint32_t flags = Get32(bytes, at);
        std::size_t end = at + 4 + (flags & AttrSize ? 8 : 0) + (flags & AttrIds ? 8 : 0)
                        + (flags & AttrPermissions ? 4 : 0) + (flags & AttrTimes ? 8 : 0);
        if (flags & AttrExtended) {
            const std::uint32_t pairs = Get32(bytes, end);
            end += 4;
            for (std::uint32_t field = 0; field < 2 * pairs; ++field)
                GetString(bytes, end);
        }
        return end - at;
    }

    // Rewrites the file before the server opens it (or, replace-between-handles,
    // as its first handle's attributes are answered), once.
    void Replace(const std::string& path)
    {
        struct stat before {};
        if (::stat(path.c_str(), &before) != 0 || !FirstFor(path))
            return;
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (char& byte : bytes)
            byte = static_cast<char>(byte ^ 0x20);
        if (settings.value == Case::ReplaceLonger || settings.value == Case::ReplaceLongerStatLate
            || settings.value == Case::ReplaceBareHandle)
            bytes += std::string(bytes.size() / 2 + 1, 'L');
        const std::string next = path.substr(0, path.rfind('/') + 1) + ".relay-next";
        std::ofstream(next, std::ios::binary) << bytes;
        const timespec when
            = settings.value == Case::ReplaceBetweenHandles ? before.st_mtim : timespec{before.st_mtime + 3600, 0};
        const timespec times[2] = {when, when};
        const bool replaced = ::utimensat(AT_FDCWD, next.c_str(), times, 0) == 0 && ::rename(next.c_str(), path.c_str()) == 0;
        Log((replaced ? "replaced " : "could not replace ") + path + " by " + std::to_string(bytes.size()) + " bytes");
    }

    // The other bytes that regenerate writes over a file, half of them
    // at once, an hour newer; the rest comes with FinishRegenerating.
    void StartRegenerating(const std::string& path)
    {
        struct stat before {};
        if (::stat(path.c_str(), &before) != 0 || !FirstFor(path))
            return;
        std::ifstream in(path, std::ios::binary);
        regenerated.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (char& byte : regenerated)
            byte = static_cast<char>(byte ^ 0x20);
        regenerated += std::string(regenerated.size() / 2 + 1, 'R');
        regeneratedAt = before.st_mtime + 3600;
        regenerating = path;
        const bool written = WriteOver(path, regenerated.substr(0, regenerated.size() / 2));
        Log((written ? "wrote " : "could not write ") + std::to_string(regenerated.size() / 2) + " of "
            + std::to_string(regenerated.size()) + " new bytes over " + path);
    }

    void FinishRegenerating()
    {
        const bool written = WriteOver(regenerating, regenerated);
        Log((written ? "wrote the rest of " : "could not write the rest of ") + regenerating);
        regenerating.clear();
    }

    // Writes bytes over a file in place, stamped regeneratedAt.
    bool WriteOver(const std::string& path, const std::string& bytes) const
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        const timespec times[2] = {{regeneratedAt, 0}, {regeneratedAt, 0}};
        return ::futimens(fd, times) == 0 && ::close(fd) == 0 && written;
    }

    // A VERSION answer without the limits@openssh.com extension.
    static std::string WithoutLimits(const std::string& body)
    {
        std::string kept = body.substr(0, 5);
        for (std::size_t at = 5; at + 4 <= body.size();) {
            const std::string name = GetString(body, at);
            const std::string data = GetString(body, at);
            if (name != LimitsName)
                kept += PutString(name) + PutString(data);
        }
        return kept;
    }

    // Sends every answer held back.
    void Flush()
    {
        if (!heldOpen.empty())
            toClient += Framed(heldOpen);
        heldOpen.clear();

        for (const std::string& body : held)
            toClient += Framed(body);
        held.clear();
        for (const auto& [handle, body] : heldFor)
            toClient += Framed(body);
        heldFor.clear();
    }

    const std::string folder;
    const char* const server;
    Settings settings;
    std::string caseName = "none";
    int ordinal = 0;
    pid_t child = -1;
    int toChild = -1;
    int fromChild = -1;
    std::string fromClient, toServer, fromServer, toClient;
    // Requests the server has not answered yet, by id.
    std::map<std::uint32_t, Request> requests;
    // The path each handle the server gave out was opened with.
    std::map<std::string, std::string> paths;
    std::deque<std::string> held;
    std::map<std::string, std::string> heldFor;
    std::string emptyFor;
    // replace-longer-stat-late: the first FSTAT answer of each open handle,
    // held until the next one or its CLOSE (empty once sent).
    std::map<std::string, std::string> lateFor;
    // same-handle: the HANDLE answer held for the next one's handle.
    std::string heldOpen;
    // The handles given out and not closed, in order.
    std::vector<std::string> opened;
    // The highest id the client asked for.
    std::uint32_t lastId = 0;
    // log-reads: the handles whose first READ was logged.
    std::set<std::string> readsLogged;
    // late-limits: the limits answer held back.
    std::string lateLimits;
    // wait-starts: the first OPEN was answered.
    bool waitedStarts = false;
    // regenerate: the file being written over, its new bytes and time, and
    // the id of its FSTAT, until whose answer the client's packets wait.
    std::string regenerating;
    std::string regenerated;
    time_t regeneratedAt = 0;
    std::uint32_t pausedAt = 0;
    std::uint64_t answers = 0;
    std::uint64_t dataAnswers = 0;
    std::uint64_t readBytes = 0;
    // short-once, opens-and-closes: the READs of each handle not closed yet.
    std::map<std::string, std::uint64_t> reads;
    bool ended = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argv[1] == std::string("--help")) {
        std::printf("usage: sftp-relay FOLDER [SERVER]\ncases (FOLDER/case: case=NAME channel=N file=PATTERN after=N to=N):\n");
        for (const CaseName& known : Cases)
            std::printf("  %-24s %s\n", known.name, known.what);
        return argc < 2 ? 2 : 0;
    }
    ::signal(SIGPIPE, SIG_IGN);
    return Relay(argv[1], argc > 2 ? argv[2] : "/usr/lib/openssh/sftp-server").Run();
}
