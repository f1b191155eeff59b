/*
 * Drives FileTransfer against a scripted fake session and a recording view, then checks what
 * reached the instrument and the disk, and in what order. TransferSession logs each download,
 * rename and unlink into one mutex-guarded step list. Through the onFsync hook set in SetUp, it
 * also logs each folder sync there. It can be told to fail a download, report progress, let
 * another writer take the copy's name, or show a file as changed after its copy. RecordingView
 * hands out files from a deque and records starts, progress, errors and the end or abandonment.
 * Run pumps events until one of those last two arrives, so each test sets view.files and session
 * state first.
 */
#include "EventPump.h"
#include "FakeSession.h"
#include "FileTransfer.h"
#include "FolderLock.h"
#include "PrefixProof.h"
#include "SessionWorker.h"
#include "SyncedWrites.h"
#include "TempFolder.h"
#include "TemporaryNames.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

namespace {

using namespace siphon;
using Steps = std::vector<std::string>;

// What a download cut off leaves: long enough to be resumed.
const std::string LeftPart(PrefixProof::HashedFrom, 'p');

// Lowercase hex SHA-256 of the bytes, the form sha256sum prints; tests append two spaces, a dash
// and a newline to fake its output.
std::string Sha256(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// What reaches the instrument and the disk, in order; a download of
// failingRemote writes part of its copy, then fails.
class TransferSession : public FakeSession {
public:
    // Its sha256sum passes the check of the hash tool.
    TransferSession() { outputs["printf abcd | head -c 3 | sha256sum"] = {Sha256("abc") + "  -\n", ""}; }

    // Logs the download, adding the resume offset when it is non-zero, then plays the configured
    // case. A failing remote writes LeftPart to the local path and throws, disconnecting first
    // unless failWhileConnected is set. Any other remote goes through the fake's own download. Its
    // modified time is then set to downloadedAt, and if clockAfterCopy is set, later "date +%s"
    // commands answer with it.
    RemoteFile Download(const std::string& remote, const std::string& local, const DownloadOptions& options) override
    {
        Add("download " + remote + (options.resumeFrom > 0 ? " from " + std::to_string(options.resumeFrom) : ""));
        // Another program takes the copy's name meanwhile.
        if (!takenMeanwhile.empty())
            std::ofstream(takenMeanwhile) << "theirs";
        // The partial copy is written before the throw so the test can see whether the transfer
        // keeps or removes the part; the two error texts differ so the view's message shows which
        // case ran.
        if (remote == failingRemote) {
            std::ofstream(local) << LeftPart;
            if (!failWhileConnected)
                Disconnect();
            throw Error(failWhileConnected ? "Permission denied" : "Connection lost");
        }
        // A long copy tells its bytes block by block.
        if (remote == longRemote) {
            // Reports 1, 2 and 3 MiB of a 3 MiB total, so the last report equals the size and must
            // reach the view before the downloaded mark.
            for (std::uint64_t copied = 1; copied <= 3; ++copied)
                options.progress(copied << 20, 3 << 20);
        }
        RemoteFile copied = FakeSession::Download(remote, local, options);
        copied.modified = downloadedAt;
        // The answer is replaced only after the copy, so a clock read after the download differs
        // from one read before it; the during-copy test relies on that gap.
        if (!clockAfterCopy.empty())
            outputs["date +%s"] = {clockAfterCopy, ""};
        return copied;
    }
    // The file as it is after its copy: as copied unless told otherwise.
    RemoteFile Stat(const std::string& path) override
    {
        const auto changed = after.find(path);
        if (changed != after.end())
            return changed->second;
        RemoteFile copied = FakeSession::Stat(path);
        copied.modified = downloadedAt;
        return copied;
    }
    ClockReading InstrumentClock() override { return clock; }
    // Rename and unlink only log, leaving the fake's files as they are, so the same remote file
    // can be downloaded again in every case.
    void Rename(const std::string& from, const std::string& to) override { Add("rename " + from + " " + to); }
    void Unlink(const std::string& path) override { Add("unlink " + path); }
    // The lock lets steps be added from the session side and from onFsync while the test reads
    // them; Taken returns a copy so no lock is held while comparing.
    void Add(const std::string& step)
    {
        std::lock_guard<std::mutex> lock(stepsMutex);
        steps.push_back(step);
    }
    Steps Taken()
    {
        std::lock_guard<std::mutex> lock(stepsMutex);
        return steps;
    }

    std::string failingRemote;
    // The failing download leaves the session usable, else it loses it.
    bool failWhileConnected = false;
    std::string longRemote;
    // When non-empty, a file with other content is created at this path during each download.
    std::string takenMeanwhile;
    std::int64_t downloadedAt = 0;
    // Looked up by remote path; the "gone" case stores a default-constructed RemoteFile here.
    std::map<std::string, RemoteFile> after;
    // The clock as read at the connect; never read there by default.
    ClockReading clock;
    // What "date +%s" answers once a copy ended.
    std::string clockAfterCopy;

private:
    std::mutex stepsMutex;
    Steps steps;
};

// Hands over its files and records the ends.
class RecordingView : public FileTransfer::View {
public:
    void FileStarting(int number, int count) override
    {
        // Stored as text such as "2/4" for the second of four files.
        started.push_back(std::to_string(number) + "/" + std::to_string(count));
    }
    FileTransfer::File TakeNextFile() override
    {
        // Hands files out in queue order; the transfer must not ask for more than the test queued,
        // since front on an empty deque is undefined.
        FileTransfer::File file = files.front();
        files.pop_front();
        return file;
    }
    void FileProgress(std::uint64_t copied, std::uint64_t size) override
    {
        // Progress and the downloaded mark share one list, so a test can check that the last byte
        // count came right before the end.
        progress.push_back(std::to_string(copied) + "/" + std::to_string(size));
    }
    void FileDownloaded() override
    {
        ++downloaded;
        progress.push_back("downloaded");
    }
    void ShowError(const std::string& text) override { errors.push_back(text); }
    // Kept as an optional, so a test can tell a missing end from a failed one; abandonment is
    // recorded separately and a test sees either one.
    void TransferEnded(bool success, const std::string& failure) override { ended = {success, failure}; }
    void TransferAbandoned() override { abandoned = true; }

    std::deque<FileTransfer::File> files;
    Steps started;
    Steps progress;
    int downloaded = 0;
    Steps errors;
    std::optional<std::pair<bool, std::string>> ended;
    bool abandoned = false;
};

class FileTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestCoreApplication();
        // Each fsync of a destination folder becomes a "sync <path>" step in the same list as the
        // remote calls. That lets tests check a copy was synced before the instrument's file was
        // renamed or unlinked. TearDown clears the hook because the lambda captures this.
        onFsync = [this](const std::string& path) { session->Add("sync " + path); };
    }
    void TearDown() override { onFsync = nullptr; }

    FileTransfer::File File(const std::string& remote, FileTransfer::Afterwards afterwards,
                            bool replicate = false) const
    {
        // The destination is always the temporary folder. With replicate set, the remote subfolder
        // is kept: raw/a.qgx lands in folder/raw in the first test.
        return {remote, destination.path, replicate, afterwards};
    }
    // Runs the view's files to their end.
    void Run()
    {
        // Start gets the number of queued files, which FileStarting reports as the count. The
        // assertion fails the test if the pump gives up before an end or an abandonment.
        FileTransfer transfer(worker, view);
        transfer.Start(static_cast<int>(view.files.size()));
        ASSERT_TRUE(PumpUntil([this] { return view.ended || view.abandoned; }));
    }

    // The hash commands asked so far.
    std::size_t Hashes() const
    {
        const std::vector<std::string> commands = session->Commands();
        return static_cast<std::size_t>(std::count_if(commands.begin(), commands.end(), [](const std::string& command) {
            // Counts commands that begin with "head -c ", the prefix-hash form, so a test can
            // compare the count before and after one run.
            return command.rfind("head -c ", 0) == 0;
        }));
    }

    TempFolder destination;
    // The worker owns the session through the unique_ptr, and the raw pointer stays for
    // configuring and reading the fake. It is declared before worker so it is already set when
    // worker is built.
    TransferSession* session = new TransferSession;
    SessionWorker worker{std::unique_ptr<RemoteSession>(session)};
    RecordingView view;
};

// Four files with different afterwards settings. Each download is followed by a sync of the folder
// it landed in, and a rename or an unlink comes only after that sync. Keep, and a Move of a file
// already in the archive, add nothing after the sync.
TEST_F(FileTransferTest, EachCopyIsSyncedBeforeTheInstrumentsFileIsMovedOrDeleted)
{
    using A = FileTransfer::Afterwards;
    // The replicated file needs its raw subfolder to exist; without it the transfer ends with "the
    // destination directory does not exist".
    std::filesystem::create_directory(destination.path + "/raw");
    session->Connect({});
    view.files = {File("/home/orvan/data/raw/a.qgx", A::Move, true), File("/home/orvan/data/archive/b.qgx", A::Move),
                  File("/home/orvan/data/results/c.csv", A::Delete), File("/home/orvan/data/summaries/d.txt", A::Keep)};
    Run();
    const std::string folder = destination.path;
    EXPECT_EQ(session->Taken(), (Steps{
                                    "download /home/orvan/data/raw/a.qgx",
                                    "sync " + folder + "/raw",
                                    "rename /home/orvan/data/raw/a.qgx /home/orvan/data/archive/a.qgx",
                                    "download /home/orvan/data/archive/b.qgx",
                                    "sync " + folder,
                                    "download /home/orvan/data/results/c.csv",
                                    "sync " + folder,
                                    "unlink /home/orvan/data/results/c.csv",
                                    "download /home/orvan/data/summaries/d.txt",
                                    "sync " + folder,
                                }));
    EXPECT_EQ(view.started, (Steps{"1/4", "2/4", "3/4", "4/4"}));
    EXPECT_EQ(view.downloaded, 4);
    EXPECT_EQ(view.ended, std::make_optional(std::make_pair(true, std::string())));
    EXPECT_TRUE(std::filesystem::exists(folder + "/raw/a.qgx"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/b.qgx"));
}

// One file through five cases. Only an unchanged file, copied an hour before the instrument's
// clock, is unlinked. In every other case the last step is the sync, and the view gets one error
// with the reason. The transfer still ends successfully and the copy stays.
TEST_F(FileTransferTest, TheInstrumentsFileStaysUnlessItIsStillTheSettledFileCopied)
{
    using A = FileTransfer::Afterwards;
    const std::int64_t clock = 1700000000;
    const std::string remote = "/home/orvan/data/raw/a.qgx";
    // The fake's content is the remote path itself, as the ReadAll check below shows, so the size
    // is the path's length.
    const std::uint64_t size = remote.size();
    // Gives the transfer a clock reading from connect to compare times against; in most cases the
    // copied time is 3600 s before it.
    session->clock = {clock, std::chrono::steady_clock::now()};
    // A file of the folder written after it, a minute before the clock.
    session->folders["/home/orvan/data/raw"] = {{"a.qgx", size, clock - 3600}, {"b.qgx", 1, clock - 60}};
    struct Case {
        const char* what;
        A afterwards;
        std::int64_t copiedAt;
        // The file after its copy, when not as copied.
        std::optional<RemoteSession::RemoteFile> after;
        const char* kept;
    };
    // "rewritten within its second" reports a modified time equal to the clock, so the file may
    // still be open. "appended" and "regenerated" report a new size and a time 5 s before the
    // clock.
    const Case cases[] = {
        {"unchanged, an hour old", A::Delete, clock - 3600, std::nullopt, nullptr},
        {"appended", A::Delete, clock - 3600, RemoteSession::RemoteFile{"a.qgx", size + 100000, clock - 5}, "not deleted: it changed after it was copied"},
        {"regenerated", A::Move, clock - 3600, RemoteSession::RemoteFile{"a.qgx", size - 2, clock - 5},
         "not moved to the archive: it changed after it was copied"},
        {"rewritten within its second", A::Delete, clock, std::nullopt, "not deleted: it may still be written"},
        {"gone", A::Delete, clock - 3600, RemoteSession::RemoteFile{}, "not deleted: it changed after it was copied"},
    };
    session->Connect({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session->downloadedAt = c.copiedAt;
        session->after.clear();
        if (c.after)
            session->after[remote] = *c.after;
        // Each case removes the previous copy so the download lands at a.qgx and not under a
        // numbered name.
        std::filesystem::remove(destination.path + "/a.qgx");
        view.files = {File(remote, c.afterwards)};
        view.ended.reset();
        view.errors.clear();
        Run();
        EXPECT_EQ(view.ended, std::make_optional(std::make_pair(true, std::string())));
        EXPECT_EQ(ReadAll(destination.path + "/a.qgx"), remote);
        const std::string last = session->Taken().back();
        if (!c.kept) {
            EXPECT_EQ(last, "unlink " + remote);
            EXPECT_TRUE(view.errors.empty());
            continue;
        }
        EXPECT_EQ(last, "sync " + destination.path);
        EXPECT_EQ(view.errors, Steps{"Error while transfering " + remote + ": " + c.kept});
    }
}

// A copy of 4 s: the file is written as it begins, another of its folder as
// it ends. Judged by the clock read after the copy, the first would look
// settled.
TEST_F(FileTransferTest, AFileWrittenDuringItsCopyStaysWithItsReason)
{
    using A = FileTransfer::Afterwards;
    // The copied file's time equals the clock read before the copy, while b.qgx is 4 s newer,
    // matching the clock the fake gives after the copy.
    const std::int64_t clock = 1700000000;
    const std::string remote = "/home/orvan/data/raw/a.qgx";
    session->downloadedAt = clock;
    session->folders["/home/orvan/data/raw"] = {{"a.qgx", remote.size(), clock}, {"b.qgx", 1, clock + 4}};
    session->clockAfterCopy = std::to_string(clock + 4) + "\n";
    session->Connect({});
    const std::pair<A, const char*> cases[] = {{A::Delete, "not deleted: it may still be written"},
                                               {A::Move, "not moved to the archive: it may still be written"}};
    for (const auto& [afterwards, kept] : cases) {
        SCOPED_TRACE(kept);
        // Reset for each case because the download replaces this answer with clockAfterCopy;
        // otherwise the second case would start from the later clock.
        session->outputs["date +%s"] = {std::to_string(clock) + "\n", ""};
        std::filesystem::remove(destination.path + "/a.qgx");
        view.files = {File(remote, afterwards)};
        view.ended.reset();
        view.errors.clear();
        Run();
        EXPECT_EQ(view.ended, std::make_optional(std::make_pair(true, std::string())));
        EXPECT_EQ(session->Taken().back(), "sync " + destination.path);
        EXPECT_EQ(view.errors, Steps{"Error while transfering " + remote + ": " + kept});
    }
}

// Two ways to fail, each queued ahead of a second file. The transfer stops after the failing
// download without fetching b.qgx, reports the error and is abandoned, not ended. The part
// survives only a lost link. A later transfer resumes it from its length and then removes it.
TEST_F(FileTransferTest, AFailedDownloadAbandonsTheRestAndKeepsItsPartOnlyForALostLink)
{
    using A = FileTransfer::Afterwards;
    const std::string remote = "/home/orvan/data/raw/a.qgx";
    const std::string part = siphon::TemporaryNames::PartOf(destination.path + "/a.qgx");
    // The instrument's hash of the file's first 65536 bytes matches LeftPart, so the part left by
    // a lost link passes the resume check.
    session->outputs["head -c 65536 -- '" + remote + "' | sha256sum"] = {Sha256(LeftPart) + "  -\n", ""};
    session->failingRemote = remote;
    struct Case {
        const char* what;
        bool whileConnected;
        const char* error;
    };
    const Case cases[] = {
        {"the session lives", true, "Permission denied"},
        {"the link is lost", false, "Connection lost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Connects again for each case because the lost-link case disconnects the session.
        session->Connect({});
        session->failWhileConnected = c.whileConnected;
        view.files = {File(remote, A::Delete), File("/home/orvan/data/raw/b.qgx", A::Delete)};
        view.errors.clear();
        view.abandoned = false;
        Run();
        EXPECT_EQ(session->Taken().back(), "download " + remote);
        EXPECT_TRUE(view.abandoned);
        EXPECT_FALSE(view.ended);
        EXPECT_EQ(view.errors, Steps{"Error while transfering " + remote + ": " + c.error});
        EXPECT_EQ(std::filesystem::exists(part), !c.whileConnected);
    }
    // The next transfer goes on where the lost link left the part.
    session->failingRemote.clear();
    session->Connect({});
    view.files = {File(remote, A::Keep)};
    view.abandoned = false;
    Run();
    EXPECT_EQ(view.ended, std::make_optional(std::make_pair(true, std::string())));
    const Steps steps = session->Taken();
    // The download is second to last because the sync of the folder follows it.
    EXPECT_EQ(steps[steps.size() - 2], "download " + remote + " from 65536");
    EXPECT_FALSE(std::filesystem::exists(part));
}

// Another writer creates a.qgx during the download, so the finished copy goes to a(2).qgx and the
// other file keeps its content. A later failed download also leaves that file as the only entry in
// the folder.
TEST_F(FileTransferTest, ANameTakenDuringTheDownloadIsLeftToItsOwner)
{
    using A = FileTransfer::Afterwards;
    const std::string taken = destination.path + "/a.qgx";
    session->takenMeanwhile = taken;
    // With the session kept alive on failure, the failed download's part is removed, which the
    // count of one entry at the end depends on.
    session->failWhileConnected = true;
    session->Connect({});
    view.files = {File("/home/orvan/data/raw/a.qgx", A::Keep)};
    Run();
    EXPECT_EQ(view.ended, std::make_optional(std::make_pair(true, std::string())));
    EXPECT_EQ(ReadAll(taken), "theirs");
    EXPECT_EQ(ReadAll(destination.path + "/a(2).qgx"), "/home/orvan/data/raw/a.qgx");

    // A download that fails leaves the other program's file too.
    std::filesystem::remove(destination.path + "/a(2).qgx");
    session->failingRemote = "/home/orvan/data/raw/a.qgx";
    view.files = {File("/home/orvan/data/raw/a.qgx", A::Keep)};
    view.ended.reset();
    Run();
    EXPECT_TRUE(view.abandoned);
    EXPECT_EQ(ReadAll(taken), "theirs");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(destination.path), {}), 1);
}

// Four parts are left before the run. A matching HashedFrom-byte prefix is hashed once and
// resumed. Other bytes of the same length are hashed and fetched from the start. A 9-byte or empty
// part costs no hash and is fetched again. In every case the part is gone afterwards.
TEST_F(FileTransferTest, APartAnEarlierRunLeftIsResumedOrReplaced)
{
    using A = FileTransfer::Afterwards;
    const std::string remote = "/home/orvan/data/raw/a.qgx";
    const std::string part = siphon::TemporaryNames::PartOf(destination.path + "/a.qgx");
    const std::string beginning(PrefixProof::HashedFrom, 'b');
    const std::string shortBeginning = beginning.substr(0, 9);
    for (const std::string& left : {beginning, shortBeginning})
        session->outputs[PrefixHashCommand(remote, left.size(), "sha256sum")] = {Sha256(left) + "  -\n", ""};
    session->Connect({});
    struct Case {
        const char* what;
        std::string left;
        const char* download;
        // Hash commands asked: a short part costs less to fetch again.
        std::size_t hashed;
    };
    const Case cases[] = {
        {"its beginning", beginning, " from 65536", 1},
        {"other bytes", std::string(PrefixProof::HashedFrom, 'o'), "", 1},
        {"its beginning, too short to ask", shortBeginning, "", 0},
        {"empty", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(destination.path + "/a.qgx");
        WriteAll(part, c.left);
        view.files = {File(remote, A::Keep)};
        view.ended.reset();
        const std::size_t asked = Hashes();
        Run();
        EXPECT_EQ(Hashes() - asked, c.hashed);
        EXPECT_EQ(view.ended, std::make_optional(std::make_pair(true, std::string())));
        const Steps steps = session->Taken();
        ASSERT_GE(steps.size(), 2u);
        EXPECT_EQ(steps[steps.size() - 2], "download " + remote + c.download);
        EXPECT_EQ(ReadAll(destination.path + "/a.qgx"), remote);
        EXPECT_FALSE(std::filesystem::exists(part));
    }
}

// A FolderLock held by the test on the destination stands for another run. The transfer is
// abandoned with an error naming the folder, nothing reaches the instrument, and the other run's
// part is untouched.
TEST_F(FileTransferTest, AFolderAnotherRunWritesIntoIsLeftToIt)
{
    using A = FileTransfer::Afterwards;
    const std::string theirs = siphon::TemporaryNames::PartOf(destination.path + "/a.qgx");
    WriteAll(theirs, "another run's download");
    const siphon::FolderLock other(destination.path);
    view.files = {File("/home/orvan/data/raw/a.qgx", A::Delete)};
    Run();
    EXPECT_TRUE(view.abandoned);
    EXPECT_EQ(view.errors, Steps{"Error while transfering /home/orvan/data/raw/a.qgx: another run writes into "
                                 + destination.path + "/ now"});
    EXPECT_TRUE(session->Taken().empty());
    EXPECT_EQ(ReadAll(theirs), "another run's download");
}

// Each refusal ends the transfer unsuccessfully with the given text before any remote call. The
// four cases are an empty path, a path whose .. segments climb above its folder, a replicated path
// climbing out, and a replicated file whose subfolder is missing from the destination.
TEST_F(FileTransferTest, AFileThatCannotBeCopiedEndsTheTransferWithItsReason)
{
    using A = FileTransfer::Afterwards;
    struct Case {
        const char* name;
        FileTransfer::File file;
        const char* failure;
    };
    const Case cases[] = {
        {"no longer selected", File("", A::Delete), "the next file is no longer selected."},
        {"leaves its folder", File("/home/orvan/data/raw/../../x/..", A::Delete),
         "the remote path /home/orvan/data/raw/../../x/.. is refused: it leaves its folder."},
        {"folder above", File("/home/orvan/data/raw/../a.qgx", A::Delete, true),
         "the remote path /home/orvan/data/raw/../a.qgx is refused: it leaves its folder."},
        {"no destination", File("/home/orvan/data/raw/a.qgx", A::Delete, true),
         "the destination directory does not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.files = {c.file};
        view.ended.reset();
        Run();
        EXPECT_EQ(view.ended, std::make_optional(std::make_pair(false, std::string(c.failure))));
    }
    EXPECT_TRUE(session->Taken().empty()) << "nothing reached the instrument";
}

TEST_F(FileTransferTest, ALongCopyTellsItsBytesBeforeItEnds)
{
    // Marks this path so the fake's Download reports three progress blocks for it.
    session->longRemote = "/home/orvan/data/raw/long.qgx";
    view.files = {File(session->longRemote, FileTransfer::Afterwards::Keep)};
    Run();
    // Blocks within the interval may be passed over; the last one is always told, before the end.
    ASSERT_GE(view.progress.size(), 2u);
    EXPECT_EQ(view.progress[view.progress.size() - 2], std::to_string(3 << 20) + "/" + std::to_string(3 << 20));
    EXPECT_EQ(view.progress.back(), "downloaded");
}

} // namespace
