#include "ElidedLabel.h"
#include "FakeSession.h"
#include "LoggedWarnings.h"
#include "RunResult.h"
#include "SiphonFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

#include <sys/stat.h>

#include <algorithm>

namespace {

class ScheduleTest : public SiphonTest {
protected:
    void SetUp() override
    {
        SiphonTest::SetUp();
        auto owned = std::make_unique<FakeSession>();
        owned->connectResult = siphon::RemoteSession::ConnectResult::Failed;
        session = owned.get();
        w = Start({}, std::move(owned),
                  {[this] { return now.msecsSinceStartOfDay() / 1000; }, [this] { return monotonicMs; }});
        w->timePicker->setTime(QTime(0, 30));
    }

    // One countdown tick at that local time, one second after the last.
    void TickAt(const QTime& time, long long elapsedMs = 1000)
    {
        now = time;
        monotonicMs += elapsedMs;
        QMetaObject::invokeMethod(w->delayStartTimer, "timeout");
    }

    // The synchronisations the countdown started, once their connection failed.
    std::size_t Connections()
    {
        EXPECT_TRUE(PumpUntil([&] { return w->OperationEnded(); }));
        return session->logins.size();
    }

    // The window's; its connections fail.
    FakeSession* session = nullptr;
    Window w;
    QTime now{12, 0};
    long long monotonicMs = 100000;
};

TEST_F(ScheduleTest, CountdownText)
{
    const std::pair<QTime, const char*> cases[] = {
        {QTime(23, 0), "Transfer will start in: 01:30:00"},
        {QTime(0, 45), "Transfer will start in: 23:45:00"},
        {QTime(0, 29, 59, 980), "Transfer will start in: 00:00:01"},
    };
    for (const auto& [time, text] : cases) {
        TickAt(time);
        EXPECT_EQ(w->StatusText(1), text);
    }
    EXPECT_EQ(Connections(), 0u);
}

TEST_F(ScheduleTest, ZeroTickStarts)
{
    w->chkRaw->setChecked(true);
    w->btnStart->click();
    ASSERT_TRUE(w->delayStartTimer->isActive());
    TickAt(QTime(0, 30));
    EXPECT_EQ(Connections(), 1u);
    // The synchronisation's failed connection is reported unattended and arms the next day.
    EXPECT_TRUE(boxes->Shown().empty());
    const std::string failure
        = "Could not connect to instrument. Verify that the IP Address, port number and password are correct.";
    EXPECT_EQ(w->StatusText(0), failure);
    // The panel shows what its width holds, cut after a whole word; the tooltip holds it whole.
    auto* panel = dynamic_cast<siphon::ElidedLabel*>(w->Find<QLabel>("sbStatPanel0"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->toolTip().toStdString(), failure);
    const std::string shown = panel->ShownText().toStdString();
    ASSERT_LT(shown.size(), failure.size()) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
    EXPECT_EQ(failure.substr(0, shown.size() - 3) + " ", failure.substr(0, shown.size() - 2)) << shown;
    EXPECT_TRUE(w->delayStartTimer->isActive());
}

TEST_F(ScheduleTest, AStartBetweenTwoTicksIsNotSkipped)
{
    w->chkRaw->setChecked(true);
    w->btnStart->click();
    TickAt(QTime(0, 29, 59, 980));
    EXPECT_EQ(Connections(), 0u);
    TickAt(QTime(0, 30, 1, 20), 1040);
    EXPECT_EQ(Connections(), 1u);
    TickAt(QTime(0, 30, 2, 20));
    TickAt(QTime(0, 30, 3, 20));
    EXPECT_EQ(Connections(), 1u);
}

TEST_F(ScheduleTest, AClockSetBackStartsNothing)
{
    w->chkRaw->setChecked(true);
    w->btnStart->click();
    TickAt(QTime(3, 0));
    TickAt(QTime(2, 0));
    TickAt(QTime(2, 0, 1));
    EXPECT_EQ(Connections(), 0u);
}

TEST_F(ScheduleTest, StartTimerChecksTypesAndHost)
{
    w->btnStart->click();
    w->chkICOS->setChecked(true);
    w->txtIP->setText("instrument.local");
    w->txtPassword->setText("pw");
    w->btnStart->click();
    std::vector<std::string> texts;
    for (const auto& box : boxes->Shown())
        texts.push_back(box.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"You must select at least one type of file to transfer.",
                                               "Can not connect to hostname"}));
    EXPECT_FALSE(w->delayStartTimer->isActive());
    // ICOS alone passes, counted as no type. (Without a password nothing is checked.)
    w->txtPassword->clear();
    w->btnStart->click();
    EXPECT_TRUE(w->delayStartTimer->isActive());
    EXPECT_TRUE(w->btnStop->isEnabled());
    EXPECT_FALSE(w->txtIP->isEnabled());
    // Start Timer counts as a verified connection.
    w->btnStop->click();
    EXPECT_EQ(w->StatusText(0), "Connection Verified");
}

TEST_F(ScheduleTest, StopEndsTheCountdown)
{
    w->chkRaw->setChecked(true);
    w->chkActivateSchedule->setChecked(true);
    w->btnStart->click();
    TickAt(QTime(23, 0));
    w->btnStop->click();
    EXPECT_FALSE(w->delayStartTimer->isActive());
    EXPECT_TRUE(w->txtIP->isEnabled());
    EXPECT_TRUE(IniFile(SettingsDir() + "siphon_transfer.ini").ReadBool("schedule_transfer_panel", "chkActivateSchedule", false));
}

} // namespace

namespace {

using ConnectResult = siphon::RemoteSession::ConnectResult;

// A stand-in for the outside SFTP program that keeps the run protocol: it
// locks its script, says "running" and writes the answer file as its result.
// The mode file makes it hold until released, end without a result (also
// killed by a signal once released), or not start at all; every start is
// noted. Two modes make the result a FIFO, so that what siphon reads of it
// and what the runner does meanwhile interleave as the mode says.
const char* const FakeRunner = R"(#!/usr/bin/python3
import fcntl, os, select, signal, stat, sys, time
here = os.path.dirname(os.path.abspath(__file__))
script = sys.argv[1][len('/script='):]
result = script[:-len('.txt')] + '.result'
def read(name):
    with open(os.path.join(here, name)) as f:
        return f.read()
def write(text):
    with open(result + '.new', 'w') as f:
        f.write(text)
    os.replace(result + '.new', result)
with open(os.path.join(here, 'starts'), 'a') as f:
    f.write(os.path.basename(script) + '\n')
def reader():
    # The FIFO's writing end, once siphon opens the result to read it.
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        try:
            fd = os.open(result, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:
            time.sleep(0.001)
            continue
        if stat.S_ISFIFO(os.fstat(fd).st_mode):
            return fd
        break
    sys.exit(1)
def lock_script():
    lock = os.open(script, os.O_RDWR)
    try:
        fcntl.lockf(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        sys.exit(1)
mode = read('mode')
if mode == 'silent':
    sys.exit(1)
if mode in ('locks-late', 'ends-unseen'):
    # siphon reads "running" from the result while the runner locks the
    # script, or once it has ended: the answer is in place before the line
    # ends, so the FIFO is gone before siphon can open the result again.
    os.mkfifo(result)
    with open(os.path.join(here, 'fifo'), 'w'):
        pass
    fd = reader()
    if mode == 'locks-late':
        lock_script()
    os.write(fd, b'running')
    write(read('answer'))
    os.write(fd, b'\n')
    watch = select.poll()
    watch.register(fd, 0)
    watch.poll(120000)
    sys.exit(0)
lock_script()
write('running\n')
if mode == 'vanish':
    sys.exit(0)
if mode in ('hold', 'killed'):
    deadline = time.monotonic() + 120
    while not os.path.exists(os.path.join(here, 'release')) and time.monotonic() < deadline:
        time.sleep(0.01)
if mode == 'killed':
    os.kill(os.getpid(), signal.SIGKILL)
write(read('answer'))
)";

// The download window on a FakeSession with the fake runner, its fields
// filled in for Raw at 00:30, on a clock the test moves.
class UnattendedTest : public SiphonTest {
protected:
    void SetUp() override
    {
        SiphonTest::SetUp();
        runnerDir = home.Path() + "/fake-runner";
        QDir().mkpath(QString::fromStdString(runnerDir));
        WriteAll(runnerDir + "/sftp-runner", FakeRunner);
        QFile::setPermissions(QString::fromStdString(runnerDir + "/sftp-runner"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SetOutsideProgram(runnerDir + "/sftp-runner");
        Mode("answer");
        WriteAll(runnerDir + "/answer", "ok fetched 1 resumed 0 replaced 0\n");
    }

    void TearDown() override
    {
        // No held runner outlives the test.
        WriteAll(runnerDir + "/release", "");
        EXPECT_TRUE(PumpUntil([&] { return !siphon::ScriptLocked(Script()); }));
    }

    // The window, not shown yet.
    Window Make(std::unique_ptr<FakeSession> session)
    {
        auto w = std::make_unique<DownloadWindow>(passwords, std::vector<std::string>{}, nullptr, std::move(session),
                                                siphon::Schedule::Clock{[this] { return now.msecsSinceStartOfDay() / 1000; },
                                                                        [this] { return monotonicMs; }});
        return w;
    }

    void FillIn(DownloadWindow& w) const
    {
        w.txtIP->setText("127.0.0.1");
        w.txtPassword->setText("pw");
        w.txtDestination->setText(QString::fromStdString(home.Path() + "/dest"));
        w.chkRaw->setChecked(true);
        w.timePicker->setTime(QTime(0, 30));
    }

    // Shown, filled in and armed by Start Timer.
    Window Armed(std::unique_ptr<FakeSession> session = std::make_unique<FakeSession>())
    {
        Window w = Make(std::move(session));
        w->show();
        EXPECT_TRUE(PumpUntil([&] { return passwords.Answered(); }));
        FillIn(*w);
        w->btnStart->click();
        EXPECT_TRUE(PumpUntil([&] { return w->delayStartTimer->isActive() && w->OperationEnded(); }));
        return w;
    }

    // The tick at 00:30 and the synchronisation up to the next countdown.
    bool Synchronise(DownloadWindow& w)
    {
        now = QTime(0, 30);
        Tick(w);
        now = QTime(0, 31);
        return PumpUntil([&] { return w.delayStartTimer->isActive() && w.OperationEnded(); });
    }

    void Tick(DownloadWindow& w)
    {
        monotonicMs += 1000;
        QMetaObject::invokeMethod(w.delayStartTimer, "timeout");
    }

    void Mode(const std::string& mode) const { WriteAll(runnerDir + "/mode", mode); }
    std::string Script() const { return SettingsDir() + "raw_directory.txt"; }
    std::string Result() const { return SettingsDir() + "raw_directory.result"; }
    int Starts() const
    {
        const std::string starts = ReadAll(runnerDir + "/starts");
        return static_cast<int>(std::count(starts.begin(), starts.end(), '\n'));
    }
    static std::string Tooltip(const DownloadWindow& w)
    {
        return w.Find<QLabel>("sbStatPanel0")->toolTip().toStdString();
    }

    std::string runnerDir;
    QTime now{12, 0};
    long long monotonicMs = 100000;
};

TEST_F(UnattendedTest, ARunStillRunningAtTheNextStartFailsAndIsNotStartedAgain)
{
    Mode("hold");
    WriteAll(runnerDir + "/answer", "failed: connection lost\nnot mirrored: raw/a.qgx: timed out\n"
                                    "not mirrored: raw/b.qgx: timed out\n");
    Window w = Armed();
    ASSERT_TRUE(Synchronise(*w));
    ASSERT_TRUE(PumpUntil([&] { return siphon::ScriptLocked(Script()); }));
    // The session has closed.
    EXPECT_EQ(w->StatusText(0), "Connection Verified");
    EXPECT_TRUE(boxes->Shown().empty());

    LoggedWarnings log;
    ASSERT_TRUE(Synchronise(*w));
    EXPECT_EQ(Starts(), 1);
    const std::string stillRunning = "Raw (/home/orvan/data/raw): the previous run is still running";
    EXPECT_EQ(w->StatusText(0), "Last transfer failed: " + stillRunning);
    EXPECT_TRUE(log.Any(stillRunning));

    // The held run ends with its own failure, named with every entry it skipped.
    WriteAll(runnerDir + "/release", "");
    ASSERT_TRUE(PumpUntil([&] { return !siphon::ScriptLocked(Script()); }));
    Tick(*w);
    const std::string failed = "Raw (/home/orvan/data/raw): connection lost, 2 files not mirrored";
    EXPECT_EQ(w->StatusText(0), "Last transfer failed: " + stillRunning + "; " + failed);
    EXPECT_EQ(Tooltip(*w), stillRunning + "\n" + failed
                               + "\n    not mirrored: raw/a.qgx: timed out\n    not mirrored: raw/b.qgx: timed out");
    EXPECT_TRUE(log.Any("Raw: not mirrored: raw/b.qgx: timed out"));
    EXPECT_TRUE(w->delayStartTimer->isActive());
    EXPECT_TRUE(boxes->Shown().empty());
}

TEST_F(UnattendedTest, ARunWithoutAResultIsAFailure)
{
    struct Case {
        const char* mode;
        // The program named by the setting cannot be started.
        bool notExecutable;
        std::string reason;
        // The result file once the failure is shown.
        std::string result;
    };
    // Each is found as soon as the run has ended, long before the next start,
    // and the result file of a run that ended says so.
    const std::string noResult = "the run ended without a result";
    const Case cases[] = {
        {"vanish", false, noResult, "failed: " + noResult + "\n"},
        {"killed", false, noResult, "failed: " + noResult + "\n"},
        {"silent", false, noResult, "failed: " + noResult + "\n"},
        {"answer", true, "could not start the outside program ", ""},
    };
    WriteAll(runnerDir + "/release", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Mode(c.mode);
        QFile::remove(QString::fromStdString(runnerDir + "/starts"));
        Window w = Armed();
        if (c.notExecutable)
            SetOutsideProgram(MakeStandIn("plain", false));
        LoggedWarnings log;
        ASSERT_TRUE(Synchronise(*w));
        const std::string text = "Raw (/home/orvan/data/raw): " + c.reason;
        ASSERT_TRUE(PumpUntil([&] { return w->StatusText(0).rfind("Last transfer failed: " + text, 0) == 0; }))
            << w->StatusText(0);
        EXPECT_TRUE(log.Any(text));
        EXPECT_EQ(ReadAll(Result()), c.result);
        EXPECT_TRUE(w->delayStartTimer->isActive());
        EXPECT_TRUE(boxes->Shown().empty());
        SetOutsideProgram(runnerDir + "/sftp-runner");
    }
}

// A run is judged by its result, read before the lock: a runner that locks
// and says "running" while siphon looks is still running, and one that ends
// while siphon looks is read with its end.
TEST_F(UnattendedTest, ARunIsJudgedByItsResultWhateverItDoesMeanwhile)
{
    for (const char* mode : {"locks-late", "ends-unseen"}) {
        SCOPED_TRACE(mode);
        Mode(mode);
        QFile::remove(QString::fromStdString(runnerDir + "/fifo"));
        Window w = Armed();
        LoggedWarnings log;
        ASSERT_TRUE(Synchronise(*w));
        ASSERT_TRUE(PumpUntil([&] { return QFile::exists(QString::fromStdString(runnerDir + "/fifo")); }));
        Tick(*w);
        ASSERT_TRUE(PumpUntil([&] { return w->StatusText(0).rfind("Last transfer ", 0) == 0; }));
        EXPECT_EQ(w->StatusText(0).rfind("Last transfer ok: ", 0), 0u) << w->StatusText(0);
        EXPECT_FALSE(log.Any("without a result"));
        // The runner's own end stays, once it has put it in place of the FIFO.
        EXPECT_TRUE(PumpUntil([&] {
            struct stat file {};
            return ::stat(Result().c_str(), &file) == 0 && S_ISREG(file.st_mode)
                && ReadAll(Result()) == "ok fetched 1 resumed 0 replaced 0\n" && !siphon::ScriptLocked(Script());
        }));
    }
}

// A result file that cannot take the end of a run killed while it ran is
// named with the failure.
TEST_F(UnattendedTest, AResultThatCannotBeWrittenIsTold)
{
    Mode("killed");
    Window w = Armed();
    ASSERT_TRUE(Synchronise(*w));
    ASSERT_TRUE(PumpUntil([&] { return siphon::ScriptLocked(Script()); }));
    // A folder in its place: the rename over it fails.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(Result())));
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(Result())));
    WriteAll(runnerDir + "/release", "");
    const std::string text = "Last transfer failed: Raw (/home/orvan/data/raw): the run ended without a result;"
                             " Could not write " + Result() + ": Is a directory";
    EXPECT_TRUE(PumpUntil([&] { return w->StatusText(0) == text; })) << w->StatusText(0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Result() + ".new")));
}

// The runner's count of the entries it did not mirror is said once, and the
// leftover temporary files a run found are in the tooltip, failed or not,
// each on one line as the result file has it.
TEST_F(UnattendedTest, TheCountIsSaidOnceAndLeftoversAreShown)
{
    const std::string leftover = home.Path() + "/dest/raw/.siphon-gone\\nnot mirrored: x.qgx.part: removed: a partial"
                                               " copy of a file no longer on the instrument";
    WriteAll(runnerDir + "/answer", "failed: 1 not mirrored (fetched 5 resumed 0 replaced 0)\n"
                                    "not mirrored: /home/orvan/data/raw/big.qgx: timed out\nleftover: " + leftover + "\n");
    Window w = Armed();
    ASSERT_TRUE(Synchronise(*w));
    const std::string failed = "Raw (/home/orvan/data/raw): 1 not mirrored (fetched 5 resumed 0 replaced 0)";
    ASSERT_TRUE(PumpUntil([&] { return w->StatusText(0) == "Last transfer failed: " + failed; })) << w->StatusText(0);
    EXPECT_EQ(Tooltip(*w), failed + "\n    not mirrored: /home/orvan/data/raw/big.qgx: timed out\n    leftover: "
                               + leftover);

    WriteAll(runnerDir + "/answer", "ok fetched 1 resumed 0 replaced 0\nleftover: " + leftover + "\n");
    ASSERT_TRUE(Synchronise(*w));
    ASSERT_TRUE(PumpUntil([&] { return w->StatusText(0).rfind("Last transfer ok: ", 0) == 0; })) << w->StatusText(0);
    EXPECT_EQ(Tooltip(*w), w->StatusText(0) + "\nRaw (/home/orvan/data/raw): ok fetched 1 resumed 0 replaced 0"
                                              "\n    leftover: " + leftover);
}

// A remote command of the synchronisation that fails (a time-out, a lost
// channel) shows no box: the status line and the log say it, and the next
// countdown runs.
TEST_F(UnattendedTest, AFailedCommandOfTheSynchronisationIsReportedUnattended)
{
    for (const std::string& command : {std::string("df"), std::string("/usr/local/bin/listfiles /home/orvan/data")}) {
        SCOPED_TRACE(command);
        auto session = std::make_unique<FakeSession>();
        session->failingCommand = command;
        Window w = Armed(std::move(session));
        LoggedWarnings log;
        ASSERT_TRUE(Synchronise(*w));
        EXPECT_TRUE(boxes->Shown().empty());
        EXPECT_EQ(w->StatusText(0), "Channel lost running " + command);
        EXPECT_TRUE(log.Any("Channel lost running " + command));
        Tick(*w);
        EXPECT_EQ(w->StatusText(1), "Transfer will start in: 23:59:00");
    }
}

TEST_F(UnattendedTest, StartTimerArmsOnlyOnceTheConnectionIsChecked)
{
    const std::string connectionError
        = "Could not connect to instrument. Verify that the IP Address, port number and password are correct.";
    struct Case {
        const char* what;
        bool automatic;
        bool knownKey;
        ConnectResult result;
        bool connects;
        bool armed;
    };
    const Case cases[] = {
        {"pressed, refused, unknown key", false, false, ConnectResult::Failed, true, false},
        {"pressed, refused, known key", false, true, ConnectResult::Failed, true, false},
        {"pressed, connected, known key", false, true, ConnectResult::Connected, true, true},
        {"at program start, refused, unknown key", true, false, ConnectResult::Failed, true, true},
        {"at program start, known key", true, true, ConnectResult::Failed, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string knownHosts = DownloadWindow::KnownHostsFile();
        if (c.knownKey)
            WriteAll(knownHosts, "127.0.0.1 ssh-ed25519 "
                                 "AAAAC3NzaC1lZDI1NTE5AAAAID4UQ4FKjxjIhIRHZJcYnCQdje90AKHyGYYE6bx6KkVF\n");
        else
            QFile::remove(QString::fromStdString(knownHosts));
        IniFile view(SettingsDir() + "siphon_view.ini");
        view.WriteString("gbIP", "txtIP", "127.0.0.1");
        passwords.entries["txtPassword"] = "pw";
        IniFile transfer(SettingsDir() + "siphon_transfer.ini");
        transfer.WriteBool("gbDirectories", "chkRaw", true);
        transfer.WriteBool("schedule_transfer_panel", "chkActivateSchedule", c.automatic);
        auto owned = std::make_unique<FakeSession>();
        owned->connectResult = c.result;
        FakeSession& session = *owned;
        Window w = Make(std::move(owned));
        w->show();
        ASSERT_TRUE(PumpUntil([&] { return passwords.Answered(); }));
        w->PutStatusText(0, "Connection Verified");
        if (!c.automatic)
            w->btnStart->click();
        ASSERT_TRUE(PumpUntil([&] { return w->OperationEnded(); }));
        EXPECT_EQ(session.logins.size(), c.connects ? 1u : 0u);
        EXPECT_EQ(w->delayStartTimer->isActive(), c.armed);
        if (c.armed) {
            EXPECT_TRUE(boxes->Shown().empty());
        } else {
            ASSERT_EQ(boxes->Shown().size(), 1u);
            EXPECT_EQ(boxes->Shown()[0].text, connectionError);
            EXPECT_EQ(boxes->Shown()[0].caption, "Connection Error");
            EXPECT_NE(w->StatusText(0), "Connection Verified");
            EXPECT_EQ(w->StatusText(1), "");
            // Not verified: only Retrieve USB Info tries again.
            EXPECT_FALSE(w->btnStart->isEnabled());
            EXPECT_TRUE(w->btnRetrieveDriveInfo->isEnabled());
        }
        boxes->ClearShown();
    }
}

TEST_F(UnattendedTest, StopCancelsStartTimersConnectionQuietly)
{
    auto owned = std::make_unique<FakeSession>();
    owned->hangConnect = true;
    Window w = Make(std::move(owned));
    w->show();
    FillIn(*w);
    w->btnStart->click();
    EXPECT_FALSE(w->OperationEnded());
    ASSERT_TRUE(w->btnStop->isEnabled());
    w->btnStop->click();
    ASSERT_TRUE(PumpUntil([&] { return w->OperationEnded(); }));
    EXPECT_TRUE(boxes->Shown().empty());
    EXPECT_FALSE(w->delayStartTimer->isActive());
    // Nothing was verified: Retrieve USB Info leads on.
    EXPECT_TRUE(w->btnRetrieveDriveInfo->isEnabled());
    EXPECT_FALSE(w->btnStart->isEnabled());
    EXPECT_TRUE(w->txtIP->isEnabled());
    EXPECT_FALSE(w->btnStop->isEnabled());
}

// A synchronisation whose runs all mirrored their folders says so and when:
// the time its last run ended. The bar rests still and empty after it, after
// Stop and after a refused connection.
TEST_F(UnattendedTest, ASucceededRunSaysWhenAndTheBarRests)
{
    const auto still = [](const DownloadWindow& w) {
        return w.pbProgress->minimum() < w.pbProgress->maximum() && w.pbProgress->value() == w.pbProgress->minimum();
    };
    auto owned = std::make_unique<FakeSession>();
    FakeSession& session = *owned;
    Window w = Armed(std::move(owned));
    ASSERT_TRUE(Synchronise(*w));
    EXPECT_TRUE(still(*w));
    ASSERT_TRUE(PumpUntil([&] { return w->StatusText(0).rfind("Last transfer ok: ", 0) == 0; })) << w->StatusText(0);
    const QDateTime ended = QFileInfo(QString::fromStdString(Result())).lastModified();
    const std::string text = "Last transfer ok: " + ended.toString("yyyy-MM-dd HH:mm").toStdString();
    EXPECT_EQ(w->StatusText(0), text);
    EXPECT_EQ(Tooltip(*w), text + "\nRaw (/home/orvan/data/raw): ok fetched 1 resumed 0 replaced 0");
    w->btnStop->click();
    EXPECT_TRUE(still(*w));
    session.connectResult = ConnectResult::Failed;
    w->btnRetrieveDriveInfo->click();
    ASSERT_TRUE(PumpUntil([&] { return !boxes->Shown().empty() && w->OperationEnded(); }));
    EXPECT_TRUE(still(*w));
}

// Armed with a password the keyring does not keep (none there, or no
// keyring), the schedule shows a warning for as long as it is armed, whatever
// the countdown writes; the keyring's late answer updates it, the countdown
// running meanwhile.
TEST_F(UnattendedTest, AScheduleArmedWithoutASavedPasswordSaysSoWhileArmed)
{
    const std::string noKeyring = "Password not saved: no keyring available";
    const std::string noPassword = "No password saved: the scheduled transfer cannot log in";
    const auto shown = [](const DownloadWindow& w) {
        return w.lblPasswordWarning->isVisible() ? w.lblPasswordWarning->text().toStdString() : std::string();
    };
    {
        SCOPED_TRACE("kept by the keyring");
        Window w = Armed();
        EXPECT_TRUE(PumpUntil([&] { return passwords.Answered(); }));
        Tick(*w);
        EXPECT_EQ(shown(*w), "");
    }
    {
        SCOPED_TRACE("no keyring, answered late");
        Window w = Make(std::make_unique<FakeSession>());
        w->show();
        ASSERT_TRUE(PumpUntil([&] { return passwords.Answered(); }));
        passwords.available = false;
        passwords.Hold();
        FillIn(*w);
        w->btnStart->click();
        ASSERT_TRUE(PumpUntil([&] { return w->delayStartTimer->isActive() && w->OperationEnded(); }));
        Tick(*w);
        EXPECT_EQ(w->StatusText(1), "Transfer will start in: 12:30:00");
        EXPECT_EQ(shown(*w), "");
        passwords.Release();
        ASSERT_TRUE(PumpUntil([&] { return passwords.Answered(); }));
        EXPECT_EQ(shown(*w), noKeyring);
        Tick(*w);
        EXPECT_EQ(w->StatusText(1), "Transfer will start in: 12:30:00");
        EXPECT_EQ(shown(*w), noKeyring);
        w->btnStop->click();
        EXPECT_EQ(shown(*w), "");
    }
    for (const bool keyring : {true, false}) {
        SCOPED_TRACE(keyring ? "restarted, none in the keyring" : "restarted without a keyring");
        passwords.available = keyring;
        passwords.entries.clear();
        IniFile(SettingsDir() + "siphon_view.ini").WriteString("gbIP", "txtIP", "127.0.0.1");
        IniFile transfer(SettingsDir() + "siphon_transfer.ini");
        transfer.WriteBool("gbDirectories", "chkRaw", true);
        transfer.WriteBool("schedule_transfer_panel", "chkActivateSchedule", true);
        Window w = Make(std::make_unique<FakeSession>());
        w->show();
        ASSERT_TRUE(PumpUntil([&] { return passwords.Answered() && w->delayStartTimer->isActive(); }));
        Tick(*w);
        EXPECT_EQ(shown(*w), noPassword);
        ASSERT_TRUE(Synchronise(*w));
        EXPECT_EQ(shown(*w), noPassword);
    }
}

} // namespace
