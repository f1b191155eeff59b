/*
 * Builds the main window's widgets in code, keeps each as a named member, and then switches their
 * enabled, visible and text states for the window's phases. The constructor lays out the
 * connection panel, the drive-info panel, the transfer options and a status bar of three elided
 * panels with a progress bar, then adds an animated tray icon. Several controls are created but
 * kept hidden. The Show methods only change widget state and text, and they rely on the
 * constructor having created every member they touch.
 */
#include "DownloadControls.h"

#include "ElidedLabel.h"
#include "NumberFormat.h"
#include "PanelControls.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace siphon {

namespace {

// Creates the widget from the forwarded constructor arguments and sets its object name; Qt gives
// it a parent once it sits in a layout installed on a widget.
template <typename T, typename... Args>
T* Named(const char* name, Args&&... args)
{
    auto* control = new T(std::forward<Args>(args)...);
    control->setObjectName(name);
    return control;
}

// A StyledPanel frame draws the border each group of controls sits in; the caller installs the
// frame's layout.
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
    // The tray is a U of three lines: sides from y 24 to 29 at x 4 and 28, joined along y 29.
    painter.setPen(QPen(QColor(0x20, 0x50, 0x90), 3));
    painter.drawLine(4, 24, 4, 29);
    painter.drawLine(4, 29, 28, 29);
    painter.drawLine(28, 29, 28, 24);
    // The arrow moves down 3 pixels per frame. Frame 0 puts the shaft at y 2..14 with the head's
    // tip at 15; frame 3 puts it at 11..23 with the tip at 24, level with the tops of the tray's
    // sides.
    const int top = 2 + 3 * frame;
    painter.setPen(QPen(QColor(0x20, 0x90, 0x40), 4));
    painter.drawLine(16, top, 16, top + 12);
    painter.drawLine(10, top + 7, 16, top + 13);
    painter.drawLine(22, top + 7, 16, top + 13);
    return QIcon(picture);
}

// Must agree with TrayFrame's offsets: frame 3 is the lowest whose arrow still ends above the
// tray's bottom line.
constexpr int TrayFrameCount = 4;

} // namespace

DownloadControls::DownloadControls(QWidget& window)
{
    window.setWindowTitle("KV-4410/KV-4420A File Transfer v.2.1.2");
    // The list has no maximize button hint, so the title bar offers none;
    // MSWindowsFixedSizeDialogHint only has an effect on Windows.
    window.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    auto* top = new QGridLayout;
    top->addWidget(new QLabel("Instrument:"), 0, 0);
    top->addWidget(BuildConnectionPanel(), 1, 0);
    // The info panel spans rows 0 to 2 of column 1, beside the label, the connection panel and the
    // hidden Exit button in column 0.
    top->addWidget(BuildInfoPanel(), 0, 1, 3, 1);
    btnClose = Named<QPushButton>("btnClose", "Exit");
    btnClose->setVisible(false);
    top->addWidget(btnClose, 2, 0);

    sbStat = Named<QStatusBar>("sbStat");
    sbStat->setSizeGripEnabled(false);
    // widths and texts are read by the same index, and the loop writes statusPanels[0..2], so that
    // member must hold at least three entries.
    const int widths[] = {200, 475, 50};
    const char* texts[] = {"Instrument Unavailable", "Transfering file n of x", ""};
    for (int i = 0; i < 3; ++i) {
        statusPanels[i] = new ElidedLabel(texts[i]);
        statusPanels[i]->setObjectName(QStringLiteral("sbStatPanel%1").arg(i));
        statusPanels[i]->setMinimumWidth(widths[i]);
        sbStat->addWidget(statusPanels[i]);
    }
    statusPanels[1]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // As a permanent widget the progress bar sits at the status bar's right edge and is not
    // covered by temporary messages.
    pbProgress = Named<QProgressBar>("pbProgress");
    pbProgress->setTextVisible(false);
    sbStat->addPermanentWidget(pbProgress);

    auto* layout = new QVBoxLayout(&window);
    layout->addLayout(top);
    layout->addWidget(new QLabel("Transfer Options:"));
    // Stretch factor 1 gives the transfer panel all extra vertical space.
    layout->addWidget(BuildTransferPanel(), 1);
    layout->addWidget(sbStat);
    window.resize(904, 710);

    // Called last because the tray tooltip copies the window title set at the top of the
    // constructor.
    BuildTray(window);
}

QWidget* DownloadControls::BuildConnectionPanel()
{
    gbIP = Panel("gbIP");
    txtIP = Named<QLineEdit>("txtIP");
    // Starts at 22, the usual SSH port.
    txtPort = Named<QLineEdit>("txtPort", "22");
    auto* passwordLabel = new QLabel("Password:");
    passwordLabel->setVisible(false);
    txtPassword = Named<QLineEdit>("txtPassword");
    txtPassword->setEchoMode(QLineEdit::Password);
    chkSaveLogin = Named<QCheckBox>("chkSaveLogin", "Save login information");
    // Checked but hidden, so its value is true unless code changes it.
    chkSaveLogin->setChecked(true);
    chkSaveLogin->setVisible(false);
    btnBrowseInst = Named<QPushButton>("btnBrowseInst", "Browse...");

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

QWidget* DownloadControls::BuildInfoPanel()
{
    gbInfo = Panel("gbInfo");
    auto* grid = new QGridLayout(gbInfo);
    lblUSBDriveInformation = Named<QLabel>("lblUSBDriveInformation", "USB Drive Information:");
    grid->addWidget(lblUSBDriveInformation, 0, 0, 1, 2);
    // The captions pair with the member slots, and names must follow the same order, because the
    // loop reads names[row - 1] with row starting at 1 under the heading.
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
    // After nine value rows, row is 10, so the buttons fill rows 10 and 11.
    grid->addWidget(btnRetrieveDriveInfo, row, 0, 1, 2);
    grid->addWidget(btnVerify, row + 1, 0);
    grid->addWidget(btnDeleteNew, row + 1, 1);
    return gbInfo;
}

QWidget* DownloadControls::BuildTransferPanel()
{
    gbTransfer = Panel("gbTransfer");
    gbOpts = Panel("gbOpts");
    gbStart = Panel("gbStart");

    gbDestination = Panel("gbDestination");
    txtDestination = Named<QLineEdit>("txtDestination");
    // Read-only and frameless, so it shows the destination like a label.
    txtDestination->setReadOnly(true);
    txtDestination->setFrame(false);
    btnBrowse = Named<QPushButton>("btnBrowse", "...");
    auto* destination = new QHBoxLayout(gbDestination);
    destination->addWidget(new QLabel("Destination:"));
    destination->addWidget(txtDestination, 1);
    destination->addWidget(btnBrowse);

    transfer_now_panel = Panel("transfer_now_panel");
    btn_launch_winscp = Named<QPushButton>("btn_launch_winscp", "Launch WinSCP");
    auto* now = new QVBoxLayout(transfer_now_panel);
    now->addWidget(new QLabel("Transfer Now:  "));
    now->addWidget(btn_launch_winscp);
    (new QVBoxLayout(gbStart))->addWidget(transfer_now_panel);

    schedule_transfer_panel = Panel("schedule_transfer_panel");
    // Defaults to 00:30, shown as 24-hour HH:mm.
    timePicker = Named<QTimeEdit>("timePicker", QTime(0, 30));
    timePicker->setDisplayFormat("HH:mm");
    btnStart = Named<QPushButton>("btnStart", "Start Timer");
    btnStop = Named<QPushButton>("btnStop", "Stop");
    chkActivateSchedule = Named<QCheckBox>("chkActivateSchedule", "Activate Schedule Transfer on Program Launch");
    lblPasswordWarning = Named<QLabel>("lblPasswordWarning");
    lblPasswordWarning->setStyleSheet("color: #b00000");
    lblPasswordWarning->setWordWrap(true);
    lblPasswordWarning->setVisible(false);
    auto* schedule = new QGridLayout(schedule_transfer_panel);
    schedule->addWidget(new QLabel("Schedule Transfer:  "), 0, 0, 1, 3);
    schedule->addWidget(new QLabel("When to transfer:"), 1, 0);
    schedule->addWidget(timePicker, 1, 1);
    schedule->addWidget(btnStart, 1, 2);
    schedule->addWidget(btnStop, 1, 3);
    schedule->addWidget(chkActivateSchedule, 2, 0, 1, 4);
    schedule->addWidget(lblPasswordWarning, 3, 0, 1, 4);

    gbDirectories = Panel("gbDirectories");
    // boxNames must keep the order of boxes, since index advances once per box.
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
    }
    // Checked by default, though hidden; ShowDriveInfo unchecks and disables it once the drive was
    // counted.
    chkReplicateDirectoryStructure->setChecked(true);
    chkReplicateDirectoryStructure->setVisible(false);

    Panel1 = Panel("Panel1");
    rbLater = Named<QRadioButton>("rbLater", "Transfer files daily at:");
    rbNow = Named<QRadioButton>("rbNow", "Transfer files now");
    auto* modes = new QVBoxLayout(Panel1);
    modes->addWidget(rbLater);
    modes->addWidget(rbNow);
    // Daily transfer is the default mode; the panel holding the choice stays hidden.
    rbLater->setChecked(true);
    Panel1->setVisible(false);

    Panel3 = Panel("Panel3");
    rbMove = Named<QRadioButton>("rbMove", "Move files to archive when transfer is complete");
    rbDelete = Named<QRadioButton>("rbDelete", "Delete files from instrument when transfer is complete");
    rbNothing = Named<QRadioButton>("rbNothing", "Do nothing");
    auto* after = new QVBoxLayout(Panel3);
    after->addWidget(new QLabel("After transfer:"));
    after->addWidget(rbMove);
    after->addWidget(rbDelete);
    after->addWidget(rbNothing);
    // Do nothing is the default after-transfer action.
    rbNothing->setChecked(true);
    Panel3->setVisible(false);

    lblScheduleMsg = Named<QLabel>("lblScheduleMsg", "All files, not in the Archive, will be transferred to the destination");
    lblScheduleMsg->setVisible(false);
    listNames = Named<QListWidget>("listNames");
    listNames->setVisible(false);

    // Row 0 holds the destination, row 1 the schedule and folder boxes, row 2 the hidden mode
    // panels, row 3 the hidden message, and row 4 the hidden name list and the file tabs.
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
    // gbOpts takes the spare width; gbStart keeps its size hint.
    transfer->addWidget(gbOpts, 1);
    transfer->addWidget(gbStart);
    return gbTransfer;
}

QWidget* DownloadControls::BuildFileLists()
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
    // Each tab's four button names follow this caption order, and listButtons records position i
    // as ListButton, so those ListButton values must map 0..3 in the same order.
    const char* captions[] = {"Select All", "Select None", "Refresh", "Select Between"};
    for (const Tab& tab : tabs) {
        auto* sheet = Named<QWidget>(tab.sheet);
        *tab.member = Named<QListWidget>(tab.list);
        auto* buttons = new QHBoxLayout;
        for (int i = 0; i < 4; ++i) {
            auto* button = Named<QPushButton>(tab.buttons[i], captions[i]);
            buttons->addWidget(button);
            listButtons.push_back({button, static_cast<ListButton>(i)});
        }
        // Only the Archive tab adds a fifth button, after its four list buttons.
        if (*tab.member == listArchive) {
            btlDeleteArchive = Named<QPushButton>("btlDeleteArchive", "Delete Files in Archive");
            buttons->addWidget(btlDeleteArchive);
        }
        auto* layout = new QVBoxLayout(sheet);
        layout->addWidget(*tab.member, 1);
        layout->addLayout(buttons);
        pcFiles->addTab(sheet, tab.caption);
    }
    pcFiles->setVisible(false);
    return pcFiles;
}

void DownloadControls::BuildTray(QWidget& window)
{
    // Parented to the window, so the icon is destroyed with it.
    lmdTray = new QSystemTrayIcon(TrayFrame(0), &window);
    lmdTray->setObjectName("lmdTray");
    lmdTray->setToolTip(window.windowTitle());
    trayAnimation = new QTimer(&window);
    // At 250 ms per frame the four frames cycle once a second.
    trayAnimation->setInterval(250);
    QObject::connect(trayAnimation, &QTimer::timeout, lmdTray, [this] {
        // Wraps 3 back to 0, so the arrow jumps from the tray to the top.
        trayFrame = (trayFrame + 1) % TrayFrameCount;
        lmdTray->setIcon(TrayFrame(trayFrame));
    });
    // The icon and timer exist either way; they are only shown and started where a system tray is
    // available.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        lmdTray->show();
        trayAnimation->start();
    }
}


void DownloadControls::ShowStart()
{
    // Opening state: drive info and options on, the start panel off, every file tab hidden, and
    // all drive values reset.
    EnablePanel(true, gbInfo, true, PanelRules::Siphon);
    EnablePanel(false, gbStart, true, PanelRules::Siphon);
    EnablePanel(true, gbOpts, false, PanelRules::Siphon);
    EnablePanel(true, gbDestination, false, PanelRules::Siphon);
    EnablePanel(true, gbDirectories, false, PanelRules::Siphon);
    // Tabs are hidden one by one; pcFiles itself keeps its own visibility.
    for (int i = 0; i < pcFiles->count(); ++i)
        pcFiles->setTabVisible(i, false);
    ShowNoValues();
}

void DownloadControls::ShowTransferMode(bool now)
{
    // Only these four folder boxes are cleared; Kobu, Image and ICOS keep their state.
    for (QCheckBox* box : {chkRaw, chkSummaries, chkResults, chkArchive})
        box->setChecked(false);
    timePicker->setEnabled(!now);
    EnablePanel(!now, gbDestination, false, PanelRules::Siphon);
    EnablePanel(!now, gbDirectories, false, PanelRules::Siphon);
    btnBrowse->setEnabled(!now);
    // Now mode frees Do nothing. Daily mode forces Move, turns off and clears Archived Files, and
    // hides the file tabs.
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

void DownloadControls::ShowNoValues()
{
    for (QLabel* label : {lblSize, lblFree, lblNew, lblResults, lblSummary, lblArchive, lblKobu, lblImage, lblICOS})
        label->setText(NoValue);
}

void DownloadControls::ShowDriveInfo(const DriveInfo& drive)
{
    // Indexed by DriveInfo's folder order; the array has seven entries, so FolderCount must not
    // exceed seven. Size and Free are filled below.
    QLabel* labels[] = {lblNew, lblResults, lblSummary, lblArchive, lblKobu, lblImage, lblICOS};
    for (int folder = 0; folder < DriveInfo::FolderCount; ++folder)
        labels[folder]->setNum(drive.counts[folder]);
    // No method in this file enables this box again.
    if (drive.counted) {
        chkReplicateDirectoryStructure->setChecked(false);
        chkReplicateDirectoryStructure->setEnabled(false);
    }
    // Blocks are counted as 1024 bytes, so 1000 blocks pass 1,024,000 bytes; the float keeps about
    // seven significant digits. Without a found drive both labels show NoValue.
    const auto size = [&](long long blocks) {
        return drive.found ? QString::fromStdString(FormatByteCount(static_cast<float>(blocks * 1024.0), ""))
                           : QString(NoValue);
    };
    lblSize->setText(size(drive.totalBlocks));
    lblFree->setText(size(drive.availableBlocks));
    lblUSBDriveInformation->setText("USB Drive Information:");
}

void DownloadControls::ShowBusy(bool retrieving)
{
    // Locks the connection, options and info panels and Start while work runs; only a retrieval
    // changes the heading.
    EnablePanel(false, gbIP, true, PanelRules::Siphon);
    EnablePanel(false, gbOpts, false, PanelRules::Siphon);
    EnablePanel(false, gbInfo, true, PanelRules::Siphon);
    btnStart->setEnabled(false);
    if (retrieving)
        lblUSBDriveInformation->setText("USB Drive Information:  *** Retrieving Disk Information ***");
}

void DownloadControls::ShowStoppable()
{
    // Walks up from btnStop, enabling each widget, because a disabled ancestor keeps a child
    // disabled. In this layout that is btnStop, schedule_transfer_panel and gbOpts, stopping at
    // gbOpts's parent. btnStop must stay below that parent, or the walk reaches a null parent.
    for (QWidget* control = btnStop; control != gbOpts->parentWidget(); control = control->parentWidget())
        control->setEnabled(true);
}

void DownloadControls::ShowNoProgress()
{
    // A range of 0..1 at 0 draws an empty bar; a 0..0 range would show a busy indicator instead.
    pbProgress->setRange(0, 1);
    pbProgress->setValue(0);
}

void DownloadControls::ShowIdle(bool connectionVerified)
{
    lblUSBDriveInformation->setText("USB Drive Information:");
    // A verified connection opens every panel, including the start panel.
    if (connectionVerified) {
        EnablePanel(true, gbInfo, true, PanelRules::Siphon);
        EnablePanel(true, gbOpts, false, PanelRules::Siphon);
        EnablePanel(true, gbDestination, false, PanelRules::Siphon);
        EnablePanel(true, gbDirectories, false, PanelRules::Siphon);
        btnBrowse->setEnabled(true);
        EnablePanel(true, gbStart, true, PanelRules::Siphon);
    } else {
        // The way to verify the connection stays open; the drive values stay off.
        EnablePanel(false, gbOpts, false, PanelRules::Siphon);
        gbInfo->setEnabled(true);
        btnRetrieveDriveInfo->setEnabled(true);
        btnVerify->setEnabled(true);
    }
    if (rbNow->isChecked())
        rbNothing->setEnabled(true);
    else
        pcFiles->setVisible(false);
    // These lines restore the schedule controls and the Move choice in either mode.
    timePicker->setEnabled(true);
    chkArchive->setChecked(false);
    rbNothing->setEnabled(false);
    rbMove->setChecked(true);
    // The connection fields and Start reopen, and Stop is disabled again.
    EnablePanel(true, gbIP, true, PanelRules::Siphon);
    btnStart->setEnabled(true);
    btnStop->setEnabled(false);
}

} // namespace siphon
