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
#include "TfrmInstruments.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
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
#include <QUrl>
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

const std::string DataFolder = "/home/orvan/data";

// Blanks and control characters off both ends.
std::string Trimmed(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return text.substr(begin, end - begin);
}

// The lines of a command's output as the instrument's readers take them:
// LF-ended, at most 999 characters; reading stops at a longer one.
std::vector<std::string> OutputLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > 999)
            break;
        lines.push_back(line);
    }
    return lines;
}

// The size and free space of a "df" line: a file system then three whole
// numbers of 1 KiB blocks; false when they do not read.
bool ReadDriveLine(const std::string& line, long long& total, long long& available)
{
    std::istringstream in(line);
    in.imbue(std::locale::classic());
    std::string fileSystem;
    std::string fields[3];
    if (!(in >> fileSystem >> fields[0] >> fields[1] >> fields[2]))
        return false;
    long long values[3];
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        values[i] = std::strtoll(fields[i].c_str(), &end, 10);
        if (fields[i].empty() || *end != '\0')
            return false;
    }
    total = values[0];
    available = values[2];
    return true;
}

} // namespace

TfrmMain::TfrmMain(PasswordStore& passwords, std::vector<std::string> arguments, QWidget* parent)
    : QWidget(parent), passwords(passwords), arguments(std::move(arguments))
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
    QCoreApplication::processEvents();
    QThread::msleep(50);
}

void TfrmMain::ResetUi(bool usbError)
{
    SetStatusText(1, "");
    pbProgress->setValue(0);
    if (usbError) {
        SetStatusText(0, "Connection Verified (USB Error)");
        return;
    }
    if (connectionVerified) {
        SetStatusText(0, "Connection Verified");
        lblUSBDriveInformation->setText("USB Drive Information:");
        EnablePanel(true, gbInfo, true, PanelRules::Siphon);
        EnablePanel(true, gbOpts, false, PanelRules::Siphon);
        EnablePanel(true, gbDestination, false, PanelRules::Siphon);
        EnablePanel(true, gbDirectories, false, PanelRules::Siphon);
        btnBrowse->setEnabled(true);
        EnablePanel(true, gbStart, true, PanelRules::Siphon);
    } else if (!OutsideSftpProgramPresent()) {
        SetStatusText(0, "Unable to Locate WinSCP");
    }
    if (rbNow->isChecked()) {
        rbNothing->setEnabled(true);
    } else {
        timePicker->setEnabled(true);
        chkArchive->setChecked(false);
        rbNothing->setEnabled(false);
        rbMove->setChecked(true);
        pcFiles->setVisible(false);
    }
    timePicker->setEnabled(true);
    chkArchive->setChecked(false);
    rbNothing->setEnabled(false);
    rbMove->setChecked(true);
    EnablePanel(true, gbIP, true, PanelRules::Siphon);
    // Without this a failed first verify would leave "Retrieve USB Info" disabled for good.
    EnablePanel(true, gbInfo, true, PanelRules::Siphon);
    btnStart->setEnabled(true);
    btnStop->setEnabled(false);
    unsetCursor();
}

bool TfrmMain::ConnectAndRun()
{
    BeginBusy(true);
    QCoreApplication::processEvents();
    if (session.IsConnected()) {
        timerTimer();
        return true;
    }
    if (txtPort->text().isEmpty())
        txtPort->setText("22");
    const int port = txtPort->text().toInt();
    const bool userStarted = pendingOperation != 2;
    const auto trust = [&](const std::string& fingerprint) { return userStarted && AskToTrust(fingerprint); };
    lastConnectResult = session.Connect(hostText, port, "orvan", txtPassword->text().toStdString(), KnownHostsFile(),
                                        trust);
    if (lastConnectResult != SshSession::ConnectResult::Connected) {
        if (!userStarted && lastConnectResult != SshSession::ConnectResult::Failed)
            SetStatusText(0, "Host key not trusted");
        return false;
    }
    const std::string source = hostText + " " + std::to_string(port);
    if (source != listingSource) {
        listingAvailable = false;
        listingText.clear();
        listingSource = source;
    }
    SetStatusText(0, "Connected to: " + txtIP->text().toStdString() + " (Active)");
    connectionVerified = true;
    timer.setSingleShot(true);
    timer.start();
    return true;
}

void TfrmMain::AbandonOperation(const std::string& message)
{
    timer.stop();
    session.Disconnect();
    MessageService::Show(message, "Error", MsgButtons::Ok, MsgIcon::Error);
    ResetUi(false);
}

void TfrmMain::timerTimer()
{
    timer.stop();
    try {
        if (!IsDataDriveMounted()) {
            session.Disconnect();
            if (pendingOperation == 2) {
                FinishTransfer(true);
                ResetUi(true);
                return;
            }
            MessageService::Show("USB drive not present.  Make sure a USB drive is inserted into the system and that "
                                 "the USB Logging LED is on or blinking.",
                                 "Error", MsgButtons::Ok, MsgIcon::Error);
            ResetUi(false);
            return;
        }
        if (pendingOperation == 2) {
            RunScripts();
        } else if (pendingOperation == 3) {
            SetStatusText(1, "Deleting Files...");
            DeleteRemoteFiles("rm /home/orvan/data/raw*", listRaw);
        } else if (pendingOperation == 4) {
            DeleteRemoteFiles("rm /home/orvan/data/archive*", listArchive);
        } else if (pendingOperation == 6) {
            UpdateFileList();
            session.Disconnect();
            ResetUi(false);
        } else if (pendingOperation == 5) {
            lblUSBDriveInformation->setText("USB Drive Information:  *** RETRIEVING DRIVE INFORMATION ***");
            RetrieveDriveInfo();
            session.Disconnect();
            ResetUi(false);
            lblUSBDriveInformation->setText("USB Drive Information:");
        }
    } catch (const SshSession::Error& error) {
        if (pendingOperation == 2) {
            session.Disconnect();
            SetStatusText(0, error.what());
            FinishTransfer(true);
        } else {
            AbandonOperation(error.what());
        }
    }
}

bool TfrmMain::IsDataDriveMounted()
{
    for (const std::string& line : OutputLines(session.Run("df").out)) {
        if (line.find(DataFolder) != std::string::npos)
            return true;
    }
    return false;
}

int TfrmMain::RemoteListCount(const std::string& folder)
{
    const SshSession::CommandOutput listing = session.Run("/usr/local/bin/listfiles " + folder);
    const std::string text = Trimmed(listing.out + listing.err);
    if (text.find("No such file or directory") == std::string::npos && text.find("not found") == std::string::npos) {
        listingAvailable = true;
        listingText = text;
        return 0;
    }
    const std::string count = Trimmed(session.Run("/usr/local/bin/countfiles " + folder).out);
    char* end = nullptr;
    const long value = std::strtol(count.c_str(), &end, 10);
    return count.empty() || *end != '\0' ? 0 : static_cast<int>(value);
}

void TfrmMain::RetrieveDriveInfo()
{
    ShowNoValues();
    RemoteListCount(DataFolder);
    const std::pair<const char*, int*> types[] = {
        {"/raw", &rawCount},   {"/results", &resultsCount}, {"/summaries", &summariesCount},
        {"/archive", &archiveCount}, {"/kobu", &kobuCount}, {"/image", &imageCount}, {"/icos", &icosCount},
    };
    if (listingAvailable) {
        for (const auto& type : types)
            *type.second = 0;
        std::istringstream in(listingText);
        std::string line;
        while (std::getline(in, line)) {
            for (const auto& [folder, count] : types) {
                if (!line.empty() && line.find(DataFolder + folder) != std::string::npos)
                    ++*count;
            }
        }
    } else {
        for (const auto& [folder, count] : types)
            *count = RemoteListCount(DataFolder + folder);
        chkReplicateDirectoryStructure->setChecked(false);
        chkReplicateDirectoryStructure->setEnabled(false);
    }
    lblNew->setNum(rawCount);
    lblResults->setNum(resultsCount);
    lblSummary->setNum(summariesCount);
    lblArchive->setNum(archiveCount);
    lblKobu->setNum(kobuCount);
    lblImage->setNum(imageCount);
    lblICOS->setNum(icosCount);
    bool found = false;
    for (const std::string& line : OutputLines(session.Run("df").out)) {
        long long total = 0;
        long long available = 0;
        if (line.find(DataFolder) == std::string::npos || !ReadDriveLine(line, total, available))
            continue;
        lblSize->setText(Q(FormatByteCount(static_cast<float>(total * 1024.0), "")));
        lblFree->setText(Q(FormatByteCount(static_cast<float>(available * 1024.0), "")));
        found = true;
    }
    lblUSBDriveInformation->setText("USB Drive Information:");
    if (!found)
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
    pendingOperation = 5;
    if (ConnectAndRun()) {
        EnsureSettings(SettingsOwner::Siphon);
        SaveConnectionPanel();
        return;
    }
    ResetUi(false);
    connectionVerified = false;
    ReportConnectFailure();
}

void TfrmMain::ReportConnectFailure()
{
    switch (lastConnectResult) {
    case SshSession::ConnectResult::HostKeyRefused:
        break;
    case SshSession::ConnectResult::HostKeyChanged:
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

void TfrmMain::FinishTransfer(bool success)
{
    try {
        if (session.IsConnected()) {
            if (!listingAvailable) {
                RetrieveDriveInfo();
                for (const FileType& type : FileTypes()) {
                    if (type.box->isChecked())
                        listFilled[type.filled] = false;
                }
            }
            session.Disconnect();
        }
    } catch (const SshSession::Error& error) {
        session.Disconnect();
        MessageService::Show(error.what(), "Error", MsgButtons::Ok, MsgIcon::Error);
    }
    if (success) {
        if (rbNow->isChecked()) {
            MessageService::Show("Files transferred successfully.", "OK", MsgButtons::Ok, MsgIcon::Information);
            ResetUi(false);
            ListRefresh();
        } else {
            ArmSchedule();
        }
    } else {
        MessageService::Show("Error in last transfer, the destination directory does not exist.  Operation canceled.",
                             "Error", MsgButtons::Ok, MsgIcon::Error);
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

void TfrmMain::UpdateFileList()
{
    if (listingAvailable)
        return;
    const std::vector<FileType> types = FileTypes();
    // The order the lists are tried in: summaries, results, archive, raw, Kobu, image.
    for (int index : {2, 1, 5, 0, 3, 4}) {
        const FileType& type = types[index];
        if (pcFiles->currentWidget() != type.sheet || listFilled[type.filled])
            continue;
        currentList = type.list;
        currentList->clear();
        SetStatusText(1, type.status);
        QCoreApplication::processEvents();
        const bool byMonth = type.list == listRaw || type.list == listResults;
        if (!byMonth || RemoteListCount(type.folder) != 0) {
            ListRemoteDirectory(type.folder);
        } else {
            for (int month = 1; month <= 12; ++month)
                ListRemoteDirectory(type.folder + std::to_string(month) + "/");
        }
        listFilled[type.filled] = true;
        return;
    }
}

bool TfrmMain::IsListedName(const std::string& name)
{
    static const char* const accepted[] = {".qgx", ".status", ".data", ".metadata", ".zip", ".jpg", ".png", ".txt"};
    return name.find(".part") == std::string::npos
        && std::any_of(std::begin(accepted), std::end(accepted),
                       [&](const char* ending) { return name.find(ending) != std::string::npos; });
}

void TfrmMain::ListRemoteDirectory(const std::string& folder)
{
    const int expected = RemoteListCount(folder);
    entriesListed = 0;
    if (expected <= 0)
        return;
    pbProgress->setMaximum(expected);
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    for (const SshSession::RemoteFile& file : session.ReadDirectory(folder)) {
        if (entriesListed >= expected)
            break;
        if (!IsListedName(file.name))
            continue;
        auto* item = new QListWidgetItem(Q(prefix + file.name), currentList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        pbProgress->setValue(++entriesListed);
    }
}

void TfrmMain::ListRefresh()
{
    pendingOperation = 6;
    if (!ConnectAndRun()) {
        ResetUi(false);
        ReportConnectFailure();
    }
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
    if (listingAvailable)
        return;
    for (const FileType& type : FileTypes()) {
        if (pcFiles->currentWidget() == type.sheet && !listFilled[type.filled])
            ListRefresh();
    }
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
    if (!listingAvailable) {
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

std::string TfrmMain::FreeLocalName(const std::string& folder, const std::string& name)
{
    std::string path = folder + name;
    const std::size_t dot = name.rfind('.');
    for (int n = 2; QFileInfo::exists(Q(path)) || QFileInfo(Q(path)).isSymLink(); ++n) {
        const std::string mark = "(" + std::to_string(n) + ")";
        path = folder + (dot == std::string::npos ? name + mark : name.substr(0, dot) + mark + name.substr(dot));
    }
    return path;
}

void TfrmMain::AfterDownload(const std::string& remote)
{
    const std::string name = remote.substr(remote.rfind('/') + 1);
    try {
        if (rbMove->isChecked() && remote.find("archive") == std::string::npos)
            session.Rename(remote, DataFolder + "/archive/" + name);
        else if (rbDelete->isChecked())
            session.Unlink(remote);
    } catch (const SshSession::Error& error) {
        MessageService::Show("Error while transfering " + remote + ": " + error.what(), "Error", MsgButtons::Ok,
                             MsgIcon::Error);
    }
}

void TfrmMain::TransferNextFile()
{
    while (session.IsConnected()) {
        if (filesTransferred >= filesToTransfer) {
            FinishTransfer(true);
            return;
        }
        ++filesTransferred;
        pbProgress->setValue(filesTransferred);
        SetStatusText(1, "Transfering file " + std::to_string(filesTransferred) + " of "
                             + std::to_string(filesToTransfer));
        QCoreApplication::processEvents();
        currentRemoteFile = TakeNextFile();
        const std::size_t slash = currentRemoteFile.rfind('/');
        const std::string name = currentRemoteFile.substr(slash + 1);
        std::string folder = txtDestination->text().toStdString();
        if (folder.empty() || folder.back() != '/')
            folder += '/';
        const std::string below = DataFolder + "/";
        if (chkReplicateDirectoryStructure->isChecked() && currentRemoteFile.rfind(below, 0) == 0)
            folder += currentRemoteFile.substr(below.size(), slash + 1 - below.size());
        if (name.empty() || folder.find("/../") != std::string::npos || !QFileInfo(Q(folder)).isDir()) {
            FinishTransfer(false);
            return;
        }
        try {
            if (filesTransferred % 500 == 0)
                session.RestartSftp();
            session.Download(currentRemoteFile, FreeLocalName(folder, name));
        } catch (const SshSession::Error& error) {
            MessageService::Show("Error while transfering " + currentRemoteFile + ": " + error.what(), "Error",
                                 MsgButtons::Ok, MsgIcon::Error);
            session.Disconnect();
            ResetUi(false);
            return;
        }
        if (stopRequested)
            listNames->clear();
        AfterDownload(currentRemoteFile);
    }
}

void TfrmMain::DeleteRemoteFiles(const std::string& command, QListWidget* list)
{
    const std::string errors = Trimmed(session.Run(command).err);
    if (!errors.empty())
        MessageService::Show(errors, "Error", MsgButtons::Ok, MsgIcon::Error);
    RetrieveDriveInfo();
    for (const FileType& type : FileTypes()) {
        if (type.list == list)
            listFilled[type.filled] = false;
    }
    UpdateFileList();
    session.Disconnect();
    ResetUi(false);
}

void TfrmMain::StartDelete(const std::string& question, const std::string& status, int operation)
{
    if (MessageService::Show(question, "Warning", MsgButtons::YesNo, MsgIcon::Warning) != MsgAnswer::Yes)
        return;
    SetStatusText(1, status);
    pendingOperation = operation;
    if (!ConnectAndRun()) {
        ResetUi(false);
        ReportConnectFailure();
    }
}

void TfrmMain::btnDeleteNewClick()
{
    StartDelete("This will delete the raw files on the USB drive that have not been transferred.  Are you sure you "
                "want to continue?",
                "Deleting raw data files...", 3);
}

void TfrmMain::btlDeleteArchiveClick()
{
    StartDelete("Are you sure you want to delete all of the files in the Archive?.", "Deleting archive files...", 4);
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

std::string TfrmMain::DataFolderUrl() const
{
    const std::string port = txtPort->text().toStdString();
    return "sftp://orvan@" + UrlHost() + (port.empty() ? "" : ":" + port) + DataFolder + "/";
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
    QDesktopServices::openUrl(QUrl(Q(DataFolderUrl()), QUrl::StrictMode));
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
    if (!txtIP->text().isEmpty() && !txtPassword->text().isEmpty()) {
        hostText = txtIP->text().toStdString();
        if (!HostCheck()) {
            MessageService::Show("Can not connect to hostname", "Error", MsgButtons::Ok, MsgIcon::Error);
            return;
        }
    }
    if (!txtIP->text().isEmpty() && !txtPassword->text().isEmpty() && !TrustInstrumentKey())
        return;
    connectionVerified = true;
    const QCheckBox* boxes[] = {chkRaw, chkResults, chkSummaries, chkArchive, chkKobu, chkImage, chkICOS};
    if (std::none_of(std::begin(boxes), std::end(boxes), [](const QCheckBox* box) { return box->isChecked(); })) {
        MessageService::Show("You must select at least one type of file to transfer.", "Error", MsgButtons::Ok,
                             MsgIcon::Error);
        return;
    }
    pendingOperation = 2;
    ArmSchedule();
}

bool TfrmMain::AskToTrust(const std::string& fingerprint) const
{
    return MessageService::Show("Unknown host key for " + hostText + ", fingerprint " + fingerprint + ".  Trust it?",
                                "Confirm", MsgButtons::YesNo, MsgIcon::Question)
        == MsgAnswer::Yes;
}

bool TfrmMain::TrustInstrumentKey()
{
    const int port = txtPort->text().isEmpty() ? 22 : txtPort->text().toInt();
    if (SshSession::IsKnownHost(hostText, port, KnownHostsFile()))
        return true;
    const SshSession::ConnectResult result
        = session.Connect(hostText, port, "orvan", txtPassword->text().toStdString(), KnownHostsFile(),
                          [this](const std::string& fingerprint) { return AskToTrust(fingerprint); });
    session.Disconnect();
    return result != SshSession::ConnectResult::HostKeyRefused && result != SshSession::ConnectResult::HostKeyChanged;
}

void TfrmMain::ArmSchedule()
{
    BeginBusy(false);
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
    QCoreApplication::processEvents();
    delayStartTimer.stop();
    pendingOperation = 2;
    if (!ConnectAndRun())
        FinishTransfer(true);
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
        const std::string open = "open -hostkey=" + session.Fingerprint() + " sftp://orvan@" + UrlHost() + ":"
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
