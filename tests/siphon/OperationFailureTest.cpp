#include "FakeSession.h"
#include "LoggedWarnings.h"
#include "SiphonFixture.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimeEdit>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using siphon::Operation;
using ConnectResult = siphon::RemoteSession::ConnectResult;

// A TCP socket on 127.0.0.1 that listens (or only holds its port), closed with the object.
class LocalPort {
public:
    explicit LocalPort(bool listening)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0
            && (!listening || ::listen(fd, 4) == 0))
            port = ntohs(address.sin_port);
    }
    ~LocalPort()
    {
        for (int open : {fd, peer}) {
            if (open >= 0)
                ::close(open);
        }
    }
    LocalPort(const LocalPort&) = delete;
    LocalPort& operator=(const LocalPort&) = delete;

    // Whether a client came, taking it.
    bool Accepted()
    {
        if (peer < 0)
            peer = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        return peer >= 0;
    }
    // Whether the client has closed its end (what it sent is read and dropped).
    bool PeerClosed() const
    {
        char buffer[512];
        ssize_t read;
        while ((read = ::recv(peer, buffer, sizeof buffer, 0)) > 0) {
        }
        return read == 0;
    }

    int fd = -1;
    int peer = -1;
    int port = 0;
};

// The download window on a session without sshd, its fields filled in for
// Raw at 00:30, on a clock the test moves.
class OperationFailureTest : public SiphonTest {
protected:
    Window Ready(std::unique_ptr<siphon::RemoteSession> session)
    {
        Window w = Start({}, std::move(session),
                         {[this] { return now.msecsSinceStartOfDay() / 1000; }, [this] { return monotonicMs; }});
        w->txtIP->setText("127.0.0.1");
        w->txtPassword->setText("x");
        w->chkRaw->setChecked(true);
        w->timePicker->setTime(QTime(0, 30));
        return w;
    }

    // Runs one operation the way its button or the countdown does.
    void Begin(DownloadWindow& w, FakeSession& session, Operation operation)
    {
        switch (operation) {
        case Operation::DriveInformation: w.btnRetrieveDriveInfo->click(); break;
        case Operation::DeleteRaw: w.btnDeleteNew->click(); break;
        case Operation::DeleteArchive: w.btlDeleteArchive->click(); break;
        case Operation::RefreshList: w.findChild<QPushButton*>("btnRawRefresh")->click(); break;
        default: Synchronise(w, session);
        }
    }

    // Start Timer while the instrument answers, then the countdown's end with
    // the session failing as it was told to.
    void Synchronise(DownloadWindow& w, FakeSession& session)
    {
        const ConnectResult result = std::exchange(session.connectResult, ConnectResult::Connected);
        const std::string failing = std::exchange(session.failingCommand, "");
        w.btnStart->click();
        ASSERT_TRUE(PumpUntil([&] { return w.delayStartTimer->isActive() && w.OperationEnded(); }));
        session.connectResult = result;
        session.failingCommand = failing;
        now = QTime(0, 30);
        monotonicMs += 1000;
        QMetaObject::invokeMethod(w.delayStartTimer, "timeout");
        now = QTime(0, 31);
    }

    // The window takes the instrument's fields and "Retrieve USB Info"
    // again; the drive values, the transfer options and the interactive
    // session only once a connection has been verified.
    static void ExpectUsable(const DownloadWindow& w, bool verified)
    {
        EXPECT_EQ(w.lblUSBDriveInformation->text(), "USB Drive Information:");
        for (const QWidget* control : std::initializer_list<const QWidget*>{w.btnRetrieveDriveInfo, w.txtIP, w.txtPassword})
            EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
        for (const QWidget* control : std::initializer_list<const QWidget*>{
                 w.lblSize, w.btnStart, w.chkRaw, w.timePicker, w.btnBrowse, w.txtDestination, w.btn_launch_winscp})
            EXPECT_EQ(control->isEnabled(), verified) << control->objectName().toStdString();
        EXPECT_FALSE(w.btnStop->isEnabled());
        EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
        EXPECT_EQ(w.pbProgress->value(), w.pbProgress->minimum());
        EXPECT_LT(w.pbProgress->minimum(), w.pbProgress->maximum());
    }

    QTime now{12, 0};
    long long monotonicMs = 100000;
};

TEST_F(OperationFailureTest, EveryFailureOfEveryOperationLeavesTheWindowUsable)
{
    struct Failure {
        const char* what;
        ConnectResult result;
        std::string failingCommand;
        // The box after the operation's own question, if any.
        std::string box;
    };
    const Failure failures[] = {
        {"refused, wrong password or time-out", ConnectResult::Failed, "",
         "Could not connect to instrument. Verify that the IP Address, port number and password are correct."},
        {"unknown key declined", ConnectResult::HostKeyUnknown, "", ""},
        {"changed key", ConnectResult::HostKeyChanged, "", "The host key of "},
        {"failed command", ConnectResult::Connected, "df", "Channel lost running df"},
    };
    for (const Operation operation : {Operation::DriveInformation, Operation::DeleteRaw, Operation::DeleteArchive,
                                      Operation::RefreshList, Operation::Synchronise}) {
        for (const Failure& failure : failures) {
            SCOPED_TRACE(std::to_string(static_cast<int>(operation)) + " " + failure.what);
            auto owned = std::make_unique<FakeSession>();
            FakeSession& session = *owned;
            session.connectResult = failure.result;
            session.failingCommand = failure.failingCommand;
            Window w = Ready(std::move(owned));
            w->pcFiles->setCurrentIndex(0);
            const bool asks = operation == Operation::DeleteRaw || operation == Operation::DeleteArchive;
            // Start Timer and any connection that came up verify it; without,
            // only Retrieve USB Info is offered again.
            const bool verified = operation == Operation::Synchronise || failure.result == ConnectResult::Connected;
            const int attempts = verified || operation == Operation::DriveInformation ? 2 : 1;
            for (int attempt = 0; attempt < attempts; ++attempt) {
                boxes->ClearShown();
                if (asks)
                    boxes->PushAnswer(MsgAnswer::Yes);
                // The scheduled start never asks.
                if (failure.result == ConnectResult::HostKeyUnknown && operation != Operation::Synchronise)
                    boxes->PushAnswer(MsgAnswer::No);
                Begin(*w, session, operation);
                ASSERT_TRUE(PumpUntil([&] { return w->OperationEnded(); }));
                if (operation == Operation::Synchronise) {
                    // Unattended: no box, and the next day's countdown runs.
                    EXPECT_TRUE(boxes->Shown().empty());
                    EXPECT_TRUE(w->delayStartTimer->isActive());
                    EXPECT_TRUE(w->btnStop->isEnabled());
                    EXPECT_EQ(w->lblUSBDriveInformation->text(), "USB Drive Information:");
                    w->btnStop->click();
                } else if (!failure.box.empty()) {
                    ASSERT_FALSE(boxes->Shown().empty());
                    EXPECT_EQ(boxes->Shown().back().text.rfind(failure.box, 0), 0u) << boxes->Shown().back().text;
                }
                ExpectUsable(*w, verified);
            }
        }
    }
}

// Start Timer and Retrieve USB Info alike: Start Timer arms nothing, and
// only Retrieve USB Info is offered again.
TEST_F(OperationFailureTest, NothingListeningEndsInTheConnectionErrorTwice)
{
    const LocalPort closed(false);
    ASSERT_NE(closed.port, 0);
    Window w = Ready(nullptr);
    w->txtPort->setText(QString::number(closed.port));
    for (const bool start : {true, false, false}) {
        SCOPED_TRACE(start ? "start timer" : "verify");
        boxes->ClearShown();
        (start ? w->btnStart : w->btnRetrieveDriveInfo)->click();
        ASSERT_TRUE(PumpUntil([&] { return w->OperationEnded(); }, 20000));
        ASSERT_EQ(boxes->Shown().size(), 1u);
        EXPECT_EQ(boxes->Shown()[0].caption, "Connection Error");
        EXPECT_NE(w->StatusText(0), "Connection Verified");
        EXPECT_FALSE(w->delayStartTimer->isActive());
        ExpectUsable(*w, false);
    }
}

// A peer that takes the connection and never speaks: the handlers return at
// once, the window keeps handling events, and closing ends the attempt.
TEST_F(OperationFailureTest, ConnectingNeverHoldsTheInterfaceThread)
{
    LocalPort silent(true);
    ASSERT_NE(silent.port, 0);
    Window w = Ready(nullptr);
    w->txtPort->setText(QString::number(silent.port));
    w->btnStart->click();
    EXPECT_FALSE(w->OperationEnded());
    ASSERT_TRUE(PumpUntil([&] { return silent.Accepted(); }, 20000));
    EXPECT_FALSE(w->OperationEnded());
    w.reset();
    EXPECT_TRUE(PumpUntil([&] { return silent.PeerClosed(); }, 20000));
}

// A per-file transfer that cannot go on says why, unattended as the
// synchronisation it follows: on the status line and in the log.
TEST_F(OperationFailureTest, ATransferThatCannotGoOnSaysWhy)
{
    const std::string raw = home.Path() + "/dest/raw/";
    QDir().mkpath(QString::fromStdString(raw));
    WriteAll(home.Path() + "/file", "");
    struct Case {
        std::vector<std::string> entries;
        std::string destination;
        bool uncheckSecond;
        std::string box;
    };
    const Case cases[] = {
        {{"/home/orvan/data/raw/../../escape.qgx"}, home.Path() + "/dest", false,
         "the remote path /home/orvan/data/raw/../../escape.qgx is refused: it leaves its folder."},
        // Beneath a file: the synchronisation cannot make it either.
        {{"/home/orvan/data/raw/a.qgx"}, home.Path() + "/file/missing", false,
         "the destination directory does not exist."},
        {{"/home/orvan/data/raw/a.qgx", "/home/orvan/data/raw/b.qgx"}, home.Path() + "/dest", true,
         "the next file is no longer selected."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        auto owned = std::make_unique<FakeSession>();
        FakeSession& session = *owned;
        session.holdRenames = c.uncheckSecond;
        Window w = Ready(std::move(owned));
        w->txtDestination->setText(QString::fromStdString(c.destination));
        w->rbMove->setChecked(true);
        w->chkReplicateDirectoryStructure->setChecked(true);
        for (const std::string& entry : c.entries) {
            auto* item = new QListWidgetItem(QString::fromStdString(entry), w->listRaw);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        }
        LoggedWarnings log;
        Synchronise(*w, session);
        if (c.uncheckSecond) {
            const auto renamed = [&] {
                for (const std::string& command : session.Commands()) {
                    if (command.rfind("rename ", 0) == 0)
                        return true;
                }
                return false;
            };
            ASSERT_TRUE(PumpUntil(renamed));
            w->listRaw->item(1)->setCheckState(Qt::Unchecked);
            session.ReleaseRenames();
        }
        ASSERT_TRUE(PumpUntil([&] { return w->delayStartTimer->isActive() && w->OperationEnded(); }));
        EXPECT_TRUE(boxes->Shown().empty());
        EXPECT_TRUE(log.Any("Error in last transfer, " + c.box + "  Operation canceled."));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(home.Path() + "/escape.qgx")));
        w->btnStop->click();
        ExpectUsable(*w, true);
    }
}

} // namespace
