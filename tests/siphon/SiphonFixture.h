/*
 * Gives siphon's download window a keyring held in memory and looks up the window's controls by
 * object name. MemoryPasswordStore queues each answer with its receiver and hands the queue over
 * on zero-delay single-shot timers, so answers arrive on the event loop in the order asked.
 * DownloadWindow looks up every control once its TfrmMain base is built, and each lookup is
 * checked by a gtest expectation. SiphonTest::Start builds the window on the fixture's store,
 * shows it, then pumps events until every keyring answer asked for so far has been given.
 */
#pragma once

#include "PasswordStore.h"
#include "SiphonHome.h"
#include "TfrmInstruments.h"
#include "TfrmMain.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A keyring in memory; unavailable, it answers nothing and stores nothing.
// It answers from the event loop, as a keyring does, in the order asked;
// held, it keeps its answers until released.
class MemoryPasswordStore : public siphon::PasswordStore {
public:
    // With the keyring available, a missing key answers an empty string, not nullopt; only an
    // unavailable keyring answers nullopt.
    void Read(const std::string& key, QObject& receiver, ReadDone done) override
    {
        std::optional<std::string> password;
        if (available) {
            const auto found = entries.find(key);
            password = found == entries.end() ? std::string() : found->second;
        }
        // The password is captured by value now, so a later Write to the same key does not change
        // what this answer carries.
        Answer(receiver, [done, password] { done(password); });
    }
    void Write(const std::string& key, const std::string& password, QObject& receiver, WriteDone done) override
    {
        // An empty password deletes the key rather than storing an empty entry, so a later Read of
        // it also answers an empty string.
        if (available && password.empty())
            entries.erase(key);
        else if (available)
            entries[key] = password;
        // Success is the availability at the moment of writing, even if `available` changes before
        // the answer is delivered.
        Answer(receiver, [done, stored = available] { done(stored); });
    }

    // No answer is still to come.
    bool Answered() const { return asked == answered; }
    void Hold() { held = true; }
    // A delivery is scheduled even with nothing queued; Deliver then finds an empty queue and only
    // the counters stay as they were.
    void Release()
    {
        held = false;
        QTimer::singleShot(0, &context, [this] { Deliver(); });
    }

    // Public so a test can make the keyring unavailable or preload entries before the window asks.
    bool available = true;
    std::map<std::string, std::string> entries;

private:
    // The answer counts as asked at once, so Answered() is false until it is delivered, even while
    // held; each unheld answer schedules its own timer, and later timers find the queue already
    // drained.
    void Answer(QObject& receiver, std::function<void()> answer)
    {
        ++asked;
        answers.emplace_back(&receiver, std::move(answer));
        if (!held)
            QTimer::singleShot(0, &context, [this] { Deliver(); });
    }
    // Answers whose receiver is gone count as given.
    void Deliver()
    {
        if (held)
            return;
        // The queue is swapped out before any answer runs, so a Read or Write made from inside an
        // answer joins a fresh queue with its own timer instead of growing the vector being
        // iterated.
        for (auto& [receiver, answer] : std::exchange(answers, {})) {
            ++answered;
            // A destroyed receiver leaves a null QPointer: its answer is dropped but still
            // counted, so Answered() can still become true.
            if (receiver)
                answer();
        }
    }

    // The timers are bound to this object, so any still pending are dropped when the store is
    // destroyed.
    QObject context;
    bool held = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> answers;
    int asked = 0;
    int answered = 0;
};

// The download window with its controls found by their object names.
class DownloadWindow : public siphon::TfrmMain {
public:
    using TfrmMain::TfrmMain;

    template <typename T>
    T* Find(const char* name) const
    {
        T* control = findChild<T*>(name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    // These initializers run after TfrmMain's constructor has finished, in declaration order, so
    // every named control must exist by then.
    QFrame* gbIP = Find<QFrame>("gbIP");
    QLineEdit* txtIP = Find<QLineEdit>("txtIP");
    QLineEdit* txtPort = Find<QLineEdit>("txtPort");
    QLineEdit* txtPassword = Find<QLineEdit>("txtPassword");
    QCheckBox* chkSaveLogin = Find<QCheckBox>("chkSaveLogin");
    QPushButton* btnBrowseInst = Find<QPushButton>("btnBrowseInst");
    QFrame* gbInfo = Find<QFrame>("gbInfo");
    QLabel* lblUSBDriveInformation = Find<QLabel>("lblUSBDriveInformation");
    QLabel* lblSize = Find<QLabel>("lblSize");
    QLabel* lblFree = Find<QLabel>("lblFree");
    QLabel* lblNew = Find<QLabel>("lblNew");
    QLabel* lblResults = Find<QLabel>("lblResults");
    QLabel* lblSummary = Find<QLabel>("lblSummary");
    QLabel* lblArchive = Find<QLabel>("lblArchive");
    QLabel* lblKobu = Find<QLabel>("lblKobu");
    QLabel* lblImage = Find<QLabel>("lblImage");
    QLabel* lblICOS = Find<QLabel>("lblICOS");
    QPushButton* btnRetrieveDriveInfo = Find<QPushButton>("btnRetrieveDriveInfo");
    QPushButton* btnVerify = Find<QPushButton>("btnVerify");
    QPushButton* btnDeleteNew = Find<QPushButton>("btnDeleteNew");
    QFrame* gbTransfer = Find<QFrame>("gbTransfer");
    QFrame* gbOpts = Find<QFrame>("gbOpts");
    QFrame* gbStart = Find<QFrame>("gbStart");
    QFrame* gbDestination = Find<QFrame>("gbDestination");
    QLineEdit* txtDestination = Find<QLineEdit>("txtDestination");
    QPushButton* btnBrowse = Find<QPushButton>("btnBrowse");
    QFrame* transfer_now_panel = Find<QFrame>("transfer_now_panel");
    QPushButton* btn_launch_winscp = Find<QPushButton>("btn_launch_winscp");
    QFrame* schedule_transfer_panel = Find<QFrame>("schedule_transfer_panel");
    QTimeEdit* timePicker = Find<QTimeEdit>("timePicker");
    QPushButton* btnStart = Find<QPushButton>("btnStart");
    QPushButton* btnStop = Find<QPushButton>("btnStop");
    QCheckBox* chkActivateSchedule = Find<QCheckBox>("chkActivateSchedule");
    QLabel* lblPasswordWarning = Find<QLabel>("lblPasswordWarning");
    QFrame* gbDirectories = Find<QFrame>("gbDirectories");
    QCheckBox* chkRaw = Find<QCheckBox>("chkRaw");
    QCheckBox* chkResults = Find<QCheckBox>("chkResults");
    QCheckBox* chkSummaries = Find<QCheckBox>("chkSummaries");
    QCheckBox* chkArchive = Find<QCheckBox>("chkArchive");
    QCheckBox* chkKobu = Find<QCheckBox>("chkKobu");
    QCheckBox* chkImage = Find<QCheckBox>("chkImage");
    QCheckBox* chkICOS = Find<QCheckBox>("chkICOS");
    QCheckBox* chkReplicateDirectoryStructure = Find<QCheckBox>("chkReplicateDirectoryStructure");
    QFrame* Panel1 = Find<QFrame>("Panel1");
    QRadioButton* rbLater = Find<QRadioButton>("rbLater");
    QRadioButton* rbNow = Find<QRadioButton>("rbNow");
    QFrame* Panel3 = Find<QFrame>("Panel3");
    QRadioButton* rbMove = Find<QRadioButton>("rbMove");
    QRadioButton* rbDelete = Find<QRadioButton>("rbDelete");
    QRadioButton* rbNothing = Find<QRadioButton>("rbNothing");
    QLabel* lblScheduleMsg = Find<QLabel>("lblScheduleMsg");
    QListWidget* listNames = Find<QListWidget>("listNames");
    QTabWidget* pcFiles = Find<QTabWidget>("pcFiles");
    QListWidget* listRaw = Find<QListWidget>("listRaw");
    QListWidget* listResults = Find<QListWidget>("listResults");
    QListWidget* listSummaries = Find<QListWidget>("listSummaries");
    QListWidget* listArchive = Find<QListWidget>("listArchive");
    QListWidget* listKobu = Find<QListWidget>("listKobu");
    QListWidget* listImage = Find<QListWidget>("listImage");
    QPushButton* btlDeleteArchive = Find<QPushButton>("btlDeleteArchive");
    QPushButton* btnClose = Find<QPushButton>("btnClose");
    QStatusBar* sbStat = Find<QStatusBar>("sbStat");
    QProgressBar* pbProgress = Find<QProgressBar>("pbProgress");
    // The tray icon and the timers are plain QObjects, not widgets; findChild finds them as long
    // as they are children of the window.
    QSystemTrayIcon* lmdTray = Find<QSystemTrayIcon>("lmdTray");
    QTimer* timer = Find<QTimer>("timer");
    QTimer* trans_timer = Find<QTimer>("trans_timer");
    QTimer* delayStartTimer = Find<QTimer>("delayStartTimer");

    // The operation under way has ended: each one ends with the instrument
    // panel usable again, or with the daily countdown armed.
    bool OperationEnded() const { return txtIP->isEnabled() || delayStartTimer->isActive(); }
    // The panel index picks the label named "sbStatPanel" followed by the number, e.g. 2 gives
    // "sbStatPanel2".
    std::string StatusText(int panel) const { return StatusPanel(panel)->text().toStdString(); }
    // Puts a text on a status panel, as an earlier operation left it.
    void PutStatusText(int panel, const std::string& text) { StatusPanel(panel)->setText(QString::fromStdString(text)); }
    // Looked up at each call, so it only finds the dialog while it exists as the window's child.
    siphon::TfrmInstruments* InstrumentDialog() const { return Find<siphon::TfrmInstruments>("frmInstruments"); }
    // A double click on the tray icon.
    void lmdTrayDblClick() { emit lmdTray->activated(QSystemTrayIcon::DoubleClick); }
    // Lies in the same settings folder as siphon_transfer.ini, the folder SiphonHomeTest::SetUp
    // creates.
    static std::string KnownHostsFile() { return GetSettingsDir("siphon") + "known_hosts"; }

private:
    QLabel* StatusPanel(int panel) const { return Find<QLabel>(("sbStatPanel" + std::to_string(panel)).c_str()); }
};

using Window = std::unique_ptr<DownloadWindow>;

// The download window on a temporary home with a keyring in memory.
class SiphonTest : public SiphonHomeTest {
protected:
    // The window keeps a reference to `passwords`, so any window returned here must be destroyed
    // before the fixture.
    std::unique_ptr<DownloadWindow> Start(std::vector<std::string> arguments = {},
                                        std::unique_ptr<siphon::RemoteSession> session = nullptr,
                                        siphon::Schedule::Clock clock = siphon::Schedule::Clock::System())
    {
        auto window = std::make_unique<DownloadWindow>(passwords, std::move(arguments), nullptr, std::move(session),
                                                     std::move(clock));
        window->show();
        // Keyring reads made while building and showing the window are only answered from the
        // event loop, so a test sees loaded passwords only after this wait.
        EXPECT_TRUE(PumpUntil([&] { return passwords.Answered(); }));
        return window;
    }

    // Declared in the derived fixture, so it is destroyed before the base's temporary home and
    // recorded boxes.
    MemoryPasswordStore passwords;
};
