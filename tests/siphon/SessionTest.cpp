/*
 * Exercises the download window against a FakeInstrument over SSH: verifying the connection and
 * drive, counting files, transferring with move or delete, emptying folders, writing scripts for
 * an outside SFTP runner, and keeping every blocking call off the interface thread. SessionTest
 * starts one instrument per test and gives helpers that fill in the window, press a button and
 * pump events until the window reports its operation ended. TransferTest and SynchronisationTest
 * add a verified window, a destination and a clock the test moves by hand, firing the delay
 * timer's timeout itself to start a run. ThreadNotingSession wraps an SshSession to record calls
 * made on the interface thread, and InterfaceThreadTest plugs it in through MakeSession.
 */
#include "FakeInstrument.h"
#include "SiphonFixture.h"
#include "SshSession.h"
#include "TempFolder.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include <QDir>
#include <QDirIterator>
#include <QDateTime>
#include <QFileInfo>
#include <QRadioButton>
#include <QThread>
#include <QListWidget>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using Commands = std::vector<std::string>;

// Base fixture for every test below; when the instrument cannot be started the test is skipped and
// instrument stays null, which the derived SetUps check before using it.
class SessionTest : public SiphonTest {
protected:
    void SetUp() override
    {
        SiphonTest::SetUp();
        std::string reason;
        // GTEST_SKIP only returns from this SetUp, so a derived SetUp still runs afterwards and
        // must test instrument itself.
        if (!FakeInstrument::Available(reason))
            GTEST_SKIP() << reason;
        instrument = std::make_unique<FakeInstrument>();
    }

    // A window filled in for the instrument; unknown keys are trusted (the
    // recorded boxes answer Yes unless told otherwise).
    Window Ready(int portIndex = 0, const std::string& host = "127.0.0.1",
                 std::unique_ptr<siphon::RemoteSession> session = nullptr,
                 siphon::Schedule::Clock clock = siphon::Schedule::Clock::System())
    {
        // Session and clock go straight to Start; the port comes from portIndex so a test can aim
        // the same window at the instrument's second port.
        Window w = Start({}, std::move(session), std::move(clock));
        w->txtIP->setText(QString::fromStdString(host));
        w->txtPort->setText(QString::number(instrument->Port(portIndex)));
        w->txtPassword->setText(QString::fromStdString(instrument->Password()));
        return w;
    }

    // Presses "Retrieve USB Info" and waits for the operation to end.
    bool Verify(DownloadWindow& w)
    {
        w.btnRetrieveDriveInfo->click();
        statusAfterConnect.clear();
        // statusAfterConnect is refreshed on every pump while the first status field starts with
        // "Connected to: ", so it keeps the last such text after the status moves on to
        // "Connection Verified"; a false result means the operation did not end within the 20000
        // limit.
        return PumpUntil(
            [&] {
                if (w.StatusText(0).rfind("Connected to: ", 0) == 0)
                    statusAfterConnect = w.StatusText(0);
                return w.OperationEnded();
            },
            20000);
    }

    static std::vector<std::string> Counts(const DownloadWindow& w)
    {
        std::vector<std::string> texts;
        // Tests compare against seven-entry lists in exactly this label order.
        for (QLabel* label : {w.lblNew, w.lblResults, w.lblSummary, w.lblArchive, w.lblKobu, w.lblImage, w.lblICOS})
            texts.push_back(label->text().toStdString());
        return texts;
    }

    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        // Texts only, in the order shown; tests that need captions read boxes->Shown() directly.
        for (const auto& box : boxes->Shown())
            texts.push_back(box.text);
        return texts;
    }

    // Null when SetUp skipped the test.
    std::unique_ptr<FakeInstrument> instrument;
    // Last "Connected to: " status seen during the latest Verify, or empty if none appeared.
    std::string statusAfterConnect;
};

// The first click has no port or password, giving the incomplete-fields box; the second has a host
// name instead of an address and is refused before connecting, so the instrument logs no command.
TEST_F(SessionTest, VerifyRefusesIncompleteOrNamedHosts)
{
    Window w = Start();
    w->txtIP->setText("127.0.0.1");
    w->btnRetrieveDriveInfo->click();
    w->txtPassword->setText("x");
    w->txtIP->setText("instrument.local");
    w->btnRetrieveDriveInfo->click();
    EXPECT_EQ(BoxTexts(), (Commands{"Please enter an IP address, port number and a password",
                                    "Can not connect to hostname"}));
    EXPECT_TRUE(instrument->Commands().empty());
}

TEST_F(SessionTest, WrongPasswordIsAConnectionError)
{
    Window w = Ready();
    w->txtPassword->setText("wrong");
    ASSERT_TRUE(Verify(*w));
    // The connection error is the second box shown; the unknown-key question comes before it.
    ASSERT_EQ(boxes->Shown().size(), 2u);
    EXPECT_EQ(boxes->Shown()[1].text,
              "Could not connect to instrument. Verify that the IP Address, port number and password are correct.");
    EXPECT_EQ(boxes->Shown()[1].caption, "Connection Error");
    // After a failed connection the launch button stays disabled and the address field editable.
    EXPECT_NE(w->StatusText(0), "Connection Verified");
    EXPECT_FALSE(w->btn_launch_winscp->isEnabled());
    EXPECT_TRUE(w->txtIP->isEnabled());
}

// Three connects: an unknown key is asked about once and stored, a known key asks nothing, and a
// swapped key is refused without touching the known-hosts file.
TEST_F(SessionTest, HostKeyIsAskedOnceAndAChangedKeyIsRefused)
{
    Window w = Ready();
    ASSERT_TRUE(Verify(*w));
    ASSERT_FALSE(boxes->Shown().empty());
    EXPECT_EQ(boxes->Shown()[0].text, "Unknown host key for 127.0.0.1, fingerprint " + instrument->Fingerprint()
                                          + ".  Trust it?");
    EXPECT_EQ(boxes->Shown()[0].caption, "Confirm");
    EXPECT_EQ(w->StatusText(0), "Connection Verified");

    boxes->ClearShown();
    ASSERT_TRUE(Verify(*w));
    EXPECT_TRUE(boxes->Shown().empty());
    // Snapshot of the stored keys, compared after the refused connect.
    const std::string known = ReadAll(w->KnownHostsFile());

    // SwapKey makes the instrument present a different key than the one just stored.
    instrument->SwapKey();
    ASSERT_TRUE(Verify(*w));
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text, "The host key of 127.0.0.1 has changed; connection refused.  If the instrument "
                                      "was replaced, remove its entry from " + w->KnownHostsFile() + ".");
    EXPECT_EQ(ReadAll(w->KnownHostsFile()), known);
}

// Answering No to the key question ends the attempt with that one box, before any command reaches
// the instrument, and leaves the button usable.
TEST_F(SessionTest, UntrustedKeyResetsQuietly)
{
    Window w = Ready();
    boxes->ClearShown();
    boxes->PushAnswer(MsgAnswer::No);
    ASSERT_TRUE(Verify(*w));
    EXPECT_EQ(boxes->Shown().size(), 1u);
    EXPECT_TRUE(instrument->Commands().empty());
    EXPECT_TRUE(w->btnRetrieveDriveInfo->isEnabled());
}

TEST_F(SessionTest, VerifyOverBothFamiliesCountsFromTheListing)
{
    instrument->AddFile("raw/a.qgx");
    instrument->AddFile("raw/b.qgx");
    instrument->AddFile("summaries/s.txt");
    instrument->AddFile("archive/old.qgx");
    // IPv4 and IPv6 loopback in turn, each with a fresh window.
    for (const std::string host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        Window w = Ready(0, host);
        // Cleared so each pass's log holds only its own commands: one df, a single listfiles over
        // the data root, and a closing df.
        instrument->ClearCommands();
        ASSERT_TRUE(Verify(*w));
        EXPECT_EQ(statusAfterConnect, "Connected to: " + host + " (Active)");
        EXPECT_EQ(w->StatusText(0), "Connection Verified");
        EXPECT_EQ(instrument->Commands(), (Commands{"df", "/usr/local/bin/listfiles /home/orvan/data", "df"}));
        // Counts come from that one listing: two raw files, one summary, one archive entry.
        EXPECT_EQ(Counts(*w), (Commands{"2", "0", "1", "1", "0", "0", "0"}));
        EXPECT_EQ(w->lblSize->text(), "900.0 K ");
        EXPECT_EQ(w->lblFree->text(), "100.0 K ");
        EXPECT_TRUE(w->btn_launch_winscp->isEnabled());
        // The address used is saved under section gbIP, key txtIP of the settings file.
        EXPECT_EQ(IniFile(SettingsDir() + "siphon_view.ini").ReadString("gbIP", "txtIP", ""), host);
    }
}

TEST_F(SessionTest, WithoutListfilesEachFolderIsCounted)
{
    instrument->AddFile("raw/a.qgx");
    instrument->AddFile("icos/i.zip");
    // The first instrument has the listing command, the second port not.
    Window w = Ready(0);
    ASSERT_TRUE(Verify(*w));
    EXPECT_EQ(Counts(*w), (Commands{"1", "0", "0", "0", "0", "0", "1"}));
    // With listfiles=0 on the second port the window falls back folder by folder: for the root and
    // each of the seven folders it tries listfiles and then countfiles, all between two df calls.
    instrument->SetState("df=normal\nlistfiles=0\ncountfiles=real\nhang=0\n", instrument->Port(1));
    instrument->AddFile("kobu/k.dat");
    instrument->ClearCommands();
    w->txtPort->setText(QString::number(instrument->Port(1)));
    ASSERT_TRUE(Verify(*w));
    Commands expected{"df"};
    for (const char* folder : {"", "/raw", "/results", "/summaries", "/archive", "/kobu", "/image", "/icos"}) {
        expected.push_back(std::string("/usr/local/bin/listfiles /home/orvan/data") + folder);
        expected.push_back(std::string("/usr/local/bin/countfiles /home/orvan/data") + folder);
    }
    expected.push_back("df");
    EXPECT_EQ(instrument->Commands(), expected);
    // The kobu file added after the first verify now counts too.
    EXPECT_EQ(Counts(*w), (Commands{"1", "0", "0", "0", "1", "0", "1"}));
    EXPECT_FALSE(w->chkReplicateDirectoryStructure->isChecked());

    // With an empty countfiles setting the fallback yields zero for every label.
    instrument->SetState("df=normal\nlistfiles=0\ncountfiles=\nhang=0\n", instrument->Port(1));
    ASSERT_TRUE(Verify(*w));
    EXPECT_EQ(Counts(*w), (Commands{"0", "0", "0", "0", "0", "0", "0"}));
}

TEST_F(SessionTest, DriveProblemsAreReported)
{
    Window w = Ready();
    ASSERT_TRUE(Verify(*w));
    boxes->ClearShown();
    // df=garbled gives the drive-information box and dashes for size and free space.
    instrument->SetState("df=garbled\nlistfiles=1\ncountfiles=real\nhang=0\n");
    ASSERT_TRUE(Verify(*w));
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text.rfind("Could not get USB drive information.", 0), 0u);
    EXPECT_EQ(w->lblSize->text(), "----------");
    EXPECT_EQ(w->lblFree->text(), "----------");

    boxes->ClearShown();
    // df=none gives the drive-not-present box, and the window stays usable.
    instrument->SetState("df=none\nlistfiles=1\ncountfiles=real\nhang=0\n");
    ASSERT_TRUE(Verify(*w));
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].text.rfind("USB drive not present.", 0), 0u);
    EXPECT_TRUE(w->btnRetrieveDriveInfo->isEnabled());
}

TEST_F(SessionTest, AHangingCommandEndsInABoxAndTheWindowWorks)
{
    auto session = std::make_unique<siphon::SshSession>();
    // A 1500 ms command limit lets hang=1 end quickly in an Error box instead of blocking the
    // test.
    session->SetCommandTimeout(std::chrono::milliseconds(1500));
    Window w = Ready(0, "127.0.0.1", std::move(session));
    ASSERT_TRUE(Verify(*w));
    boxes->ClearShown();
    instrument->SetState("df=normal\nlistfiles=1\ncountfiles=real\nhang=1\n");
    ASSERT_TRUE(Verify(*w));
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].caption, "Error");
    EXPECT_TRUE(w->btnRetrieveDriveInfo->isEnabled());
    boxes->ClearShown();
    // With hang=0 again the same window verifies without a box, so the session recovers after the
    // timed-out command.
    instrument->SetState("df=normal\nlistfiles=1\ncountfiles=real\nhang=0\n");
    ASSERT_TRUE(Verify(*w));
    EXPECT_TRUE(boxes->Shown().empty());
    EXPECT_EQ(w->lblSize->text(), "900.0 K ");
}

} // namespace

namespace {

// Transfers file by file: SetUp verifies with listfiles=0 and a clock the test drives, then sets a
// fresh destination and the Now option.
class TransferTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        // Skipped by SessionTest::SetUp; nothing to prepare.
        if (!instrument)
            return;
        instrument->SetState("df=normal\nlistfiles=0\ncountfiles=real\nhang=0\n");
        // The first function gives seconds since midnight from now, the second monotonic
        // milliseconds from monotonicMs.
        w = Ready(0, "127.0.0.1", nullptr,
                  {[this] { return now.msecsSinceStartOfDay() / 1000; }, [this] { return monotonicMs; }});
        ASSERT_TRUE(Verify(*w));
        destination = home.Path() + "/dest";
        QDir().mkpath(QString::fromStdString(destination));
        w->txtDestination->setText(QString::fromStdString(destination));
        w->rbNow->setChecked(true);
    }

    // Fills the list of a tab with its Refresh button.
    bool Refresh(QListWidget* list, const char* button)
    {
        // The tab holding the list is made current first; the button is looked up by object name.
        w->pcFiles->setCurrentWidget(list->parentWidget());
        w->Find<QPushButton>(button)->click();
        return PumpUntil([&] { return w->OperationEnded(); }, 20000);
    }

    static std::vector<std::string> Entries(const QListWidget* list)
    {
        std::vector<std::string> texts;
        for (int i = 0; i < list->count(); ++i)
            texts.push_back(list->item(i)->text().toStdString());
        // Sorted so the listing order does not matter to comparisons.
        std::sort(texts.begin(), texts.end());
        return texts;
    }

    // Start Timer and the countdown's end: the synchronisation, then the
    // per-file transfer after it.
    bool Transfer()
    {
        // Start Timer runs a synchronisation and arms delayStartTimer; only once both hold does
        // the test move the clock to 00:30, add 1000 ms of monotonic time and fire the timeout
        // itself.
        w->btnStart->click();
        if (!PumpUntil([&] { return w->delayStartTimer->isActive() && w->OperationEnded(); }, 20000))
            return false;
        now = QTime(0, 30);
        monotonicMs += 1000;
        QMetaObject::invokeMethod(w->delayStartTimer, "timeout");
        now = QTime(0, 31);
        // The per-file transfer gets a longer limit of 120000 than the other waits.
        return PumpUntil([&] { return w->OperationEnded(); }, 120000);
    }

    // Start at 12:00 and 100000 ms; Transfer moves them on.
    QTime now{12, 0};
    long long monotonicMs = 100000;
    Window w;
    std::string destination;
};

TEST_F(TransferTest, ListsDownloadsAndMovesEachFile)
{
    const long long remoteTime = 1600000000;
    // Names with shell characters check that no remote name reaches a command; the .part and .log
    // files are left out of the listing below.
    for (const char* name : {"x.qgx", "a;touch x;.qgx", "$(id).qgx", "dup.qgx", "y.qgx.part", "z.log"})
        instrument->AddFile(std::string("raw/") + name, name, remoteTime);
    instrument->AddFile("results/x.qgx", "results", remoteTime);
    instrument->AddFile("archive/dup.qgx", "older");
    // An existing local x.qgx makes the raw and results copies land as x(2).qgx and x(3).qgx.
    WriteAll(destination + "/x.qgx", "local");

    w->chkRaw->setChecked(true);
    w->chkResults->setChecked(true);
    ASSERT_TRUE(Refresh(w->listRaw, "btnRawRefresh"));
    ASSERT_TRUE(Refresh(w->listResults, "btnResultsRefresh"));
    EXPECT_EQ(Entries(w->listRaw), (Commands{"/home/orvan/data/raw/$(id).qgx", "/home/orvan/data/raw/a;touch x;.qgx",
                                             "/home/orvan/data/raw/dup.qgx", "/home/orvan/data/raw/x.qgx"}));
    EXPECT_EQ(Entries(w->listResults), (Commands{"/home/orvan/data/results/x.qgx"}));

    instrument->ClearCommands();
    boxes->ClearShown();
    ASSERT_TRUE(Transfer());
    EXPECT_EQ(ReadAll(destination + "/x.qgx"), "local");
    // Both renamed copies carry the remote modification time.
    for (const char* copy : {"/x(2).qgx", "/x(3).qgx"}) {
        ASSERT_TRUE(QFile::exists(QString::fromStdString(destination + copy))) << copy;
        EXPECT_EQ(QFileInfo(QString::fromStdString(destination + copy)).lastModified().toSecsSinceEpoch(), remoteTime);
    }
    EXPECT_EQ(ReadAll(destination + "/a;touch x;.qgx"), "a;touch x;.qgx");
    EXPECT_EQ(ReadAll(destination + "/$(id).qgx"), "$(id).qgx");
    for (const char* moved : {"a;touch x;.qgx", "$(id).qgx", "x.qgx"})
        EXPECT_TRUE(QFile::exists(QString::fromStdString(instrument->DataPath("archive/") + moved))) << moved;
    // The archived dup.qgx keeps its content, and raw/dup.qgx stays where it was.
    EXPECT_EQ(ReadAll(instrument->DataPath("archive/dup.qgx")), "older");
    // Both moves onto an existing name are refused and leave the file.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(instrument->DataPath("raw/dup.qgx"))));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(instrument->DataPath("results/x.qgx"))));
    // Every command must be df, date +%s, listfiles or countfiles, so file names travel only over
    // SFTP.
    for (const std::string& command : instrument->Commands()) {
        // No remote name is ever part of a command; the clock is asked before a move.
        EXPECT_TRUE(command == "df" || command == "date +%s" || command.rfind("/usr/local/bin/listfiles ", 0) == 0
                    || command.rfind("/usr/local/bin/countfiles ", 0) == 0)
            << command;
    }
    const std::vector<std::string> texts = BoxTexts();
    // raw/dup.qgx fails because the archive already has dup.qgx; results/x.qgx fails because
    // raw/x.qgx was moved there first; then the success box.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].rfind("Error while transfering /home/orvan/data/raw/dup.qgx: ", 0), 0u) << texts[0];
    EXPECT_EQ(texts[1].rfind("Error while transfering /home/orvan/data/results/x.qgx: ", 0), 0u) << texts[1];
    EXPECT_EQ(texts[2], "Files transferred successfully.");
}

// Needs permission to mount a 64k tmpfs; the test is skipped when mount fails.
TEST_F(TransferTest, AFullDiskMovesNothingAndSaysWhy)
{
    TempFolder small;
    if (::mount("tmpfs", small.path.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs: " << std::strerror(errno);
    // The destructor detaches the mount even when an assertion returns early.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small.path};
    // 200 KiB cannot fit in 64k, so the write fails part way.
    instrument->AddFile("raw/big.qgx", std::string(200 * 1024, 'b'));
    w->txtDestination->setText(QString::fromStdString(small.path));
    w->chkRaw->setChecked(true);
    ASSERT_TRUE(Refresh(w->listRaw, "btnRawRefresh"));
    ASSERT_TRUE(w->rbMove->isChecked());
    boxes->ClearShown();
    ASSERT_TRUE(Transfer());
    // The error names the hidden .siphon-big.qgx.part file written before the final name.
    EXPECT_EQ(BoxTexts(), (Commands{"Error while transfering /home/orvan/data/raw/big.qgx: Could not write "
                                    + small.path + "/.siphon-big.qgx.part: No space left on device"}));
    // With the download failed the move is not made: the source stays and the archive has no copy.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(instrument->DataPath("raw/big.qgx"))));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(instrument->DataPath("archive/big.qgx"))));
    // Nothing half-written stays, under any name.
    QDirIterator files(QString::fromStdString(small.path), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    EXPECT_FALSE(files.hasNext()) << files.next().toStdString();
}

TEST_F(TransferTest, EmptyListsFinishAtOnce)
{
    // Raw is checked but never refreshed, so the list is empty and the run ends with only the
    // success box.
    w->chkRaw->setChecked(true);
    boxes->ClearShown();
    ASSERT_TRUE(Transfer());
    EXPECT_EQ(BoxTexts(), (Commands{"Files transferred successfully."}));
}

// An instrument that allows one channel, whose clock never answers: the
// transfer reads it as a connect does, goes on over a new connection with
// this computer's clock widened, deletes the old file and keeps the one
// written as it ran.
TEST_F(TransferTest, OnOneChannelWithAClockThatNeverEndsTheOldFileIsDeletedAndARecentOneKept)
{
    // One channel and a clock command that never answers: the transfer must still go on and decide
    // per file whether deletion is allowed.
    instrument->LimitSessions(1);
    instrument->SetState("df=normal\nlistfiles=0\ncountfiles=real\nhang=0\nclockdelay=never\n");
    instrument->AddFile("raw/old.qgx", "written long ago", 1600000000);
    // Stamped with the current time, so it counts as possibly still being written and is not
    // deleted.
    instrument->AddFile("raw/recent.qgx", "written as the transfer ran", std::time(nullptr));
    w->chkRaw->setChecked(true);
    ASSERT_TRUE(Refresh(w->listRaw, "btnRawRefresh"));
    w->rbDelete->setChecked(true);
    boxes->ClearShown();
    ASSERT_TRUE(Transfer());
    // Both files are downloaded; only the recent one is refused deletion, then the success box.
    EXPECT_EQ(BoxTexts(),
              (Commands{"Error while transfering /home/orvan/data/raw/recent.qgx: not deleted: it may still be written",
                        "Files transferred successfully."}));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(instrument->DataPath("raw/old.qgx"))));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(instrument->DataPath("raw/recent.qgx"))));
    EXPECT_EQ(ReadAll(destination + "/old.qgx"), "written long ago");
    EXPECT_EQ(ReadAll(destination + "/recent.qgx"), "written as the transfer ran");
}

} // namespace

namespace {

TEST_F(SessionTest, DeletesAskThenEmptyTheFolder)
{
    instrument->AddFile("raw/a.qgx");
    instrument->AddFile("raw/b.qgx");
    instrument->AddFile("archive/old.qgx");
    Window w = Ready();
    ASSERT_TRUE(Verify(*w));
    instrument->ClearCommands();
    boxes->ClearShown();

    // Answering No to the Warning box leaves status, commands and files untouched.
    boxes->PushAnswer(MsgAnswer::No);
    w->btnDeleteNew->click();
    EXPECT_EQ(w->StatusText(1), "");
    EXPECT_TRUE(instrument->Commands().empty());
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].caption, "Warning");

    // Answered Yes by default: df, the rm of the raw pattern, a recount with listfiles and df; the
    // raw folder itself remains.
    w->btnDeleteNew->click();
    ASSERT_TRUE(PumpUntil([&] { return w->OperationEnded(); }, 20000));
    EXPECT_EQ(instrument->Commands(),
              (Commands{"df", "rm /home/orvan/data/raw*", "/usr/local/bin/listfiles /home/orvan/data", "df"}));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(instrument->DataPath("raw/a.qgx"))));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(instrument->DataPath("raw"))).isDir());
    EXPECT_EQ(w->lblNew->text(), "0");
    EXPECT_EQ(w->lblArchive->text(), "1");

    boxes->ClearShown();
    // rmfault=1 makes rm fail; the error text follows the confirmation box, the archive file stays
    // and the window is usable again.
    instrument->SetState("df=normal\nlistfiles=1\ncountfiles=real\nhang=0\nrmfault=1\n");
    w->btlDeleteArchive->click();
    ASSERT_TRUE(PumpUntil([&] { return w->OperationEnded(); }, 20000));
    EXPECT_EQ(BoxTexts(), (Commands{"Are you sure you want to delete all of the files in the Archive?.",
                                    "rm: cannot remove: Read-only file system"}));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(instrument->DataPath("archive/old.qgx"))));
    EXPECT_TRUE(w->btnRetrieveDriveInfo->isEnabled());
}

} // namespace

namespace {

// A stand-in for the outside SFTP program: records its arguments and its
// standard input in a folder of its own and writes the result file.
class SynchronisationTest : public SessionTest {
protected:
    // The runner script strips "/script=" from its first argument, names its records after the
    // script's base name, saves its arguments and standard input, and copies the answer file to
    // the script's .result file.
    void SetUp() override
    {
        SessionTest::SetUp();
        if (!instrument)
            return;
        const std::string runner = records.path + "/runner";
        WriteAll(runner, "#!/bin/sh\n"
                         "script=\"${1#/script=}\"\n"
                         "name=$(basename \"$script\" .txt)\n"
                         "printf '%s\\n' \"$@\" > '" + records.path + "'/\"$name\".args\n"
                         "cat > '" + records.path + "'/\"$name\".stdin\n"
                         "cat '" + records.path + "'/answer > \"${script%.txt}.result\"\n");
        QFile::setPermissions(QString::fromStdString(runner), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A successful answer by default; a test overwrites it to simulate failure.
        WriteAll(records.path + "/answer", "ok 0 0\n");
        SetOutsideProgram(runner);
        // MakeSession is virtual and called from SetUp, not a constructor, so
        // InterfaceThreadTest's override takes effect here.
        w = Ready(0, "127.0.0.1", MakeSession(),
                  {[this] { return now.msecsSinceStartOfDay() / 1000; }, [this] { return monotonicMs; }});
        ASSERT_TRUE(Verify(*w));
        // A name with a space; the script test expects it written as is.
        destination = home.Path() + "/field data";
        w->txtDestination->setText(QString::fromStdString(destination));
        w->chkRaw->setChecked(true);
    }

    // The window's session: an SSH session unless a test gives one.
    virtual std::unique_ptr<siphon::RemoteSession> MakeSession() { return nullptr; }

    // Start Timer, the tick at 00:30 and the synchronisation up to the next
    // countdown; meanwhile looks at the window at each turn.
    bool RunOnce(const std::function<void()>& look = [] {})
    {
        // Like TransferTest::Transfer, but it waits until the timer is armed again after the
        // synchronisation, calling look on each turn of the pump.
        w->btnStart->click();
        if (!PumpUntil([&] { return w->delayStartTimer->isActive() && w->OperationEnded(); }, 30000))
            return false;
        now = QTime(0, 30);
        monotonicMs += 1000;
        QMetaObject::invokeMethod(w->delayStartTimer, "timeout");
        now = QTime(0, 31);
        return PumpUntil(
            [&] {
                look();
                return w->delayStartTimer->isActive() && w->OperationEnded();
            },
            60000);
    }

    TempFolder records;
    Window w;
    std::string destination;
    // Starts one minute before the 00:30 tick fired by RunOnce.
    QTime now{0, 29};
    long long monotonicMs = 0;
};

TEST_F(SynchronisationTest, RawOnlyWritesTheScriptAndStartsTheRunner)
{
    // The script uses CRLF line ends and names the host key, user, address, port and both folders,
    // but never the password.
    ASSERT_TRUE(RunOnce());
    const std::string script = SettingsDir() + "raw_directory.txt";
    EXPECT_EQ(ReadAll(script), "option batch on\r\noption confirm off\r\nopen -hostkey=" + instrument->Fingerprint()
                                   + " sftp://orvan@127.0.0.1:" + std::to_string(instrument->Port(0))
                                   + "\r\nsynchronize local " + destination
                                   + "/raw /home/orvan/data/raw/\r\nexit\r\n");
    // The runner starts asynchronously, so its records are waited for.
    ASSERT_TRUE(PumpUntil([&] { return QFile::exists(QString::fromStdString(records.path + "/raw_directory.stdin")); }));
    EXPECT_EQ(ReadAll(records.path + "/raw_directory.args"), "/script=" + script + "\n");
    // The password reaches the runner only on standard input, followed by a newline.
    EXPECT_TRUE(PumpUntil([&] { return ReadAll(records.path + "/raw_directory.stdin") == instrument->Password() + "\n"; }));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(destination + "/raw")).isDir());
    // Results is not checked, so no script is written for it.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(SettingsDir() + "results_directory.txt")));
    EXPECT_EQ(ReadAll(script).find(instrument->Password()), std::string::npos);
    // Its end is seen when the runner ends.
    EXPECT_TRUE(PumpUntil([&] { return w->StatusText(0).rfind("Last transfer ok: ", 0) == 0; })) << w->StatusText(0);
}

TEST_F(SynchronisationTest, AFailedRunIsShown)
{
    // The same failed answer is copied for both the Raw and Image runs.
    WriteAll(records.path + "/answer", "failed: refused\n");
    w->chkImage->setChecked(true);
    ASSERT_TRUE(RunOnce());
    ASSERT_TRUE(PumpUntil([&] { return QFile::exists(QString::fromStdString(SettingsDir() + "image_directory.result")); }));
    // One more tick after the image result appears lets the window read both results; the status
    // joins them with "; ".
    monotonicMs += 1000;
    QMetaObject::invokeMethod(w->delayStartTimer, "timeout");
    EXPECT_EQ(w->StatusText(0), "Last transfer failed: Raw (/home/orvan/data/raw): refused; "
                                "Image (/home/orvan/data/image): refused");
}

} // namespace

namespace {

// An SSH session that notes each call the interface thread makes, but
// Abort, which is made from any thread and waits on nothing.
class ThreadNotingSession : public siphon::RemoteSession {
public:
    // Shared with the test, which reads the list after the window is gone; the mutex guards it.
    struct Notes {
        std::mutex mutex;
        std::vector<std::string> onInterfaceThread;
    };

    // The interface thread is taken as the one building the session, the thread on which SetUp
    // runs.
    explicit ThreadNotingSession(Notes& notes) : notes(notes), interfaceThread(QThread::currentThread()) {}

    ConnectResult Connect(const Login& login) override
    {
        Note("Connect");
        return inner.Connect(login);
    }
    void Disconnect() override
    {
        Note("Disconnect");
        inner.Disconnect();
    }
    bool IsConnected() const override
    {
        Note("IsConnected");
        return inner.IsConnected();
    }
    std::string LastError() const override
    {
        Note("LastError");
        return inner.LastError();
    }
    std::string Fingerprint() const override
    {
        Note("Fingerprint");
        return inner.Fingerprint();
    }
    // Left unnoted because it may come from any thread and waits on nothing.
    void Abort() override { inner.Abort(); }
    void ClearAbort() override
    {
        Note("ClearAbort");
        inner.ClearAbort();
    }
    CommandOutput Run(const std::string& command) override
    {
        Note(command);
        return inner.Run(command);
    }
    CommandOutput RunBounded(const std::string& command, std::chrono::milliseconds limit,
                             const Answered& answered) override
    {
        Note(command);
        return inner.RunBounded(command, limit, answered);
    }
    std::vector<RemoteFile> ReadDirectory(const std::string& folder, bool everyKind) override
    {
        Note("ReadDirectory " + folder);
        return inner.ReadDirectory(folder, everyKind);
    }
    RemoteFile Download(const std::string& remote, const std::string& local, const DownloadOptions& options) override
    {
        Note("Download " + remote);
        return inner.Download(remote, local, options);
    }
    void Queue(const std::string& remote, const std::string& local, const RemoteFile& listed,
               std::uint64_t resumeFrom, const Ended& ended, const Begins& begins = nullptr) override
    {
        Note("Queue " + remote);
        inner.Queue(remote, local, listed, resumeFrom, ended, begins);
    }
    void Finish() override
    {
        Note("Finish");
        inner.Finish();
    }
    void RestartSftp() override
    {
        Note("RestartSftp");
        inner.RestartSftp();
    }
    void Rename(const std::string& from, const std::string& to) override
    {
        Note("Rename " + from);
        inner.Rename(from, to);
    }
    void Unlink(const std::string& path) override
    {
        Note("Unlink " + path);
        inner.Unlink(path);
    }

private:
    // Calls from other threads return early, so only interface-thread calls are recorded.
    void Note(const std::string& call) const
    {
        if (QThread::currentThread() != interfaceThread)
            return;
        std::lock_guard<std::mutex> lock(notes.mutex);
        notes.onInterfaceThread.push_back(call);
    }

    Notes& notes;
    QThread* const interfaceThread;
    // Every other call is forwarded to this SSH session after noting it.
    siphon::SshSession inner;
};

class InterfaceThreadTest : public SynchronisationTest {
protected:
    std::unique_ptr<siphon::RemoteSession> MakeSession() override
    {
        return std::make_unique<ThreadNotingSession>(notes);
    }

    ThreadNotingSession::Notes notes;
};

// Whatever waits on the instrument, the disk or a process start runs on the
// session's worker: no call on the session, down to the window's end, and no
// script write (the script is a FIFO, whose writer waits for a reader) on the
// interface thread, which opens the FIFO only once it turns again.
TEST_F(InterfaceThreadTest, NothingThatWaitsRunsOnTheInterfaceThread)
{
    // The script path becomes a FIFO: opening it for writing blocks until a reader opens it, so a
    // write on the interface thread would freeze the pump.
    const std::string script = SettingsDir() + "raw_directory.txt";
    ASSERT_EQ(::mkfifo(script.c_str(), 0600), 0) << std::strerror(errno);
    std::mutex mutex;
    std::condition_variable opened;
    int fifo = -1;
    bool rescued = false;
    // Only when the interface thread is stuck in the FIFO: opens it for it.
    std::thread rescue([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!opened.wait_for(lock, std::chrono::seconds(30), [&] { return fifo >= 0; })) {
            rescued = true;
            fifo = ::open(script.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        }
    });
    // The status shows only once the interface thread turns again; the test opens the FIFO from
    // there, which cannot happen if that thread is blocked in the open.
    const bool ran = RunOnce([&] {
        if (w->StatusText(1) != "Synchronizing Raw Subdirectory")
            return;
        std::lock_guard<std::mutex> lock(mutex);
        if (fifo < 0)
            fifo = ::open(script.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        opened.notify_all();
    });
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Opened here if the synchronisation status was never seen, so the rescue thread can end.
        if (fifo < 0)
            fifo = ::open(script.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        opened.notify_all();
    }
    rescue.join();
    ASSERT_TRUE(ran);
    // Had the interface thread blocked on the FIFO, the rescue thread would have opened it.
    EXPECT_FALSE(rescued);
    char written[512] = {};
    // The FIFO still holds what the worker wrote: the script must begin with "option batch on".
    ASSERT_GT(::read(fifo, written, sizeof written - 1), 0);
    ::close(fifo);
    EXPECT_EQ(std::string(written).rfind("option batch on\r\n", 0), 0u) << written;
    EXPECT_TRUE(PumpUntil([&] { return w->StatusText(0).rfind("Last transfer ok: ", 0) == 0; })) << w->StatusText(0);

    // Destroying the window first makes its final session calls count too.
    w.reset();
    EXPECT_EQ(notes.onInterfaceThread, std::vector<std::string>());
}

TEST_F(SynchronisationTest, TheBuiltRunnerMirrorsTheFolder)
{
    // The built runner replaces the shell script to copy a real file over SFTP.
    SetOutsideProgram(KV_BINARY_DIR "/bin/sftp-script-runner");
    instrument->AddFile("raw/a.qgx", "first");
    ASSERT_TRUE(RunOnce());
    ASSERT_TRUE(PumpUntil([&] { return QFile::exists(QString::fromStdString(SettingsDir() + "raw_directory.result")); }));
    EXPECT_TRUE(PumpUntil([&] { return ReadAll(SettingsDir() + "raw_directory.result").rfind("ok", 0) == 0; }))
        << ReadAll(SettingsDir() + "raw_directory.result");
    EXPECT_EQ(ReadAll(destination + "/raw/a.qgx"), "first");
}

} // namespace

namespace {

TEST_F(SessionTest, StartTimerAsksForAnUnknownKeyOnceAndTheScheduledStartNever)
{
    QTime now{12, 0};
    long long monotonicMs = 100000;
    Window w = Ready(0, "127.0.0.1", nullptr,
                     {[&] { return now.msecsSinceStartOfDay() / 1000; }, [&] { return monotonicMs; }});
    w->chkRaw->setChecked(true);
    // Refusing the key question at Start Timer leaves the timer off and Start disabled.
    boxes->PushAnswer(MsgAnswer::No);
    w->btnStart->click();
    ASSERT_TRUE(PumpUntil([&] { return w->OperationEnded(); }, 20000));
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].caption, "Confirm");
    EXPECT_FALSE(w->delayStartTimer->isActive());
    // Nothing verified: Retrieve USB Info leads on, and asks again.
    EXPECT_FALSE(w->btnStart->isEnabled());
    // Retrieve USB Info asks again and, answered Yes by default, re-enables Start.
    w->btnRetrieveDriveInfo->click();
    ASSERT_TRUE(PumpUntil([&] { return w->OperationEnded() && w->btnStart->isEnabled(); }, 20000));
    EXPECT_EQ(boxes->Shown().size(), 2u);

    // With the key stored neither Start nor a Stop and Start again shows a box.
    w->btnStart->click();
    ASSERT_TRUE(PumpUntil([&] { return w->OperationEnded(); }, 20000));
    EXPECT_EQ(boxes->Shown().size(), 2u);
    EXPECT_TRUE(w->delayStartTimer->isActive());
    w->btnStop->click();
    w->btnStart->click();
    ASSERT_TRUE(PumpUntil([&] { return w->OperationEnded(); }, 20000));
    EXPECT_EQ(boxes->Shown().size(), 2u);
    ASSERT_TRUE(w->delayStartTimer->isActive());

    // At the start time nothing asks: a key unknown by then fails as a refused connection does.
    QFile::remove(QString::fromStdString(w->KnownHostsFile()));
    now = QTime(0, 30);
    monotonicMs += 1000;
    QMetaObject::invokeMethod(w->delayStartTimer, "timeout");
    now = QTime(0, 31);
    ASSERT_TRUE(PumpUntil([&] { return w->delayStartTimer->isActive() && w->OperationEnded(); }, 20000));
    EXPECT_EQ(w->StatusText(0), "Host key not trusted");
    EXPECT_EQ(boxes->Shown().size(), 2u);
}

} // namespace
