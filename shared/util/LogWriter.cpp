#include "LogWriter.h"

#include "FileSync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A wait of the program's end has given up on a disk.
std::atomic<bool> endGaveUp{false};

std::string ReasonOf(int error)
{
    return std::generic_category().message(error);
}

// 0, or the errno of a failed fsync of fd.
int Fsync(int fd)
{
    return ::fsync(fd) == 0 ? 0 : errno;
}

// Appends text, whole lines, to fd, whose first whole bytes are whole lines,
// and adds what stays to whole. On a failure the file is cut back to whole,
// with the lines of text that went in when keepLines is set. 0, or the errno
// of the failure and, in cutBackError, that of a failed cut-back.
int AppendLines(int fd, const std::string& text, std::int64_t& whole, int& cutBackError, bool keepLines)
{
    std::size_t written = 0;
    const int error = WriteAll(fd, text, written);
    if (!error) {
        whole += std::int64_t(written);
        return 0;
    }
    const std::size_t lineEnd = written == 0 ? std::string::npos : text.rfind('\n', written - 1);
    if (keepLines && lineEnd != std::string::npos)
        whole += std::int64_t(lineEnd + 1);
    if (::ftruncate(fd, off_t(whole)) != 0) {
        const int truncateError = errno;
        struct stat status {};
        if (::fstat(fd, &status) != 0 || status.st_size != off_t(whole))
            cutBackError = truncateError;
    }
    return error;
}

} // namespace

struct LogWriter::State {
    struct File {
        std::string path;
        int fd = -1;
        // The bytes of the whole lines in the file.
        std::int64_t whole = 0;
        // Lines not yet written.
        std::string queued;
        bool syncFolder = false;
        bool closing = false;
        bool writeFailed = false;
        bool syncFailed = false;
        std::optional<Clock::time_point> due;

        // Whether work waits for the file: a write, a sync or its close.
        bool Pending() const { return closing || syncFolder || !queued.empty() || due; }
    };

    std::chrono::milliseconds interval;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<Id, File> files;
    Id next = 1;
    // Work taken by the worker and not yet done, and its file.
    bool busy = false;
    Id workingId = 0;
    std::string workingPath;
    // The worker hands over the failure of that work.
    bool telling = false;
    bool ending = false;
    bool finished = false;
    // A wait gave up on the disk: nothing more is told.
    bool givenUp = false;
    FailureHandler onFailed;

    void Run();
    // Hands over each file whose work has not ended, and whose failure has
    // not been told, as a sync not ended within bound, and tells nothing
    // more; unlocks lock.
    void GiveUp(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds bound);
    // The file with work to do now, if any.
    std::map<Id, File>::iterator Ready(Clock::time_point now);
    bool Idle() const;
};

namespace {

// The workers of LogWriters that have gone, waited for at the program's end
// (EndAll) and joined at its exit.
class Finishers {
public:
    // A worker still on a disk that did not answer is left to it.
    ~Finishers()
    {
        for (auto& [state, worker] : workers) {
            if (Finished(*state))
                worker.join();
            else
                worker.detach();
        }
    }
    void EndAll(Clock::time_point deadline, std::chrono::milliseconds bound)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& [state, worker] : workers) {
            std::unique_lock<std::mutex> stateLock(state->mutex);
            if (state->givenUp)
                continue;
            if (!state->changed.wait_until(stateLock, deadline, [&state = *state] { return state.finished; }))
                state->GiveUp(stateLock, bound);
        }
    }
    void Add(std::shared_ptr<LogWriter::State> state, std::thread worker)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto at = workers.begin(); at != workers.end();) {
            if (Finished(*at->first)) {
                at->second.join();
                at = workers.erase(at);
            } else {
                ++at;
            }
        }
        workers.emplace_back(std::move(state), std::move(worker));
    }

private:
    static bool Finished(LogWriter::State& state)
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        return state.finished;
    }

    std::mutex mutex;
    std::vector<std::pair<std::shared_ptr<LogWriter::State>, std::thread>> workers;
};

Finishers& TheFinishers()
{
    static Finishers finishers;
    return finishers;
}

} // namespace

std::map<LogWriter::Id, LogWriter::State::File>::iterator LogWriter::State::Ready(Clock::time_point now)
{
    for (auto at = files.begin(); at != files.end(); ++at) {
        const File& file = at->second;
        if (ending || file.closing || file.syncFolder || !file.queued.empty() || (file.due && *file.due <= now))
            return at;
    }
    return files.end();
}

void LogWriter::State::GiveUp(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds bound)
{
    std::vector<std::pair<Id, std::string>> late;
    if (busy && !telling)
        late.emplace_back(workingId, workingPath);
    for (const auto& [id, file] : files) {
        if ((ending || file.Pending()) && id != workingId && !file.writeFailed && !file.syncFailed)
            late.emplace_back(id, file.path);
    }
    const FailureHandler handler = givenUp ? FailureHandler() : onFailed;
    givenUp = true;
    endGaveUp = true;
    lock.unlock();
    if (!handler)
        return;
    for (const auto& [id, path] : late)
        handler({id, path, Failure::Kind::Sync, NotInTime(bound), ""});
}

bool LogWriter::State::Idle() const
{
    if (busy)
        return false;
    for (const auto& [id, file] : files) {
        if (file.Pending())
            return false;
    }
    return true;
}

void LogWriter::State::Run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        const Clock::time_point now = Clock::now();
        const auto ready = Ready(now);
        if (ready == files.end()) {
            if (ending) {
                finished = true;
                changed.notify_all();
                return;
            }
            changed.notify_all();
            std::optional<Clock::time_point> soonest;
            for (const auto& [id, file] : files) {
                if (file.due && (!soonest || *file.due < *soonest))
                    soonest = file.due;
            }
            if (soonest)
                changed.wait_until(lock, *soonest);
            else
                changed.wait(lock);
            continue;
        }
        const Id id = ready->first;
        File& file = ready->second;
        const bool last = ending || file.closing;
        const bool syncFolder = std::exchange(file.syncFolder, false);
        const bool due = last || (file.due && *file.due <= now);
        const bool syncFile = !file.syncFailed && due;
        if (due)
            file.due.reset();
        const std::string text = std::exchange(file.queued, std::string());
        const bool write = !text.empty() && !file.writeFailed;
        const bool syncFailedBefore = file.syncFailed;
        std::int64_t whole = file.whole;
        const int fd = file.fd;
        const std::string path = file.path;
        if (last)
            files.erase(ready);
        busy = true;
        workingId = id;
        workingPath = path;
        lock.unlock();

        int writeError = 0;
        int cutBackError = 0;
        if (write)
            writeError = AppendLines(fd, text, whole, cutBackError, true);
        int syncError = 0;
        if (syncFile)
            syncError = Fsync(fd);
        if (!syncError && syncFolder && !syncFailedBefore)
            syncError = SyncFolder(FolderOf(path));
        if (last && ::close(fd) != 0 && !syncError && !syncFailedBefore && errno != EINTR)
            syncError = errno;

        lock.lock();
        const auto still = files.find(id);
        if (still != files.end()) {
            still->second.whole = whole;
            still->second.writeFailed = still->second.writeFailed || writeError;
            still->second.syncFailed = still->second.syncFailed || syncError;
        }
        const FailureHandler handler = givenUp ? FailureHandler() : onFailed;
        if (handler && (writeError || syncError)) {
            telling = true;
            lock.unlock();
            if (writeError)
                handler({id, path, Failure::Kind::Write, ReasonOf(writeError), cutBackError ? ReasonOf(cutBackError) : ""});
            if (syncError)
                handler({id, path, Failure::Kind::Sync, ReasonOf(syncError), ""});
            lock.lock();
            telling = false;
        }
        busy = false;
        workingId = 0;
    }
}

LogWriter::LogWriter(std::chrono::milliseconds interval) : state(std::make_shared<State>())
{
    state->interval = interval;
    worker = std::thread([state = state] { state->Run(); });
}

LogWriter::~LogWriter()
{
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->ending = true;
    }
    state->changed.notify_all();
    TheFinishers().Add(state, std::move(worker));
}

void LogWriter::SetFailureHandler(FailureHandler handler)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->onFailed = std::move(handler);
}

int LogWriter::AppendWhole(int fd, const std::string& text, std::int64_t& whole, int& cutBackError)
{
    return AppendLines(fd, text, whole, cutBackError, false);
}

LogWriter::Id LogWriter::Add(const std::string& path, int fd, bool created, std::string& reason)
{
    const off_t length = ::lseek(fd, 0, SEEK_END);
    if (length < 0) {
        reason = ReasonOf(errno);
        ::close(fd);
        return 0;
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    const Id id = state->next++;
    State::File& file = state->files[id];
    file.path = path;
    file.fd = fd;
    file.whole = length;
    file.syncFolder = created;
    state->changed.notify_all();
    return id;
}

void LogWriter::Append(Id id, std::string lines)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    const auto at = state->files.find(id);
    if (at == state->files.end() || at->second.writeFailed)
        return;
    at->second.queued += lines;
    if (!at->second.due)
        at->second.due = Clock::now() + state->interval;
    state->changed.notify_all();
}

void LogWriter::Close(Id id)
{
    std::lock_guard<std::mutex> lock(state->mutex);
    const auto at = state->files.find(id);
    if (at == state->files.end())
        return;
    at->second.closing = true;
    state->changed.notify_all();
}

void LogWriter::WaitUntilSynced(std::chrono::milliseconds bound)
{
    const Clock::time_point deadline = Clock::now() + bound;
    std::unique_lock<std::mutex> lock(state->mutex);
    // What is due later is asked for now.
    for (auto& [id, file] : state->files) {
        if (file.due)
            file.due = Clock::now();
    }
    state->changed.notify_all();
    if (!state->changed.wait_until(lock, deadline, [this] { return state->Idle(); }))
        state->GiveUp(lock, bound);
}

std::chrono::steady_clock::time_point LogWriter::EndDeadline(std::chrono::milliseconds bound,
                                                             std::chrono::steady_clock::time_point since)
{
    return since + (endGaveUp ? std::min<std::chrono::milliseconds>(bound, EndGrace) : bound);
}

void LogWriter::EndAll(std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds bound)
{
    TheFinishers().EndAll(deadline, bound);
    endGaveUp = false;
}

std::string LogWriter::NotInTime(std::chrono::milliseconds bound)
{
    return "the disk did not finish a sync within " +
           std::to_string(std::chrono::ceil<std::chrono::seconds>(bound).count()) + " s";
}
