#pragma once

#include <QTimer>
#include <QWidget>

#include "DriveInfo.h"
#include "OperationStep.h"
#include "SessionWorker.h"
#include "SshSession.h"

#include <QTime>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QTimeEdit;

namespace siphon {

class PasswordStore;
class TfrmInstruments;

// The download window: the instrument's address, its USB drive information,
// the destination folder, the daily schedule and the folder types to copy.
// It lives for the whole run, shown or hidden in the tray.
class TfrmMain : public QWidget {
public:
    static constexpr const char* ViewIni = "siphon_view.ini";
    static constexpr const char* TransferIni = "siphon_transfer.ini";
    static constexpr const char* DestinationIni = "siphon_destination.ini";
    static constexpr const char* PasswordKey = "txtPassword";
    static constexpr const char* NoValue = "----------";

    // arguments: the command line after the program name; session: the
    // instrument's, an SSH session unless one is given.
    TfrmMain(PasswordStore& passwords, std::vector<std::string> arguments, QWidget* parent = nullptr,
             std::unique_ptr<RemoteSession> session = nullptr);
    ~TfrmMain() override;

    std::string StatusText(int panel) const;
    void SetStatusText(int panel, const std::string& text);
    TfrmInstruments* InstrumentDialog() const { return instrumentDialog; }

    // Event handlers.
    void FormShow();
    void lmdTrayDblClick();
    void btnCloseClick();
    void ConnectionChange();
    // True for a key that txtPort drops: printable and not a digit.
    static bool txtPortKeyPress(const QKeyEvent& key);
    void btnBrowseClick();
    void btnBrowseInstClick();
    void chkActivateScheduleClick();
    void InstrumentsClosed();

    // The session and its operations. Every call on the instrument runs on
    // the session's worker; its end comes back as a queued call.
    virtual void ConnectAndRun();
    void timerTimer();
    // Whether an operation's session work is under way.
    bool Busy() const { return worker.Busy() || timer.isActive() || trans_timer.isActive(); }
    // Whether hostText is a numeric IPv4 address (with a ".") or IPv6 address.
    bool HostCheck() const;
    void BeginBusy(bool retrieving);
    void ResetUi(bool usbError);
    std::string KnownHostsFile() const { return SettingsDir() + "known_hosts"; }

    // A failure says what happened, after "Error in last transfer, ".
    void FinishTransfer(bool success, const std::string& failure = {});

    // The daily schedule. The clocks are the local time of day and a
    // monotonic millisecond count; tests replace them.
    struct Clocks {
        std::function<QTime()> localTime;
        std::function<long long()> monotonicMs;
    };
    void SetClocks(Clocks clocks) { this->clocks = std::move(clocks); }
    void ArmSchedule();
    unsigned int SecondsUntilStart();
    void delayStartTimerTimer();
    void CountCheckedTypes();
    // Operation 2: one script and one outside-program run per checked type.
    void RunScripts();
    // "Last transfer failed: ..." for the runs whose result says so.
    void CheckScriptResults();

    // The per-file lists and transfer.
    void ListRefresh();
    void StartFileTransfer();
    void TransferNextFile();
    void btnListRefreshClick();
    void pcFilesChange();
    void btnListSelAllClick(QObject* button);
    void btnListSelNoneClick(QObject* button);
    void btnListSelectBetweenClick(QObject* button);
    void trans_timerTimer();

    // Handlers of the operations on the instrument and the schedule.
    virtual void btnVerifyClick();
    virtual void btnStartClick();
    virtual void btnStopClick();
    virtual void btn_launch_winscpClick();
    virtual void btnDeleteNewClick();
    virtual void btlDeleteArchiveClick();
    virtual void start_time_change();
    // A click on one of the folder-type boxes.
    virtual void DirectoryClick(QCheckBox* box);

    // Members shared by the operations.
    int filesToTransfer = 0;
    int filesTransferred = 0;
    int entriesListed = 0;
    bool stopRequested = false;
    Operation pendingOperation = Operation::None;
    unsigned int secondsToStart = 0;
    TfrmInstruments* instrumentDialog = nullptr;
    bool connectionVerified = false;
    QListWidget* currentList = nullptr;
    std::array<bool, 6> listFilled{};
    std::string hostText;
    int checkedTypeCount = 0;
    std::string currentRemoteFile;
    Listing listing;

    // Controls.
    QFrame* gbIP = nullptr;
    QLineEdit* txtIP = nullptr;
    QLineEdit* txtPort = nullptr;
    QLineEdit* txtPassword = nullptr;
    QCheckBox* chkSaveLogin = nullptr;
    QPushButton* btnBrowseInst = nullptr;
    QFrame* gbInfo = nullptr;
    QLabel* lblUSBDriveInformation = nullptr;
    QLabel* lblSize = nullptr;
    QLabel* lblFree = nullptr;
    QLabel* lblNew = nullptr;
    QLabel* lblResults = nullptr;
    QLabel* lblSummary = nullptr;
    QLabel* lblArchive = nullptr;
    QLabel* lblKobu = nullptr;
    QLabel* lblImage = nullptr;
    QLabel* lblICOS = nullptr;
    QPushButton* btnRetrieveDriveInfo = nullptr;
    QPushButton* btnVerify = nullptr;
    QPushButton* btnDeleteNew = nullptr;
    QFrame* gbTransfer = nullptr;
    QFrame* gbOpts = nullptr;
    QFrame* gbStart = nullptr;
    QFrame* gbDestination = nullptr;
    QLineEdit* txtDestination = nullptr;
    QPushButton* btnBrowse = nullptr;
    QFrame* transfer_now_panel = nullptr;
    QPushButton* btn_launch_winscp = nullptr;
    QFrame* schedule_transfer_panel = nullptr;
    QTimeEdit* timePicker = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnStop = nullptr;
    QCheckBox* chkActivateSchedule = nullptr;
    QFrame* gbDirectories = nullptr;
    QCheckBox* chkRaw = nullptr;
    QCheckBox* chkResults = nullptr;
    QCheckBox* chkSummaries = nullptr;
    QCheckBox* chkArchive = nullptr;
    QCheckBox* chkKobu = nullptr;
    QCheckBox* chkImage = nullptr;
    QCheckBox* chkICOS = nullptr;
    QCheckBox* chkReplicateDirectoryStructure = nullptr;
    QFrame* Panel1 = nullptr;
    QRadioButton* rbLater = nullptr;
    QRadioButton* rbNow = nullptr;
    QFrame* Panel3 = nullptr;
    QRadioButton* rbMove = nullptr;
    QRadioButton* rbDelete = nullptr;
    QRadioButton* rbNothing = nullptr;
    QLabel* lblScheduleMsg = nullptr;
    QListWidget* listNames = nullptr;
    QTabWidget* pcFiles = nullptr;
    QListWidget* listRaw = nullptr;
    QListWidget* listResults = nullptr;
    QListWidget* listSummaries = nullptr;
    QListWidget* listArchive = nullptr;
    QListWidget* listKobu = nullptr;
    QListWidget* listImage = nullptr;
    QPushButton* btnClose = nullptr;
    QStatusBar* sbStat = nullptr;
    QProgressBar* pbProgress = nullptr;
    QSystemTrayIcon* lmdTray = nullptr;
    QTimer timer;
    QTimer trans_timer;
    QTimer delayStartTimer;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    static std::string SettingsDir();
    // gbIP to "siphon_view.ini", the password to the keyring.
    void SaveConnectionPanel();

private:
    void BuildControls();
    QWidget* BuildConnectionPanel();
    QWidget* BuildInfoPanel();
    QWidget* BuildTransferPanel();
    QWidget* BuildFileLists();
    void BuildTray();
    // gbIP from "siphon_view.ini" and the password from the keyring.
    void LoadConnectionPanel();
    void ShowNoValues();

    // The login of the instrument fields ("22" put back into an empty port).
    RemoteSession::Login LoginOfFields();
    void Connect(const RemoteSession::Login& login);
    // The end of a connection attempt: an unknown key asked for, the step
    // started, or the failure ended as the pending operation wants.
    void Connected(RemoteSession::Login login, RemoteSession::ConnectResult result, const std::string& fingerprint);
    void ConnectFailed();
    void StepDone(const StepRequest& request, const StepResult& result, const std::string& error);
    void Disconnect();
    // The operation's step after a component error: disconnect, show, reset.
    void AbandonOperation(const std::string& message);
    void ShowDriveInfo(const DriveInfo& drive);
    // Asks, then runs a delete operation.
    void StartDelete(const std::string& question, const std::string& status, Operation operation);
    // The question for a host key the known-hosts file does not hold.
    bool AskToTrust(const std::string& fingerprint) const;
    // Start Timer after its check of an unknown key.
    void HostKeyChecked();
    void StartSchedule();
    // The verify's message for a connection that did not come up.
    void ReportConnectFailure();
    // The end of a synchronisation or a per-file transfer, after the session closed.
    void TransferFinished(bool success, const std::string& failure);
    // One file type of the per-file mode.
    struct FileType {
        QWidget* sheet;
        QListWidget* list;
        QCheckBox* box;
        int filled;  // index into listFilled
        std::string folder;
        const char* status;
    };
    // In the order the transfer takes them: raw, results, summaries, Kobu, image, archive.
    std::vector<FileType> FileTypes() const;
    // The active tab's type when its list is to be filled.
    std::optional<FileType> ListToFill() const;
    // The list being filled (fillingList) takes the listed entries.
    void FillList(const std::vector<std::string>& entries);
    // The host as a URL's host part: an IPv6 address bracketed, its zone as "%25".
    std::string UrlHost() const;
    // Starts the outside program detached with the password on its standard input.
    bool StartRunner(const std::string& script);
    QListWidget* ListOfButton(const QObject* button) const;
    // The next checked entry of the checked types, unchecked; empty when none.
    std::string TakeNextFile();
    // After a download: move or delete the file on the instrument.
    void AfterDownload(const std::string& remote);

    PasswordStore& passwords;
    SessionWorker worker;
    RemoteSession::ConnectResult lastConnectResult = RemoteSession::ConnectResult::Failed;
    // The host key of the last session, pinned in the scripts.
    std::string hostFingerprint;
    // Start Timer's connection that only asks for an unknown key.
    bool checkingHostKey = false;
    // The listFilled index of the list the step fills, or -1.
    int fillingList = -1;
    // The instrument (host and port) that listingAvailable and listingText belong to.
    std::string listingSource;
    std::vector<std::string> arguments;
    std::array<QLabel*, 3> statusPanels{};
    QString browseStartFolder;
    bool keyringAvailable = true;
    Clocks clocks;
    // The previous countdown tick: its seconds to start and monotonic time.
    long long previousSeconds = -1;
    long long previousTickMs = 0;
    // Result files of the last synchronisation and the types' names.
    std::vector<std::pair<std::string, std::string>> pendingResults;
    std::vector<std::string> failedTypes;
    QTimer trayAnimation;
    int trayFrame = 0;
};

} // namespace siphon
