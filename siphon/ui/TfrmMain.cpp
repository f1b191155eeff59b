#include "TfrmMain.h"

#include "ControlEvents.h"
#include "IniFile.h"
#include "MessageService.h"
#include "OutsideSftpProgram.h"
#include "PanelControls.h"
#include "PanelState.h"
#include "PasswordStore.h"
#include "NumberFormat.h"
#include "SettingsFolder.h"
#include "FileLists.h"
#include "InteractiveSession.h"
#include "TfrmInstruments.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimeEdit>
#include <QThread>
#include <QVBoxLayout>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <sstream>

namespace siphon {

Q_LOGGING_CATEGORY(SyncLog, "siphon.sync")

namespace {

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

template <typename T, typename... Args>
T* Named(const char* name, Args&&... args)
{
    auto* control = new T(std::forward<Args>(args)...);
    control->setObjectName(name);
    return control;
}

QFrame* Panel(const char* name)
{
    auto* panel = Named<QFrame>(name);
    panel->setFrameShape(QFrame::StyledPanel);
    return panel;
}

// One frame of the tray icon: an arrow into a tray, the arrow at step frame of four.
QIcon TrayFrame(int frame)
{
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x20, 0x50, 0x90), 3));
    painter.drawLine(4, 24, 4, 29);
    painter.drawLine(4, 29, 28, 29);
    painter.drawLine(28, 29, 28, 24);
    const int top = 2 + 3 * frame;
    painter.setPen(QPen(QColor(0x20, 0x90, 0x40), 4));
    painter.drawLine(16, top, 16, top + 12);
    painter.drawLine(10, top + 7, 16, top + 13);
    painter.drawLine(22, top + 7, 16, top + 13);
    return QIcon(picture);
}

constexpr int TrayFrameCount = 4;

} // namespace

TfrmMain::TfrmMain(PasswordStore& passwords, std::vector<std::string> arguments, QWidget* parent,
                   std::unique_ptr<RemoteSession> session)
    : QWidget(parent), passwords(passwords),
      worker(session ? std::move(session) : std::make_unique<SshSession>()), arguments(std::move(arguments))
{
    setObjectName("frmMain");
    BuildControls();
    timer.setObjectName("timer");
    timer.setInterval(500);
    trans_timer.setObjectName("trans_timer");
    trans_timer.setInterval(500);
    delayStartTimer.setObjectName("delayStartTimer");
    delayStartTimer.setInterval(1000);
    connect(&timer, &QTimer::timeout, this, &TfrmMain::timerTimer);
    connect(&trans_timer, &QTimer::timeout, this, &TfrmMain::trans_timerTimer);

    clocks.localTime = [] { return QTime::currentTime(); };
    clocks.monotonicMs = [] {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
    };
    connect(&delayStartTimer, &QTimer::timeout, this, &TfrmMain::delayStartTimerTimer);
    currentList = listRaw;
    browseStartFolder = Q(GetDocumentsDir());
    txtDestination->setText(browseStartFolder);

    instrumentDialog = new TfrmInstruments(this);
    instrumentDialog->SetCloseHook([this] { InstrumentsClosed(); });

    EnablePanel(true, gbInfo, true, PanelRules::Siphon);
    EnablePanel(false, gbStart, true, PanelRules::Siphon);
    EnablePanel(true, gbOpts, false, PanelRules::Siphon);
    EnablePanel(true, gbDestination, false, PanelRules::Siphon);
    EnablePanel(true, gbDirectories, false, PanelRules::Siphon);
    for (int i = 0; i < pcFiles->count(); ++i)
        pcFiles->setTabVisible(i, false);
    ShowNoValues();

    if (OutsideSftpProgramPresent()) {
        SetStatusText(0, "");
        SetStatusText(1, "");
    } else {
        MessageService::Show("This program requires WinSCP to be installed in its default location in order to be "
                             "operational.  Please install WinSCP in order to continue.",
                             "Error", MsgButtons::Ok, MsgIcon::Error);
        btnBrowseInst->setEnabled(false);
        SetStatusText(0, "Unable to Locate WinSCP");
        EnablePanel(false, gbIP, false, PanelRules::Siphon);
    }
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::BuildControls()
{
    setWindowTitle("KV-4410/KV-4420A File Transfer v.2.1.2");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    auto* top = new QGridLayout;
    top->addWidget(new QLabel("Instrument:"), 0, 0);
    top->addWidget(BuildConnectionPanel(), 1, 0);
    top->addWidget(BuildInfoPanel(), 0, 1, 3, 1);
    btnClose = Named<QPushButton>("btnClose", "Exit");
    btnClose->setVisible(false);
    connect(btnClose, &QPushButton::clicked, this, &TfrmMain::btnCloseClick);
    top->addWidget(btnClose, 2, 0);

    sbStat = Named<QStatusBar>("sbStat");
    sbStat->setSizeGripEnabled(false);
    const int widths[] = {200, 475, 50};
    const char* texts[] = {"Instrument Unavailable", "Transfering file n of x", ""};
    for (int i = 0; i < 3; ++i) {
        statusPanels[i] = new QLabel(texts[i]);
        statusPanels[i]->setObjectName(QStringLiteral("sbStatPanel%1").arg(i));
        statusPanels[i]->setMinimumWidth(widths[i]);
        sbStat->addWidget(statusPanels[i]);
    }
    statusPanels[1]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pbProgress = Named<QProgressBar>("pbProgress");
    pbProgress->setTextVisible(false);
    sbStat->addPermanentWidget(pbProgress);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(new QLabel("Transfer Options:"));
    layout->addWidget(BuildTransferPanel(), 1);
    layout->addWidget(sbStat);
    resize(904, 710);

    BuildTray();
}

QWidget* TfrmMain::BuildConnectionPanel()
{
    gbIP = Panel("gbIP");
    txtIP = Named<QLineEdit>("txtIP");
    txtPort = Named<QLineEdit>("txtPort", "22");
    txtPort->installEventFilter(this);
    auto* passwordLabel = new QLabel("Password:");
    passwordLabel->setVisible(false);
    txtPassword = Named<QLineEdit>("txtPassword");
    txtPassword->setEchoMode(QLineEdit::Password);
    chkSaveLogin = Named<QCheckBox>("chkSaveLogin", "Save login information");
    chkSaveLogin->setChecked(true);
    chkSaveLogin->setVisible(false);
    btnBrowseInst = Named<QPushButton>("btnBrowseInst", "Browse...");
    for (QLineEdit* edit : {txtIP, txtPort, txtPassword})
        ControlEvents::SetOnChange(edit, [this](QObject*) { ConnectionChange(); });
    connect(btnBrowseInst, &QPushButton::clicked, this, &TfrmMain::btnBrowseInstClick);

    auto* grid = new QGridLayout(gbIP);
    grid->addWidget(new QLabel("IP Address"), 0, 0);
    grid->addWidget(txtIP, 0, 1);
    grid->addWidget(btnBrowseInst, 0, 2);
    grid->addWidget(new QLabel("Port:"), 1, 0);
    grid->addWidget(txtPort, 1, 1);
    grid->addWidget(passwordLabel, 2, 0);
    grid->addWidget(txtPassword, 2, 1);
    grid->addWidget(chkSaveLogin, 3, 1);
    return gbIP;
}

QWidget* TfrmMain::BuildInfoPanel()
{
    gbInfo = Panel("gbInfo");
    auto* grid = new QGridLayout(gbInfo);
    lblUSBDriveInformation = Named<QLabel>("lblUSBDriveInformation", "USB Drive Information:");
    grid->addWidget(lblUSBDriveInformation, 0, 0, 1, 2);
    const std::pair<QLabel**, const char*> values[] = {
        {&lblSize, "Size:"},           {&lblFree, "Free:"},        {&lblNew, ".qgx files:"},
        {&lblResults, "Flux results:"}, {&lblSummary, "Daily summaries:"}, {&lblArchive, "Files in archive:"},
        {&lblKobu, "Kobu Files:"},     {&lblImage, "Image Files:"}, {&lblICOS, "ICOS Files:"},
    };
    const char* names[] = {"lblSize", "lblFree", "lblNew", "lblResults", "lblSummary",
                           "lblArchive", "lblKobu", "lblImage", "lblICOS"};
    int row = 1;
    for (const auto& [label, caption] : values) {
        *label = Named<QLabel>(names[row - 1], NoValue);
        grid->addWidget(new QLabel(caption), row, 0);
        grid->addWidget(*label, row, 1);
        ++row;
    }
    btnRetrieveDriveInfo = Named<QPushButton>("btnRetrieveDriveInfo", "Retrieve USB Info");
    btnVerify = Named<QPushButton>("btnVerify", "Verify Connection");
    btnVerify->setVisible(false);
    btnDeleteNew = Named<QPushButton>("btnDeleteNew", "Delete New Files...");
    btnDeleteNew->setVisible(false);
    connect(btnRetrieveDriveInfo, &QPushButton::clicked, this, [this] { btnVerifyClick(); });
    connect(btnVerify, &QPushButton::clicked, this, [this] { btnVerifyClick(); });
    connect(btnDeleteNew, &QPushButton::clicked, this, [this] { btnDeleteNewClick(); });
    grid->addWidget(btnRetrieveDriveInfo, row, 0, 1, 2);
    grid->addWidget(btnVerify, row + 1, 0);
    grid->addWidget(btnDeleteNew, row + 1, 1);
    return gbInfo;
}

QWidget* TfrmMain::BuildTransferPanel()
{
    gbTransfer = Panel("gbTransfer");
    gbOpts = Panel("gbOpts");
    gbStart = Panel("gbStart");

    gbDestination = Panel("gbDestination");
    txtDestination = Named<QLineEdit>("txtDestination");
    txtDestination->setReadOnly(true);
    txtDestination->setFrame(false);
    btnBrowse = Named<QPushButton>("btnBrowse", "...");
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmMain::btnBrowseClick);
    auto* destination = new QHBoxLayout(gbDestination);
    destination->addWidget(new QLabel("Destination:"));
    destination->addWidget(txtDestination, 1);
    destination->addWidget(btnBrowse);

    transfer_now_panel = Panel("transfer_now_panel");
    btn_launch_winscp = Named<QPushButton>("btn_launch_winscp", "Launch WinSCP");
    connect(btn_launch_winscp, &QPushButton::clicked, this, [this] { btn_launch_winscpClick(); });
    auto* now = new QVBoxLayout(transfer_now_panel);
    now->addWidget(new QLabel("Transfer Now:  "));
    now->addWidget(btn_launch_winscp);
    (new QVBoxLayout(gbStart))->addWidget(transfer_now_panel);

    schedule_transfer_panel = Panel("schedule_transfer_panel");
    timePicker = Named<QTimeEdit>("timePicker", QTime(0, 30));
    timePicker->setDisplayFormat("HH:mm");
    btnStart = Named<QPushButton>("btnStart", "Start Timer");
    btnStop = Named<QPushButton>("btnStop", "Stop");
    chkActivateSchedule = Named<QCheckBox>("chkActivateSchedule", "Activate Schedule Transfer on Program Launch");
    connect(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
    ControlEvents::SetOnClick(chkActivateSchedule, [this](QObject*) { chkActivateScheduleClick(); });
    auto* schedule = new QGridLayout(schedule_transfer_panel);
    schedule->addWidget(new QLabel("Schedule Transfer:  "), 0, 0, 1, 3);
    schedule->addWidget(new QLabel("When to transfer:"), 1, 0);
    schedule->addWidget(timePicker, 1, 1);
    schedule->addWidget(btnStart, 1, 2);
    schedule->addWidget(btnStop, 1, 3);
    schedule->addWidget(chkActivateSchedule, 2, 0, 1, 4);

    gbDirectories = Panel("gbDirectories");
    const std::pair<QCheckBox**, const char*> boxes[] = {
        {&chkRaw, "Raw data files(.qgx, .data, .metadata)"},
        {&chkResults, "Flux Results"},
        {&chkSummaries, "Daily Summaries"},
        {&chkArchive, "Archived Files"},
        {&chkKobu, "Kobu Files"},
        {&chkImage, "Image Files"},
        {&chkReplicateDirectoryStructure, "Replicate Remote Directory Structure in local Destination"},
        {&chkICOS, "ICOS"},
    };
    const char* boxNames[] = {"chkRaw",  "chkResults", "chkSummaries", "chkArchive",
                              "chkKobu", "chkImage",   "chkReplicateDirectoryStructure", "chkICOS"};
    auto* directories = new QVBoxLayout(gbDirectories);
    int index = 0;
    for (const auto& [box, caption] : boxes) {
        *box = Named<QCheckBox>(boxNames[index++], caption);
        directories->addWidget(*box);
        if (*box != chkReplicateDirectoryStructure) {
            QCheckBox* control = *box;
            ControlEvents::SetOnClick(control, [this, control](QObject*) { DirectoryClick(control); });
        }
    }
    chkReplicateDirectoryStructure->setChecked(true);
    chkReplicateDirectoryStructure->setVisible(false);

    Panel1 = Panel("Panel1");
    rbLater = Named<QRadioButton>("rbLater", "Transfer files daily at:");
    rbNow = Named<QRadioButton>("rbNow", "Transfer files now");
    auto* modes = new QVBoxLayout(Panel1);
    modes->addWidget(rbLater);
    modes->addWidget(rbNow);
    rbLater->setChecked(true);
    Panel1->setVisible(false);
    for (QRadioButton* mode : {rbLater, rbNow})
        ControlEvents::SetOnClick(mode, [this](QObject*) { start_time_change(); });

    Panel3 = Panel("Panel3");
    rbMove = Named<QRadioButton>("rbMove", "Move files to archive when transfer is complete");
    rbDelete = Named<QRadioButton>("rbDelete", "Delete files from instrument when transfer is complete");
    rbNothing = Named<QRadioButton>("rbNothing", "Do nothing");
    auto* after = new QVBoxLayout(Panel3);
    after->addWidget(new QLabel("After transfer:"));
    after->addWidget(rbMove);
    after->addWidget(rbDelete);
    after->addWidget(rbNothing);
    rbNothing->setChecked(true);
    Panel3->setVisible(false);

    lblScheduleMsg = Named<QLabel>("lblScheduleMsg", "All files, not in the Archive, will be transferred to the destination");
    lblScheduleMsg->setVisible(false);
    listNames = Named<QListWidget>("listNames");
    listNames->setVisible(false);

    auto* options = new QGridLayout(gbOpts);
    options->addWidget(gbDestination, 0, 0, 1, 2);
    options->addWidget(schedule_transfer_panel, 1, 0);
    options->addWidget(gbDirectories, 1, 1);
    options->addWidget(Panel1, 2, 0);
    options->addWidget(Panel3, 2, 1);
    options->addWidget(lblScheduleMsg, 3, 0, 1, 2);
    options->addWidget(listNames, 4, 0);
    options->addWidget(BuildFileLists(), 4, 1);

    auto* transfer = new QHBoxLayout(gbTransfer);
    transfer->addWidget(gbOpts, 1);
    transfer->addWidget(gbStart);
    return gbTransfer;
}

QWidget* TfrmMain::BuildFileLists()
{
    pcFiles = Named<QTabWidget>("pcFiles");
    struct Tab {
        const char* sheet;
        const char* caption;
        const char* list;
        QListWidget** member;
        std::array<const char*, 4> buttons;
    };
    const Tab tabs[] = {
        {"tsRaw", "Raw Data", "listRaw", &listRaw,
         {"btnRawSelAll", "btnRawSelNone", "btnRawRefresh", "btnRawSelectBetween"}},
        {"tsResults", "Flux Results", "listResults", &listResults,
         {"btnResultsSelAll", "btnResultsSelNone", "btnResultsRefresh", "btnResultsSelectBetween"}},
        {"tsSummaries", "Daily Summaries", "listSummaries", &listSummaries,
         {"btnSumSelAll", "btnSumSelNone", "btnSumRefresh", "btnSumSelectBetween"}},
        {"tsArchive", "Archive", "listArchive", &listArchive,
         {"btnArchiveSelAll", "btnArchiveSelNone", "Button3", "btnArchiveSelectBetween"}},
        {"tsKobu", "Kobu", "listKobu", &listKobu,
         {"btnKobuSelAll", "btnKobuSelNone", "btnKobuRefresh", "btnKobuSelectBetween"}},
        {"tsImage", "Image", "listImage", &listImage,
         {"btnImageSelAll", "btnImageSelNone", "btnImageRefresh", "btnImageSelectBetween"}},
    };
    const char* captions[] = {"Select All", "Select None", "Refresh", "Select Between"};
    for (const Tab& tab : tabs) {
        auto* sheet = Named<QWidget>(tab.sheet);
        *tab.member = Named<QListWidget>(tab.list);
        auto* buttons = new QHBoxLayout;
        for (int i = 0; i < 4; ++i) {
            auto* button = Named<QPushButton>(tab.buttons[i], captions[i]);
            buttons->addWidget(button);
            connect(button, &QPushButton::clicked, this, [this, button, i] {
                switch (i) {
                case 0: btnListSelAllClick(button); break;
                case 1: btnListSelNoneClick(button); break;
                case 2: btnListRefreshClick(); break;
                default: btnListSelectBetweenClick(button); break;
                }
            });
        }
        if (*tab.member == listArchive) {
            auto* deleteArchive = Named<QPushButton>("btlDeleteArchive", "Delete Files in Archive");
            connect(deleteArchive, &QPushButton::clicked, this, [this] { btlDeleteArchiveClick(); });
            buttons->addWidget(deleteArchive);
        }
        auto* layout = new QVBoxLayout(sheet);
        layout->addWidget(*tab.member, 1);
        layout->addLayout(buttons);
        pcFiles->addTab(sheet, tab.caption);
    }
    pcFiles->setVisible(false);
    ControlEvents::SetOnChange(pcFiles, [this](QObject*) { pcFilesChange(); });
    return pcFiles;
}

void TfrmMain::BuildTray()
{
    lmdTray = new QSystemTrayIcon(TrayFrame(0), this);
    lmdTray->setObjectName("lmdTray");
    lmdTray->setToolTip(windowTitle());
    connect(lmdTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
            lmdTrayDblClick();
    });
    trayAnimation.setInterval(250);
    connect(&trayAnimation, &QTimer::timeout, this, [this] {
        trayFrame = (trayFrame + 1) % TrayFrameCount;
        lmdTray->setIcon(TrayFrame(trayFrame));
    });
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        lmdTray->show();
        trayAnimation.start();
    }
}

std::string TfrmMain::SettingsDir()
{
    return GetSettingsDir("siphon");
}

std::string TfrmMain::StatusText(int panel) const
{
    return statusPanels.at(panel)->text().toStdString();
}

void TfrmMain::SetStatusText(int panel, const std::string& text)
{
    statusPanels.at(panel)->setText(Q(text));
}

void TfrmMain::ShowNoValues()
{
    for (QLabel* label : {lblSize, lblFree, lblNew, lblResults, lblSummary, lblArchive, lblKobu, lblImage, lblICOS})
        label->setText(NoValue);
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmMain::FormShow()
{
    EnsureSettings(SettingsOwner::Siphon);
    LoadConnectionPanel();
    LoadPanelState(gbDestination, DestinationIni, SettingsDir());
    LoadPanelState(gbDirectories, TransferIni, SettingsDir());
    LoadPanelState(schedule_transfer_panel, TransferIni, SettingsDir());
    if (txtDestination->text().isEmpty())
        txtDestination->setText(QDir::homePath() + QStringLiteral("/My_Data"));
    if (arguments.size() >= 1)
        txtIP->setText(Q(arguments[0]));
    if (arguments.size() >= 2)
        txtPort->setText(Q(arguments[1]));
    if (!keyringAvailable)
        SetStatusText(1, "Password not saved: no keyring available");
    if (chkActivateSchedule->isChecked())
        btnStartClick();
}

void TfrmMain::LoadConnectionPanel()
{
    const std::string file = SettingsDir() + ViewIni;
    const std::string typed = txtPassword->text().toStdString();
    std::string legacy;
    {
        IniFile ini(file);
        legacy = ini.ReadString(gbIP->objectName().toStdString(), PasswordKey, std::string());
        if (!legacy.empty()) {
            passwords.Write(PasswordKey, legacy);
            ini.WriteString(gbIP->objectName().toStdString(), PasswordKey, std::string());
        }
    }
    LoadPanelState(gbIP, ViewIni, SettingsDir());
    const std::optional<std::string> stored = passwords.Read(PasswordKey);
    keyringAvailable = stored.has_value();
    if (stored)
        txtPassword->setText(Q(*stored));
    else
        txtPassword->setText(Q(legacy.empty() ? typed : legacy));
}

void TfrmMain::SaveConnectionPanel()
{
    const QString password = txtPassword->text();
    {
        ControlEvents::Quiet quiet(txtPassword);
        txtPassword->clear();
        SavePanelState(gbIP, ViewIni, SettingsDir());
        txtPassword->setText(password);
    }
    keyringAvailable = passwords.Write(PasswordKey, password.toStdString());
    if (!keyringAvailable)
        SetStatusText(1, "Password not saved: no keyring available");
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    if (!OutsideSftpProgramPresent()) {
        event->accept();
        QCoreApplication::quit();
        return;
    }
    const MsgAnswer answer = MessageService::Show(
        "Do you want to exit the application?  If you answer Yes, this application will end. If you answer No, "
        "the application will run in the system tray.",
        "Warning", MsgButtons::YesNo, MsgIcon::Warning);
    if (answer == MsgAnswer::Yes) {
        event->accept();
        QCoreApplication::quit();
        return;
    }
    event->ignore();
    showMinimized();
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();
}

void TfrmMain::lmdTrayDblClick()
{
    showNormal();
    activateWindow();
}

void TfrmMain::btnCloseClick()
{
    close();
}

void TfrmMain::ConnectionChange()
{
    EnablePanel(false, gbStart, false, PanelRules::Siphon);
    ShowNoValues();
    if (!OutsideSftpProgramPresent())
        SetStatusText(0, "Unable to Locate WinSCP");
    SetStatusText(1, "");
}

bool TfrmMain::txtPortKeyPress(const QKeyEvent& key)
{
    const QString text = key.text();
    if (text.size() != 1 || !text[0].isPrint())
        return false;
    return text[0] < QLatin1Char('0') || text[0] > QLatin1Char('9');
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtPort && event->type() == QEvent::KeyPress && txtPortKeyPress(*static_cast<QKeyEvent*>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

void TfrmMain::btnBrowseClick()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QString(), browseStartFolder);
    if (folder.isEmpty())
        return;
    txtDestination->setText(folder);
    SavePanelState(gbDestination, DestinationIni, SettingsDir());
}

void TfrmMain::btnBrowseInstClick()
{
    instrumentDialog->show();
}

void TfrmMain::InstrumentsClosed()
{
    if (!instrumentDialog->Cancelled())
        txtIP->setText(Q(instrumentDialog->ChosenAddress()));
}

bool TfrmMain::HostCheck() const
{
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    hints.ai_family = hostText.find('.') == std::string::npos ? AF_INET6 : AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    const std::string port = txtPort->text().toStdString();
    addrinfo* result = nullptr;
    if (getaddrinfo(hostText.c_str(), port.empty() ? nullptr : port.c_str(), &hints, &result) != 0)
        return false;
    freeaddrinfo(result);
    return true;
}

void TfrmMain::BeginBusy(bool retrieving)
{
    EnablePanel(false, gbIP, true, PanelRules::Siphon);
    EnablePanel(false, gbOpts, false, PanelRules::Siphon);
    EnablePanel(false, gbInfo, true, PanelRules::Siphon);
    btnStart->setEnabled(false);
    stopRequested = false;
    if (retrieving) {
        lblUSBDriveInformation->setText("USB Drive Information:  *** Retrieving Disk Information ***");
        SetStatusText(1, "Retrieving Disk Information...");
        setCursor(Qt::WaitCursor);
    } else {
        unsetCursor();
    }
}

void TfrmMain::ResetUi(bool usbError)
{
    SetStatusText(1, "");
    pbProgress->setValue(0);
    if (usbError) {
        SetStatusText(0, "Connection Verified (USB Error)");
        return;
    }
    // Whatever ended, the window is usable again; only the interactive
    // session waits for a verified connection.
    lblUSBDriveInformation->setText("USB Drive Information:");
    EnablePanel(true, gbInfo, true, PanelRules::Siphon);
    EnablePanel(true, gbOpts, false, PanelRules::Siphon);
    EnablePanel(true, gbDestination, false, PanelRules::Siphon);
    EnablePanel(true, gbDirectories, false, PanelRules::Siphon);
    btnBrowse->setEnabled(true);
    if (connectionVerified) {
        SetStatusText(0, "Connection Verified");
        EnablePanel(true, gbStart, true, PanelRules::Siphon);
    } else if (!OutsideSftpProgramPresent()) {
        SetStatusText(0, "Unable to Locate WinSCP");
    }
    if (rbNow->isChecked())
        rbNothing->setEnabled(true);
    else
        pcFiles->setVisible(false);
    timePicker->setEnabled(true);
    chkArchive->setChecked(false);
    rbNothing->setEnabled(false);
    rbMove->setChecked(true);
    EnablePanel(true, gbIP, true, PanelRules::Siphon);
    btnStart->setEnabled(true);
    btnStop->setEnabled(false);
    unsetCursor();
}

RemoteSession::Login TfrmMain::LoginOfFields()
{
    if (txtPort->text().isEmpty())
        txtPort->setText("22");
    return {hostText, txtPort->text().toInt(), "orvan", txtPassword->text().toStdString(), KnownHostsFile(), {}};
}

void TfrmMain::ConnectAndRun()
{
    BeginBusy(true);
    Connect(LoginOfFields());
}

void TfrmMain::Connect(const RemoteSession::Login& login)
{
    struct Outcome {
        RemoteSession::ConnectResult result = RemoteSession::ConnectResult::Failed;
        std::string fingerprint;
    };
    auto outcome = std::make_shared<Outcome>();
    worker.Post(
        [login, outcome](RemoteSession& session) {
            outcome->result = session.Connect(login);
            outcome->fingerprint = session.Fingerprint();
        },
        [this, login, outcome](const std::string&) { Connected(login, outcome->result, outcome->fingerprint); });
}

void TfrmMain::Connected(RemoteSession::Login login, RemoteSession::ConnectResult result, const std::string& fingerprint)
{
    lastConnectResult = result;
    const bool userStarted = pendingOperation != Operation::Synchronise;
    if (result == RemoteSession::ConnectResult::HostKeyUnknown && userStarted && login.trustedFingerprint.empty()
        && AskToTrust(fingerprint)) {
        login.trustedFingerprint = fingerprint;
        Connect(login);
        return;
    }
    if (checkingHostKey) {
        checkingHostKey = false;
        HostKeyChecked();
        return;
    }
    if (result != RemoteSession::ConnectResult::Connected) {
        ConnectFailed();
        return;
    }
    const std::string source = login.host + " " + std::to_string(login.port);
    if (source != listingSource) {
        listing = {};
        listingSource = source;
    }
    hostFingerprint = fingerprint;
    SetStatusText(0, "Connected to: " + txtIP->text().toStdString() + " (Active)");
    connectionVerified = true;
    if (pendingOperation == Operation::DriveInformation) {
        EnsureSettings(SettingsOwner::Siphon);
        SaveConnectionPanel();
    }
    timer.setSingleShot(true);
    timer.start();
}

void TfrmMain::ConnectFailed()
{
    if (pendingOperation == Operation::Synchronise) {
        if (lastConnectResult != RemoteSession::ConnectResult::Failed)
            SetStatusText(0, "Host key not trusted");
        FinishTransfer(true);
        return;
    }
    if (pendingOperation == Operation::DriveInformation)
        connectionVerified = false;
    ResetUi(false);
    ReportConnectFailure();
}

void TfrmMain::Disconnect()
{
    worker.Post([](RemoteSession& session) { session.Disconnect(); }, [](const std::string&) {});
}

void TfrmMain::AbandonOperation(const std::string& message)
{
    timer.stop();
    Disconnect();
    MessageService::Show(message, "Error", MsgButtons::Ok, MsgIcon::Error);
    ResetUi(false);
}

void TfrmMain::timerTimer()
{
    timer.stop();
    StepRequest request;
    request.operation = pendingOperation;
    request.listing = listing;
    if (pendingOperation == Operation::DeleteRaw || pendingOperation == Operation::DeleteArchive) {
        if (pendingOperation == Operation::DeleteRaw)
            SetStatusText(1, "Deleting Files...");
        listFilled[pendingOperation == Operation::DeleteRaw ? 0 : 3] = false;
    }
    if (pendingOperation == Operation::DriveInformation)
        lblUSBDriveInformation->setText("USB Drive Information:  *** RETRIEVING DRIVE INFORMATION ***");
    const std::optional<FileType> type = ListToFill();
    fillingList = -1;
    if (type && pendingOperation != Operation::DriveInformation) {
        fillingList = type->filled;
        request.fillList = true;
        request.listFolder = type->folder;
        request.listByMonth = type->list == listRaw || type->list == listResults;
        SetStatusText(1, type->status);
    }
    auto result = std::make_shared<StepResult>();
    worker.Post([request, result](RemoteSession& session) { *result = RunStep(session, request); },
                [this, request, result](const std::string& error) { StepDone(request, *result, error); });
}

void TfrmMain::StepDone(const StepRequest& request, const StepResult& result, const std::string& error)
{
    if (!error.empty()) {
        if (request.operation == Operation::Synchronise) {
            Disconnect();
            SetStatusText(0, error);
            FinishTransfer(true);
        } else {
            AbandonOperation(error);
        }
        return;
    }
    listing = result.listing;
    if (!result.mounted) {
        if (request.operation == Operation::Synchronise) {
            ResetUi(true);
            FinishTransfer(true);
            return;
        }
        MessageService::Show("USB drive not present.  Make sure a USB drive is inserted into the system and that "
                             "the USB Logging LED is on or blinking.",
                             "Error", MsgButtons::Ok, MsgIcon::Error);
        ResetUi(false);
        return;
    }
    if (request.operation == Operation::Synchronise) {
        RunScripts();
        return;
    }
    if (request.operation == Operation::None)
        return;
    if (!result.commandErrors.empty())
        MessageService::Show(result.commandErrors, "Error", MsgButtons::Ok, MsgIcon::Error);
    if (result.driveRead)
        ShowDriveInfo(result.drive);
    if (result.listFilled)
        FillList(result.entries);
    ResetUi(false);
}

void TfrmMain::ShowDriveInfo(const DriveInfo& drive)
{
    QLabel* labels[] = {lblNew, lblResults, lblSummary, lblArchive, lblKobu, lblImage, lblICOS};
    for (int folder = 0; folder < DriveInfo::FolderCount; ++folder)
        labels[folder]->setNum(drive.counts[folder]);
    if (drive.counted) {
        chkReplicateDirectoryStructure->setChecked(false);
        chkReplicateDirectoryStructure->setEnabled(false);
    }
    lblSize->setText(drive.found ? Q(FormatByteCount(static_cast<float>(drive.totalBlocks * 1024.0), "")) : NoValue);
    lblFree->setText(drive.found ? Q(FormatByteCount(static_cast<float>(drive.availableBlocks * 1024.0), ""))
                                 : NoValue);
    lblUSBDriveInformation->setText("USB Drive Information:");
    if (!drive.found)
        MessageService::Show("Could not get USB drive information.  Make sure a USB drive is inserted into the system "
                             "and that the USB Logging LED is on or blinking.",
                             "Error", MsgButtons::Ok, MsgIcon::Error);
}

void TfrmMain::btnVerifyClick()
{
    if (txtIP->text().isEmpty() || txtPassword->text().isEmpty()) {
        MessageService::Show("Please enter an IP address, port number and a password", "Error", MsgButtons::Ok,
                             MsgIcon::Error);
        return;
    }
    hostText = txtIP->text().toStdString();
    if (!HostCheck()) {
        MessageService::Show("Can not connect to hostname", "Error", MsgButtons::Ok, MsgIcon::Error);
        return;
    }
    pendingOperation = Operation::DriveInformation;
    ConnectAndRun();
}

void TfrmMain::ReportConnectFailure()
{
    switch (lastConnectResult) {
    case RemoteSession::ConnectResult::HostKeyUnknown:
        break;
    case RemoteSession::ConnectResult::HostKeyChanged:
        MessageService::Show("The host key of " + hostText + " has changed; connection refused.  If the instrument "
                             "was replaced, remove its entry from " + KnownHostsFile() + ".",
                             "Error", MsgButtons::Ok, MsgIcon::Error);
        break;
    default:
        MessageService::Show("Could not connect to instrument. Verify that the IP Address, port number and password "
                             "are correct.",
                             "Connection Error", MsgButtons::Ok, MsgIcon::Error);
    }
}

void TfrmMain::chkActivateScheduleClick()
{
    SaveConnectionPanel();
    SavePanelState(schedule_transfer_panel, TransferIni, SettingsDir());
    SavePanelState(gbDirectories, TransferIni, SettingsDir());
}

void TfrmMain::FinishTransfer(bool success, const std::string& failure)
{
    struct Outcome {
        Listing listing;
        bool driveRead = false;
        DriveInfo drive;
    };
    auto outcome = std::make_shared<Outcome>();
    outcome->listing = listing;
    worker.Post(
        [outcome](RemoteSession& session) {
            if (!session.IsConnected())
                return;
            if (!outcome->listing.available) {
                outcome->drive = RetrieveDriveInfo(session, outcome->listing);
                outcome->driveRead = true;
            }
            session.Disconnect();
        },
        [this, success, failure, outcome](const std::string& error) {
            listing = outcome->listing;
            if (!error.empty()) {
                Disconnect();
                MessageService::Show(error, "Error", MsgButtons::Ok, MsgIcon::Error);
            } else if (outcome->driveRead) {
                ShowDriveInfo(outcome->drive);
                for (const FileType& type : FileTypes()) {
                    if (type.box->isChecked())
                        listFilled[type.filled] = false;
                }
            }
            TransferFinished(success, failure);
        });
}

void TfrmMain::TransferFinished(bool success, const std::string& failure)
{
    if (success) {
        if (rbNow->isChecked()) {
            MessageService::Show("Files transferred successfully.", "OK", MsgButtons::Ok, MsgIcon::Information);
            ResetUi(false);
            ListRefresh();
        } else {
            ArmSchedule();
        }
    } else {
        MessageService::Show("Error in last transfer, " + failure + "  Operation canceled.", "Error", MsgButtons::Ok,
                             MsgIcon::Error);
        ResetUi(false);
        listNames->clear();
    }
    pbProgress->setValue(0);
}

std::vector<TfrmMain::FileType> TfrmMain::FileTypes() const
{
    return {
        {listRaw->parentWidget(), listRaw, chkRaw, 0, DataFolder + "/raw", "Updating raw data file list..."},
        {listResults->parentWidget(), listResults, chkResults, 2, DataFolder + "/results",
         "Updating flux results file list..."},
        {listSummaries->parentWidget(), listSummaries, chkSummaries, 1, DataFolder + "/summaries",
         "Updating summary data file list..."},
        {listKobu->parentWidget(), listKobu, chkKobu, 4, DataFolder + "/kobu", "Updating Kobu data file list..."},
        {listImage->parentWidget(), listImage, chkImage, 5, DataFolder + "/image", "Updating Image file list..."},
        {listArchive->parentWidget(), listArchive, chkArchive, 3, DataFolder + "/archive",
         "Updating archive data file list..."},
    };
}

std::optional<TfrmMain::FileType> TfrmMain::ListToFill() const
{
    if (listing.available)
        return std::nullopt;
    const std::vector<FileType> types = FileTypes();
    // The order the lists are tried in: summaries, results, archive, raw, Kobu, image.
    for (int index : {2, 1, 5, 0, 3, 4}) {
        if (pcFiles->currentWidget() == types[index].sheet && !listFilled[types[index].filled])
            return types[index];
    }
    return std::nullopt;
}

void TfrmMain::FillList(const std::vector<std::string>& entries)
{
    for (const FileType& type : FileTypes()) {
        if (type.filled != fillingList)
            continue;
        currentList = type.list;
        currentList->clear();
        pbProgress->setMaximum(std::max<int>(1, static_cast<int>(entries.size())));
        for (const std::string& entry : entries) {
            auto* item = new QListWidgetItem(Q(entry), currentList);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        }
        entriesListed = static_cast<int>(entries.size());
        pbProgress->setValue(entriesListed);
        listFilled[type.filled] = true;
    }
}

void TfrmMain::ListRefresh()
{
    pendingOperation = Operation::RefreshList;
    ConnectAndRun();
}

void TfrmMain::btnListRefreshClick()
{
    for (const FileType& type : FileTypes()) {
        if (pcFiles->currentWidget() == type.sheet)
            listFilled[type.filled] = false;
    }
    ListRefresh();
}

void TfrmMain::pcFilesChange()
{
    const std::optional<FileType> type = ListToFill();
    if (type)
        ListRefresh();
}

QListWidget* TfrmMain::ListOfButton(const QObject* button) const
{
    const QString name = button ? button->objectName() : QString();
    const std::pair<const char*, QListWidget*> prefixes[] = {
        {"btnResults", listResults}, {"btnSum", listSummaries}, {"btnArchive", listArchive},
        {"btnKobu", listKobu},       {"btnImage", listImage},
    };
    for (const auto& [prefix, list] : prefixes) {
        if (name.startsWith(QLatin1String(prefix)))
            return list;
    }
    return listRaw;
}

void TfrmMain::btnListSelAllClick(QObject* button)
{
    QListWidget* list = ListOfButton(button);
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(Qt::Checked);
}

void TfrmMain::btnListSelNoneClick(QObject* button)
{
    QListWidget* list = ListOfButton(button);
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(Qt::Unchecked);
}

void TfrmMain::btnListSelectBetweenClick(QObject* button)
{
    QListWidget* list = ListOfButton(button);
    std::vector<int> checked;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            checked.push_back(i);
    }
    if (checked.size() != 2)
        return;
    for (int i = checked[0]; i <= checked[1]; ++i)
        list->item(i)->setCheckState(Qt::Checked);
}

void TfrmMain::DirectoryClick(QCheckBox* box)
{
    if (box == chkRaw || box == chkResults || box == chkSummaries || box == chkArchive)
        CountCheckedTypes();
    if (box != chkKobu && box != chkImage)
        return;
    QListWidget* list = box == chkKobu ? listKobu : listImage;
    QWidget* sheet = list->parentWidget();
    pcFiles->setTabVisible(pcFiles->indexOf(sheet), box->isChecked());
    if (!box->isChecked() || !rbNow->isChecked())
        return;
    pcFiles->setCurrentWidget(sheet);
    list->clear();
    if (!listing.available) {
        listFilled[box == chkKobu ? 4 : 5] = false;
        ListRefresh();
    }
}

void TfrmMain::start_time_change()
{
    for (QCheckBox* box : {chkRaw, chkSummaries, chkResults, chkArchive})
        box->setChecked(false);
    const bool now = rbNow->isChecked();
    timePicker->setEnabled(!now);
    EnablePanel(!now, gbDestination, false, PanelRules::Siphon);
    EnablePanel(!now, gbDirectories, false, PanelRules::Siphon);
    btnBrowse->setEnabled(!now);
    if (now) {
        rbNothing->setEnabled(true);
        btnStart->setText("Start WinSCP");
    } else {
        chkArchive->setEnabled(false);
        chkArchive->setChecked(false);
        rbNothing->setEnabled(false);
        rbMove->setChecked(true);
        pcFiles->setVisible(false);
        btnStart->setText("Start Timer");
    }
}

void TfrmMain::trans_timerTimer()
{
    trans_timer.stop();
    StartFileTransfer();
}

void TfrmMain::StartFileTransfer()
{
    filesToTransfer = 0;
    listNames->clear();
    for (const FileType& type : FileTypes()) {
        if (!type.box->isChecked() || (type.list == listArchive && !rbNow->isChecked()))
            continue;
        for (int i = 0; i < type.list->count(); ++i)
            filesToTransfer += type.list->item(i)->checkState() == Qt::Checked ? 1 : 0;
    }
    pbProgress->setMaximum(filesToTransfer);
    filesTransferred = 0;
    TransferNextFile();
}

std::string TfrmMain::TakeNextFile()
{
    for (const FileType& type : FileTypes()) {
        if (!type.box->isChecked() || (type.list == listArchive && !rbNow->isChecked()))
            continue;
        for (int i = 0; i < type.list->count(); ++i) {
            QListWidgetItem* item = type.list->item(i);
            if (item->checkState() == Qt::Checked) {
                item->setCheckState(Qt::Unchecked);
                return item->text().toStdString();
            }
        }
    }
    return {};
}

void TfrmMain::AfterDownload(const std::string& remote)
{
    const std::string name = remote.substr(remote.rfind('/') + 1);
    const bool move = rbMove->isChecked() && remote.find("archive") == std::string::npos;
    const bool remove = !move && rbDelete->isChecked();
    worker.Post(
        [remote, name, move, remove](RemoteSession& session) {
            if (move)
                session.Rename(remote, DataFolder + "/archive/" + name);
            else if (remove)
                session.Unlink(remote);
        },
        [this, remote](const std::string& error) {
            if (!error.empty())
                MessageService::Show("Error while transfering " + remote + ": " + error, "Error", MsgButtons::Ok,
                                     MsgIcon::Error);
            TransferNextFile();
        });
}

void TfrmMain::TransferNextFile()
{
    if (filesTransferred >= filesToTransfer) {
        FinishTransfer(true);
        return;
    }
    ++filesTransferred;
    pbProgress->setValue(filesTransferred);
    SetStatusText(1, "Transfering file " + std::to_string(filesTransferred) + " of " + std::to_string(filesToTransfer));
    currentRemoteFile = TakeNextFile();
    const std::size_t slash = currentRemoteFile.rfind('/');
    const std::string name = currentRemoteFile.substr(slash + 1);
    std::string folder = txtDestination->text().toStdString();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    const std::string below = DataFolder + "/";
    if (chkReplicateDirectoryStructure->isChecked() && currentRemoteFile.rfind(below, 0) == 0)
        folder += currentRemoteFile.substr(below.size(), slash + 1 - below.size());
    if (currentRemoteFile.empty()) {
        FinishTransfer(false, "the next file is no longer selected.");
        return;
    }
    if (name.empty() || name == "." || name == ".." || folder.find("/../") != std::string::npos) {
        FinishTransfer(false, "the remote path " + currentRemoteFile + " is refused: it leaves its folder.");
        return;
    }
    if (!QFileInfo(Q(folder)).isDir()) {
        FinishTransfer(false, "the destination directory does not exist.");
        return;
    }
    const std::string remote = currentRemoteFile;
    const std::string local = FreeLocalName(folder, name);
    const bool restart = filesTransferred % 500 == 0;
    worker.Post(
        [remote, local, restart](RemoteSession& session) {
            if (restart)
                session.RestartSftp();
            session.Download(remote, local);
        },
        [this, remote, local](const std::string& error) {
            if (error.empty()) {
                if (stopRequested)
                    listNames->clear();
                AfterDownload(remote);
                return;
            }
            // The name was free: what is there now is this download's part, retried whole next time.
            QFile::remove(Q(local));
            MessageService::Show("Error while transfering " + remote + ": " + error, "Error", MsgButtons::Ok,
                                 MsgIcon::Error);
            Disconnect();
            ResetUi(false);
        });
}

void TfrmMain::StartDelete(const std::string& question, const std::string& status, Operation operation)
{
    if (MessageService::Show(question, "Warning", MsgButtons::YesNo, MsgIcon::Warning) != MsgAnswer::Yes)
        return;
    SetStatusText(1, status);
    pendingOperation = operation;
    ConnectAndRun();
}

void TfrmMain::btnDeleteNewClick()
{
    StartDelete("This will delete the raw files on the USB drive that have not been transferred.  Are you sure you "
                "want to continue?",
                "Deleting raw data files...", Operation::DeleteRaw);
}

void TfrmMain::btlDeleteArchiveClick()
{
    StartDelete("Are you sure you want to delete all of the files in the Archive?.", "Deleting archive files...",
                Operation::DeleteArchive);
}

std::string TfrmMain::UrlHost() const
{
    std::string host = hostText;
    if (host.find(':') != std::string::npos) {
        const std::size_t zone = host.find('%');
        if (zone != std::string::npos)
            host.replace(zone, 1, "%25");
        host = "[" + host + "]";
    }
    return host;
}

void TfrmMain::btn_launch_winscpClick()
{
    EnsureSettings(SettingsOwner::Siphon);
    SaveConnectionPanel();
    hostText = txtIP->text().toStdString();
    if (!HostCheck()) {
        MessageService::Show("Can not connect to hostname", "Error", MsgButtons::Ok, MsgIcon::Error);
        return;
    }
    const std::optional<InteractiveSession> sftp
        = InteractiveSession::Find(hostText, txtPort->text().isEmpty() ? 22 : txtPort->text().toInt(), KnownHostsFile());
    if (!sftp || !sftp->Start(txtDestination->text().toStdString()))
        MessageService::Show("Could not start an interactive SFTP session: it needs the sftp client and a terminal "
                             "emulator on the PATH, and the destination folder " + txtDestination->text().toStdString()
                                 + ".",
                             "Error", MsgButtons::Ok, MsgIcon::Error);
}

void TfrmMain::CountCheckedTypes()
{
    checkedTypeCount = 0;
    for (QCheckBox* box : {chkRaw, chkResults, chkSummaries, chkKobu, chkImage, chkArchive})
        checkedTypeCount += box->isChecked() ? 1 : 0;
}

void TfrmMain::btnStartClick()
{
    EnsureSettings(SettingsOwner::Siphon);
    SaveConnectionPanel();
    SavePanelState(schedule_transfer_panel, TransferIni, SettingsDir());
    SavePanelState(gbDirectories, TransferIni, SettingsDir());
    const bool filledIn = !txtIP->text().isEmpty() && !txtPassword->text().isEmpty();
    if (filledIn) {
        hostText = txtIP->text().toStdString();
        if (!HostCheck()) {
            MessageService::Show("Can not connect to hostname", "Error", MsgButtons::Ok, MsgIcon::Error);
            return;
        }
    }
    const RemoteSession::Login login = LoginOfFields();
    if (!filledIn || SshSession::IsKnownHost(login.host, login.port, login.knownHostsFile)) {
        StartSchedule();
        return;
    }
    // An unknown key is asked for now, so the scheduled start never meets one.
    checkingHostKey = true;
    pendingOperation = Operation::None;
    delayStartTimer.stop();
    BeginBusy(false);
    Connect(login);
}

void TfrmMain::HostKeyChecked()
{
    Disconnect();
    if (lastConnectResult == RemoteSession::ConnectResult::HostKeyUnknown
        || lastConnectResult == RemoteSession::ConnectResult::HostKeyChanged) {
        ResetUi(false);
        ReportConnectFailure();
        return;
    }
    StartSchedule();
}

void TfrmMain::StartSchedule()
{
    connectionVerified = true;
    const QCheckBox* boxes[] = {chkRaw, chkResults, chkSummaries, chkArchive, chkKobu, chkImage, chkICOS};
    if (std::none_of(std::begin(boxes), std::end(boxes), [](const QCheckBox* box) { return box->isChecked(); })) {
        MessageService::Show("You must select at least one type of file to transfer.", "Error", MsgButtons::Ok,
                             MsgIcon::Error);
        ResetUi(false);
        return;
    }
    pendingOperation = Operation::Synchronise;
    ArmSchedule();
}

bool TfrmMain::AskToTrust(const std::string& fingerprint) const
{
    return MessageService::Show("Unknown host key for " + hostText + ", fingerprint " + fingerprint + ".  Trust it?",
                                "Confirm", MsgButtons::YesNo, MsgIcon::Question)
        == MsgAnswer::Yes;
}

void TfrmMain::ArmSchedule()
{
    BeginBusy(false);
    lblUSBDriveInformation->setText("USB Drive Information:");
    SecondsUntilStart();
    previousSeconds = -1;
    delayStartTimer.start();
    btnStop->setEnabled(true);
    EnablePanel(true, gbOpts, false, PanelRules::Siphon);
}

unsigned int TfrmMain::SecondsUntilStart()
{
    const QTime start = timePicker->time();
    const QTime now = clocks.localTime();
    const int startSeconds = start.hour() * 3600 + start.minute() * 60;
    const int nowSeconds = now.hour() * 3600 + now.minute() * 60 + now.second();
    secondsToStart = static_cast<unsigned int>(((startSeconds - nowSeconds) % 86400 + 86400) % 86400);
    return secondsToStart;
}

void TfrmMain::delayStartTimerTimer()
{
    CheckScriptResults();
    const unsigned int seconds = SecondsUntilStart();
    const long long nowMs = clocks.monotonicMs();
    // A start between two ticks: the previous tick was due in no more than the time since.
    const bool passed = previousSeconds > 0 && previousSeconds * 1000 <= nowMs - previousTickMs;
    previousSeconds = seconds;
    previousTickMs = nowMs;
    SetStatusText(1, "Transfer will start in: "
                         + QTime(0, 0).addSecs(static_cast<int>(seconds)).toString("HH:mm:ss").toStdString());
    if (seconds != 0 && !passed)
        return;
    SetStatusText(1, "Preparing to transfer files");
    delayStartTimer.stop();
    pendingOperation = Operation::Synchronise;
    ConnectAndRun();
}

bool TfrmMain::StartRunner(const std::string& script)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    const std::string line = txtPassword->text().toStdString() + "\n";
    const bool written = ::write(fds[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fds[1]);
    QProcess runner;
    runner.setProgram(Q(OutsideSftpProgram()));
    runner.setArguments({Q("/script=" + script)});
    runner.setStandardInputFile(QStringLiteral("/dev/fd/%1").arg(fds[0]));
    const bool started = written && runner.startDetached();
    ::close(fds[0]);
    return started;
}

void TfrmMain::RunScripts()
{
    struct SyncType {
        QCheckBox* box;
        const char* name;
        const char* folder;
    };
    const SyncType types[] = {
        {chkRaw, "Raw", "raw"},         {chkResults, "Results", "results"}, {chkSummaries, "Summaries", "summaries"},
        {chkKobu, "Kobu", "kobu"},      {chkImage, "Image", "image"},       {chkArchive, "Archive", "archive"},
        {chkICOS, "ICOS", "icos"},
    };
    pbProgress->setMaximum(checkedTypeCount);
    pbProgress->setValue(0);
    pendingResults.clear();
    failedTypes.clear();
    int started = 0;
    const std::string destination = txtDestination->text().toStdString();
    for (const SyncType& type : types) {
        if (!type.box->isChecked())
            continue;
        ++started;
        SetStatusText(1, std::string("Synchronizing ") + type.name + " Subdirectory");
        const std::string local = destination + "/" + type.folder;
        const std::string script = SettingsDir() + type.folder + "_directory.txt";
        const std::string result = SettingsDir() + type.folder + "_directory.result";
        QFile::remove(Q(result));
        const std::string open = "open -hostkey=" + hostFingerprint + " sftp://orvan@" + UrlHost() + ":"
                               + txtPort->text().toStdString();
        const std::string text = "option batch on\r\noption confirm off\r\n" + open + "\r\nsynchronize local " + local
                               + " " + DataFolder + "/" + type.folder + "/\r\nexit\r\n";
        bool ok = destination.find_first_of(std::string("\r\n\0", 3)) == std::string::npos
               && QDir().mkpath(Q(local));
        if (ok) {
            QFile file(Q(script));
            ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate)
              && file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
        }
        if (ok && StartRunner(script)) {
            pendingResults.emplace_back(result, type.name);
        } else {
            failedTypes.push_back(type.name);
            qCWarning(SyncLog) << "could not start the synchronisation of" << type.name;
        }
        pbProgress->setValue(started);
    }
    if (!failedTypes.empty())
        CheckScriptResults();
    trans_timer.start();
}

void TfrmMain::CheckScriptResults()
{
    for (auto result = pendingResults.begin(); result != pendingResults.end();) {
        QFile file(Q(result->first));
        if (!file.open(QIODevice::ReadOnly)) {
            ++result;
            continue;
        }
        const QByteArray text = file.readAll().trimmed();
        if (text.startsWith("failed")) {
            failedTypes.push_back(result->second);
            qCWarning(SyncLog) << result->second.c_str() << "synchronisation:" << text;
        }
        result = pendingResults.erase(result);
    }
    if (failedTypes.empty())
        return;
    std::string names;
    for (const std::string& name : failedTypes)
        names += (names.empty() ? "" : ", ") + name;
    SetStatusText(0, "Last transfer failed: " + names);
}

void TfrmMain::btnStopClick()
{
    SaveConnectionPanel();
    SavePanelState(schedule_transfer_panel, TransferIni, SettingsDir());
    SavePanelState(gbDirectories, TransferIni, SettingsDir());
    if (rbLater->isChecked() && secondsToStart > 0 && delayStartTimer.isActive()) {
        delayStartTimer.stop();
        ResetUi(false);
    } else {
        stopRequested = true;
    }
}

} // namespace siphon
