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
#include <vector>

// A keyring in memory; unavailable, it answers nothing and stores nothing.
class MemoryPasswordStore : public siphon::PasswordStore {
public:
    std::optional<std::string> Read(const std::string& key) override
    {
        if (!available)
            return std::nullopt;
        const auto found = entries.find(key);
        return found == entries.end() ? std::string() : found->second;
    }
    bool Write(const std::string& key, const std::string& password) override
    {
        if (!available)
            return false;
        if (password.empty())
            entries.erase(key);
        else
            entries[key] = password;
        return true;
    }

    bool available = true;
    std::map<std::string, std::string> entries;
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
    QSystemTrayIcon* lmdTray = Find<QSystemTrayIcon>("lmdTray");
    QTimer* timer = Find<QTimer>("timer");
    QTimer* trans_timer = Find<QTimer>("trans_timer");
    QTimer* delayStartTimer = Find<QTimer>("delayStartTimer");

    // The operation under way has ended: each one ends with Start Timer
    // pressable again, the window idle or the daily countdown armed.
    bool OperationEnded() const { return btnStart->isEnabled(); }
    std::string StatusText(int panel) const { return StatusPanel(panel)->text().toStdString(); }
    // Puts a text on a status panel, as an earlier operation left it.
    void PutStatusText(int panel, const std::string& text) { StatusPanel(panel)->setText(QString::fromStdString(text)); }
    siphon::TfrmInstruments* InstrumentDialog() const { return Find<siphon::TfrmInstruments>("frmInstruments"); }
    // A double click on the tray icon.
    void lmdTrayDblClick() { emit lmdTray->activated(QSystemTrayIcon::DoubleClick); }
    static std::string KnownHostsFile() { return GetSettingsDir("siphon") + "known_hosts"; }

private:
    QLabel* StatusPanel(int panel) const { return Find<QLabel>(("sbStatPanel" + std::to_string(panel)).c_str()); }
};

using Window = std::unique_ptr<DownloadWindow>;

// The download window on a temporary home with a keyring in memory.
class SiphonTest : public SiphonHomeTest {
protected:
    std::unique_ptr<DownloadWindow> Start(std::vector<std::string> arguments = {},
                                        std::unique_ptr<siphon::RemoteSession> session = nullptr,
                                        siphon::Schedule::Clock clock = siphon::Schedule::Clock::System())
    {
        auto window = std::make_unique<DownloadWindow>(passwords, std::move(arguments), nullptr, std::move(session),
                                                     std::move(clock));
        window->show();
        return window;
    }

    MemoryPasswordStore passwords;
};
