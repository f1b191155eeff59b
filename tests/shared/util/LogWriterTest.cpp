#include "LogWriter.h"

#include "TempFolder.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The process may write files up to bytes long while it lives; a longer
// write fails with EFBIG in place of the signal.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &before);
        signal = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, before.rlim_max};
        set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &before);
        ::signal(SIGXFSZ, signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool Set() const { return set; }

private:
    rlimit before{};
    sighandler_t signal = SIG_DFL;
    bool set = false;
};

} // namespace

// Lines queued together, cut by a full file in the middle: every whole line
// that fitted stays, the part of a line is cut off, and the failure is told
// once with its cause.
TEST(LogWriter, ARefusedWriteKeepsEveryWholeLineThatFitted)
{
    struct Case {
        const char* what;
        rlim_t limit;
        std::string kept;
        std::string reason;
    };
    const std::string header = "H\n";
    const std::string queued = "AAAAAAAAA\nBBBBBBBBB\n";
    const std::vector<Case> cases = {
        {"the first line fits", 12, "H\nAAAAAAAAA\n", "File too large"},
        {"the first line is cut", 6, "H\n", "File too large"},
        {"the second line is cut", 17, "H\nAAAAAAAAA\n", "File too large"},
        {"both fit", 22, "H\nAAAAAAAAA\nBBBBBBBBB\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string path = folder.File("log.txt");
        WriteAll(path, header);
        std::mutex mutex;
        std::vector<LogWriter::Failure> failures;
        {
            LogWriter sync;
            sync.SetFailureHandler([&](const LogWriter::Failure& failure) {
                std::lock_guard<std::mutex> lock(mutex);
                failures.push_back(failure);
            });
            std::string reason;
            const LogWriter::Id id = sync.Add(path, ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC), false, reason);
            ASSERT_NE(id, 0u) << reason;
            FileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.Set());
            // One queued batch.
            sync.Append(id, queued);
            sync.Close(id);
            sync.WaitUntilSynced();
        }
        EXPECT_EQ(ReadAll(path), c.kept);
        std::lock_guard<std::mutex> lock(mutex);
        if (c.reason.empty()) {
            EXPECT_TRUE(failures.empty());
            continue;
        }
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].kind, LogWriter::Failure::Kind::Write);
        EXPECT_EQ(failures[0].reason, c.reason);
        EXPECT_EQ(failures[0].cutBackReason, "");
    }
}

// A failure still being handed over when the program's end stops waiting:
// the file is told once, with its cause, and not again as a sync the disk did
// not end in time.
TEST(LogWriter, AFailureBeingToldAsTheWaitGivesUpIsToldOnce)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<LogWriter::Failure> failures;
    bool released = false;
    LogWriter sync;
    // The first failure is held on the worker until the wait has given up.
    sync.SetFailureHandler([&](const LogWriter::Failure& failure) {
        std::unique_lock<std::mutex> lock(mutex);
        failures.push_back(failure);
        changed.notify_all();
        if (failures.size() == 1)
            changed.wait(lock, [&] { return released; });
    });
    std::string reason;
    const LogWriter::Id id = sync.Add("/dev/full", ::open("/dev/full", O_WRONLY | O_CLOEXEC), false, reason);
    ASSERT_NE(id, 0u) << reason;
    sync.Append(id, "A\n");
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !failures.empty(); });
    }
    sync.WaitUntilSynced(std::chrono::milliseconds(1));
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    // The worker has left the handler and told nothing more.
    sync.WaitUntilSynced();
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, "/dev/full");
    EXPECT_EQ(failures[0].kind, LogWriter::Failure::Kind::Write);
    EXPECT_EQ(failures[0].reason, "No space left on device");
}
