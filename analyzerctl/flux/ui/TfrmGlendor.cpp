/*
 * Runs the flux-computer window: it lists the flux computers the analyzer reports, selects one,
 * shows its status and edits its cloud, repository, soil-flux, camera and processing settings.
 * Tree nodes bound in the constructor fill the labels and fields, while the buttons send commands
 * built and checked by the GlendorText functions. MatchSelectedDevice stores the chosen unit's
 * address and version, which the status poll and the cloud workers then use. The edited and locked
 * flags keep status updates from overwriting what the user is typing, and pollTicket allows one
 * poll at a time. FormShow starts the timer and FormClose stops it; the destructor ends the
 * workers before it releases the tree.
 */
#include "TfrmGlendor.h"
#include "ui_TfrmGlendor.h"

#include "Base64.h"
#include "ControlEvents.h"
#include "DeviceList.h"
#include "EditBoxItem.h"
#include "FluxComputerState.h"
#include "FluxDeviceList.h"
#include "GlendorText.h"
#include "IniFile.h"
#include "LabelItem.h"
#include "ListBoxItem.h"
#include "MainNavigation.h"
#include "MainServices.h"
#include "MessageService.h"
#include "ModalDialog.h"
#include "NodeInform.h"
#include "NumberFormat.h"
#include "PanelControls.h"
#include "SettingsFolder.h"
#include "StatusServerClient.h"
#include "StatusServerReply.h"
#include "TCloudEnableThread.h"
#include "TProvisionCloudThread.h"
#include "WindowPlacement.h"
#include "xnode.h"
#include "xtree.h"

#include <QApplication>
#include <QClipboard>
#include <QHideEvent>
#include <QShowEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cstdlib>

namespace {

// Conversions between std::string and QString, which Qt performs as UTF-8.
QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string S(const QString& text)
{
    return text.toStdString();
}

// The design's interval until the flux computer's version is known to pass.
constexpr int VersionCheckIntervalMs = 500;
// The wait given to every SendAndWait in this window.
constexpr unsigned CommandTimeoutMs = 2000;

// The repository login the flux computer is delivered with, kept as settings.
const char* const RepositorySettingsFile = "connect.ini";
// The section the constructor reads UserName and Password from.
const char* const RepositorySection = "Repository";

// Walks one child name per step. A null start node or any missing step yields an empty string, so
// {"USB", "Free"} on a node without USB gives "".
std::string ChildValue(xnode* node, std::initializer_list<const char*> path)
{
    for (const char* name : path) {
        node = node ? node->FindChild(name) : nullptr;
    }
    return node ? node->GetValue() : "";
}

// An empty host or "None" counts as not set, both for the checkboxes and for the model test in
// FluxStatusChanged.
bool IsUnused(const std::string& host)
{
    return host.empty() || host == "None";
}

void ShowError(const std::string& text)
{
    MessageService::Show(text, "Error", MsgButtons::Ok, MsgIcon::Error);
}

} // namespace

TfrmGlendor::TfrmGlendor(QWidget* owner, MainServices* main, MainNavigation* navigation)
    : QDialog(owner), ui(std::make_unique<Ui::TfrmGlendor>()), main(main), navigation(navigation),
      gd23_refresh_Timer(this), cloudReceiveTimeoutMs(CloudRequestThread::ReceiveTimeoutMs)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window);
    KeepWindowPlaced(this);
    // Plain text, so that values coming from the device are never read as rich text.
    for (QLabel* label : findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    const QPixmap warning = style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16);
    ui->imgUSBWarning->setPixmap(warning);
    ui->imgSatWarning->setPixmap(warning);
    for (QLabel* link : {ui->lblAlignerLogValue, ui->lblBMLogValue}) {
        QFont font = link->font();
        font.setUnderline(true);
        link->setFont(font);
    }
    ui->lvFlux->setHeaderLabels({"Name", "Version", "IPv4 Address", "IPv6 Address"});
    // The minimum width adds the frame on both sides, the scroll bar and the four columns (160 +
    // 70 + 120 + 180 = 530).
    const int widths[] = {160, 70, 120, 180};
    // The list is never narrower than its columns, so that none hides.
    int listWidth = 2 * ui->lvFlux->frameWidth() + ui->lvFlux->verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < 4; ++column) {
        ui->lvFlux->setColumnWidth(column, widths[column]);
        listWidth += widths[column];
    }
    ui->lvFlux->setMinimumWidth(listWidth);
    // Filters for Ctrl+C on the list and for telling the user's clicks on the cloud box from the
    // program's.
    ui->lvFlux->installEventFilter(this);
    ui->cbEnableCloud->installEventFilter(this);
    // "None" is the first entry, ahead of the cloud server list.
    ui->cmbHost->addItem("None");
    for (const std::string& url : CloudServerUrls)
        ui->cmbHost->addItem(Q(url));
    // Index 1 of RateValues until the bound UpdateRate node sets another.
    ui->cmbRates->setCurrentIndex(1);
    ui->txtServerURL->setText(RepositoryUrlPlaceholder);
    // Stored values replace the defaults shown in the fields.
    const IniFile settings(GetSettingsDir() + RepositorySettingsFile);
    ui->txtUsername->setText(Q(settings.ReadString(RepositorySection, "UserName", "orvan")));
    ui->txtPassword->setText(Q(settings.ReadString(RepositorySection, "Password", "wexta")));
    ConnectHandlers();

    gd23_refresh_Timer.setObjectName("gd23_refresh_Timer");
    gd23_refresh_Timer.setInterval(VersionCheckIntervalMs);
    connect(&gd23_refresh_Timer, &QTimer::timeout, this, &TfrmGlendor::gd23_refresh_TimerTimer);
    // The status client answers every requester; only the answer whose ticket matches this
    // window's poll is taken, and clearing the ticket lets the next tick ask again.
    connect(&main->GetStatusClient(), &StatusServerClient::Answered, this,
            [this](quint64 ticket, const StatusAnswer& answer) {
                if (ticket != pollTicket)
                    return;
                pollTicket = 0;
                PollAnswered(answer.connected, answer.reply);
            });
    browser.Browse("_orvan-stationd._tcp");
    modelKind = main->GetModelKind();

    // Wraps a member handler in a NodeInform that passes only the node on.
    auto inform = [this](void (TfrmGlendor::*handler)(xnode*)) {
        return std::make_unique<NodeInform>([this, handler](QWidget*, xnode* node) { (this->*handler)(node); }, this);
    };
    devicesInform = inform(&TfrmGlendor::DevicesChanged);
    selectedLabel = std::make_unique<textLabelItem>(ui->lblSelected);
    selectedInform = std::make_unique<NodeInform>([this](QWidget*, xnode*) { SelectedDeviceChanged(); }, this);
    statusInform = inform(&TfrmGlendor::FluxStatusChanged);
    modeLabel = std::make_unique<textLabelItem>(ui->lblMode);
    apiKeyEdit = std::make_unique<EditBoxItem>(ui->txtAPIKey);
    hostBox = std::make_unique<ListBoxItem>(ui->cmbHost, false, true);
    repositoryInform = inform(&TfrmGlendor::RepositoryChanged);
    rateBox = std::make_unique<ParallelListBox>(ui->cmbRates, &RateValues, false);
    if (xnode* devList = Bind("(KV4410(FluxDevices(DevList)", devicesInform.get(), false))
        devList->SetAcceptEmpty(true);
    // The label is bound before selectedInform, so SelectedDeviceChanged reads the new name.
    Bind("(KV4410(FluxDevices(Device)", selectedLabel.get(), false);
    // After the label: a Device that arrives after DevList matches the list again.
    Bind("(KV4410(FluxDevices(Device)", selectedInform.get(), false);
    Bind("(KV4410(Fluxes(Status(Glendor)", statusInform.get(), true);
    Bind("(KV4410(Fluxes(Status(Brenmar(ConfigName)", modeLabel.get(), false);
    Bind("(KV4410(Server(HostName)", hostBox.get(), false);
    Bind("(KV4410(Server(APIKey)", apiKeyEdit.get(), false);
    Bind("(KV4410(Server(UpdateRate)", rateBox.get(), false);
    Bind("(KV4410(AltServer)", repositoryInform.get(), true);

    ui->pcFlux->setCurrentWidget(ui->tsInst);
    ClearDeviceLabels();

    // The optional pages stay hidden until FluxStatusChanged finds a second- or third-generation
    // model.
    SetPageVisible(ui->tsRepo, false);
    SetPageVisible(ui->ts5620, false);
    SetPageVisible(ui->tsCamera, false);
    // These set both panels to match their boxes, but they also mark the pages as edited; the
    // flags are reset so that the first status fills the pages.
    chkUse5620Click();
    chkUsePhenoCamClick();
    cameraEdited = false;
    soilFluxEdited = false;

    // The DS models hide the chooser and the USB-free label.
    const bool dsHead = modelKind == Model4420DS || modelKind == Model4420DSDisconnected;
    for (QWidget* control : {static_cast<QWidget*>(ui->panChooser), static_cast<QWidget*>(ui->Label7),
                             static_cast<QWidget*>(ui->lblUSBFree)})
        control->setVisible(!dsHead);
}

TfrmGlendor::~TfrmGlendor()
{
    // Stopping the timer first means no tick runs once teardown begins; the workers are ended
    // while the window is still whole, and only then are the tree bindings removed.
    gd23_refresh_Timer.stop();
    EndCloudThreads();
    ReleaseTree();
}

void TfrmGlendor::ConnectHandlers()
{
    // Both helpers route a control's click or change to a member handler.
    auto click = [this](QWidget* control, void (TfrmGlendor::*handler)()) {
        ControlEvents::SetOnClick(control, [this, handler](QObject*) { (this->*handler)(); });
    };
    auto change = [this](QWidget* control, void (TfrmGlendor::*handler)()) {
        ControlEvents::SetOnChange(control, [this, handler](QObject*) { (this->*handler)(); });
    };
    click(ui->btnClose, &TfrmGlendor::btnCloseClick);
    click(ui->btnFluxConnect, &TfrmGlendor::btnFluxConnectClick);
    click(ui->btnFluxDisconnect, &TfrmGlendor::btnFluxDisconnectClick);
    click(ui->btnExpress, &TfrmGlendor::btnExpressClick);
    click(ui->btnAdvanced, &TfrmGlendor::btnAdvancedClick);
    click(ui->btnApplyKey, &TfrmGlendor::btnApplyKeyClick);
    click(ui->chkEnableRepo, &TfrmGlendor::chkEnableRepoClick);
    for (QWidget* control : {ui->txtServerURL, ui->txtUsername, ui->txtPassword, ui->txtFNF})
        change(control, &TfrmGlendor::DataRepoInfoChanged);
    for (QWidget* control : {ui->startTimePicker, ui->endTimePicker})
        change(control, &TfrmGlendor::DataRepoInfoChanged);
    for (QWidget* control : {ui->chkQGXRaw, ui->chkResults, ui->chkSummaries, ui->chkICOSCSV})
        click(control, &TfrmGlendor::DataRepoInfoChanged);
    click(ui->rbPostAlways, &TfrmGlendor::PostOptionsClick);
    click(ui->rbPostWindow, &TfrmGlendor::PostOptionsClick);
    click(ui->btnServerApply, &TfrmGlendor::btnServerApplyClick);
    click(ui->bitURLHelp, &TfrmGlendor::bitURLHelpClick);
    click(ui->bitFNFHelp, &TfrmGlendor::bitFNFHelpClick);
    click(ui->chkUse5620, &TfrmGlendor::chkUse5620Click);
    change(ui->txt5620Host, &TfrmGlendor::txt5620HostChange);
    click(ui->btnApply5620, &TfrmGlendor::btnApply5620Click);
    click(ui->chkUsePhenoCam, &TfrmGlendor::chkUsePhenoCamClick);
    change(ui->cbCameraSelect, &TfrmGlendor::cbCameraSelectChange);
    for (QWidget* control : {ui->txtCamIP, ui->txtCamMac})
        change(control, &TfrmGlendor::camInfoChanged);
    // Focusing any camera field locks those fields against status refills (see eventFilter).
    for (QWidget* control : {static_cast<QWidget*>(ui->txtCamIP), static_cast<QWidget*>(ui->txtCamMac),
                             static_cast<QWidget*>(ui->cbCameraSelect)})
        control->installEventFilter(this);
    click(ui->btnApplyCamera, &TfrmGlendor::btnApplyCameraClick);
    click(ui->lblAlignerLogValue, &TfrmGlendor::lblAlignerLogValueClick);
    click(ui->lblBMLogValue, &TfrmGlendor::lblBMLogValueClick);
    click(ui->btnProvisionCloud, &TfrmGlendor::btnProvisionCloudClick);
    click(ui->cbEnableCloud, &TfrmGlendor::cbEnableCloudClick);
}

xnode* TfrmGlendor::Bind(const char* path, nodelistener* listener, bool completion)
{
    // Each binding is kept in treeListeners, so that ReleaseTree removes every one of them at
    // once.
    return treeListeners.Add(main->GetTree(), path, listener, completion);
}

void TfrmGlendor::ReleaseTree()
{
    treeListeners.RemoveAll();
}

void TfrmGlendor::SetPageVisible(QWidget* page, bool visible)
{
    // Hides the page's tab; the page widget itself stays as it is.
    ui->pcFlux->setTabVisible(ui->pcFlux->indexOf(page), visible);
}

// ---- Showing and closing ----------------------------------------------------

void TfrmGlendor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Shows that come from the window system, such as a restore, do not query the device again.
    if (!event->spontaneous())
        FormShow();
}

void TfrmGlendor::FormShow()
{
    // These answers arrive through the bound tree nodes, not as return values.
    main->SendCommand("(Fluxes(Status ?))", false);
    main->SendCommand("(Server ?))", false);
    main->SendCommand("(AltServer ?))", false);
    main->SendAndWait("(FluxDevices ?)", "(FluxDevices", [this] { DevicesAnswered(); }, CommandTimeoutMs);
    LookUpMacAddress();
    // Starts with the short version-check interval; gd23_refresh_TimerTimer moves it to
    // PollIntervalMs once polling can begin.
    gd23_refresh_Timer.start();
}

void TfrmGlendor::DevicesAnswered()
{
    // Once the device list answers, the repository Apply button stays off until one of the page's
    // handlers turns it back on.
    ui->btnServerApply->setEnabled(false);
}

void TfrmGlendor::hideEvent(QHideEvent* event)
{
    // Closing, Escape and the connection's end all hide the window.
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        FormClose();
}

void TfrmGlendor::FormClose()
{
    // Clearing the flags lets the next showing fill the pages from the device again; the zero
    // ticket lets a new poll start.
    soilFluxEdited = false;
    cameraEdited = false;
    gd23_refresh_Timer.stop();
    main->GetStatusClient().Cancel(pollTicket);
    pollTicket = 0;
}

void TfrmGlendor::btnCloseClick()
{
    // Unlocked so that the next status can refill the camera fields.
    cameraFormLocked = false;
    close();
}

bool TfrmGlendor::eventFilter(QObject* watched, QEvent* event)
{
    // Ctrl+C on the list copies the selected row and is consumed.
    if (watched == ui->lvFlux && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        lvFluxKeyDown();
        return true;
    }
    // The click that follows is the user's, by mouse or by the space bar.
    if (watched == ui->cbEnableCloud
        && (event->type() == QEvent::MouseButtonPress
            || (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space)))
        cloudClickMuted = false;
    // Focusing a camera field keeps status refills from overwriting it until Apply or Close
    // unlocks it.
    if (event->type() == QEvent::FocusIn
        && (watched == ui->txtCamIP || watched == ui->txtCamMac || watched == ui->cbCameraSelect))
        cameraFormLocked = true;
    return QDialog::eventFilter(watched, event);
}

// ---- Device list and connection page ----------------------------------------

void TfrmGlendor::btnFluxConnectClick()
{
    QTreeWidgetItem* row = ui->lvFlux->currentItem();
    // A current item can be unselected; only a selected row counts.
    if (!row || !row->isSelected()) {
        MessageService::Show("Please select a Glendor to connect to.", "Error", MsgButtons::Ok, MsgIcon::Error);
        return;
    }
    SendDevice(S(row->text(0)));
}

void TfrmGlendor::btnFluxDisconnectClick()
{
    // Row 0 is always the "None" row that DevicesChanged adds.
    if (ui->lvFlux->topLevelItemCount() > 0)
        ui->lvFlux->setCurrentItem(ui->lvFlux->topLevelItem(0));
    SendDevice("None");
}

void TfrmGlendor::SendDevice(const std::string& name)
{
    // DeviceCommand may refuse the name, and then nothing is sent.
    const WindowCommand command = DeviceCommand(name);
    if (!command.problem.empty()) {
        ShowError(command.problem);
        return;
    }
    ClearDeviceLabels();
    // The selection is sent first, then the device list and the status are asked for again so that
    // the labels cleared above fill with the new unit's values.
    main->SendAndWait(command.command, "(Ack", {}, CommandTimeoutMs);
    main->SendAndWait("(FluxDevices ?)", "(Ack", {}, CommandTimeoutMs);
    main->SendAndWait("(Fluxes(Status ?))", "(Ack", {}, CommandTimeoutMs);
}

void TfrmGlendor::lvFluxKeyDown()
{
    QTreeWidgetItem* row = ui->lvFlux->currentItem();
    if (!row || !row->isSelected())
        return;
    // Copies only the version and address columns, not the name.
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(Q(DeviceClipboardText(S(row->text(1)), S(row->text(2)), S(row->text(3)))));
}

void TfrmGlendor::DevicesChanged(xnode* node)
{
    ui->lvFlux->clear();
    // The list is rebuilt: a "None" row, then one row per parsed entry, with "-" when an entry has
    // no IPv6 address.
    ui->lvFlux->addTopLevelItem(new QTreeWidgetItem(QStringList{"None", "-", "-", "-"}));
    const std::vector<DeviceListEntry> devices = ParseDeviceList(node->GetValue());
    for (const DeviceListEntry& device : devices) {
        ui->lvFlux->addTopLevelItem(new QTreeWidgetItem(QStringList{
            Q(device.name), Q(device.version), Q(device.address), device.hasAddress6 ? Q(device.address6) : "-"}));
    }
    // Refreshes the stored address and version against the new list.
    MatchSelectedDevice(node->GetValue());
}

void TfrmGlendor::SelectedDeviceChanged()
{
    xtree* tree = main->GetTree();
    if (!tree)
        return;
    // The Device node gives only the name; the address and version come from the list already in
    // the tree.
    if (xnode* list = tree->Find("(KV4410(FluxDevices(DevList)"))
        MatchSelectedDevice(list->GetValue());
}

// Entries named as the label are matched, and a later match overwrites an earlier one. With no
// match the stored address, version and IPv6 address keep their old values; an entry without IPv6
// leaves fluxAddress6 untouched.
void TfrmGlendor::MatchSelectedDevice(const std::string& devList)
{
    const std::string selected = S(ui->lblSelected->text());
    for (const DeviceListEntry& device : ParseDeviceList(devList)) {
        if (device.name != selected)
            continue;
        fluxAddress = device.address;
        fluxVersion = device.version;
        if (device.hasAddress6)
            fluxAddress6 = device.address6;
        main->GetFluxState().SelectFluxComputer(device.address, device.version);
    }
}

void TfrmGlendor::ClearDeviceLabels()
{
    for (QLabel* label : {ui->lblSelected, ui->lblModel, ui->lblVersion, ui->lblBMVersion, ui->lblUSBFree,
                          ui->lblSatellites, ui->lblConnectionStatus})
        label->clear();
    ui->imgUSBWarning->hide();
    ui->imgSatWarning->hide();
}

void TfrmGlendor::FluxStatusChanged(xnode* node)
{
    const std::string model = ChildValue(node, {"Model"});
    const std::string serial = ChildValue(node, {"SerialNo"});
    ui->lblModel->setText(Q(model));
    ui->lblSerialNo->setText(Q(serial));
    ui->lblSerialNumberValue->setText(Q(serial));
    // An empty or "None" model disables both panels and leaves the pages and the labels as they
    // are.
    const bool known = !IsUnused(model);
    EnablePanel(known, ui->gbBrenmar, true);
    EnablePanel(known, ui->gbTessaro, true);
    if (known) {
        const bool newUnit = IsNewGlendor(model);
        SetPageVisible(ui->tsRepo, newUnit);
        SetPageVisible(ui->tsCamera, newUnit);
        if (newUnit)
            cbCameraSelectChange();
        SetPageVisible(ui->ts5620, newUnit);
        ui->lblConnectionStatus->setVisible(newUnit);

        ui->lblVersion->setText(Q(ChildValue(node, {"Version"})));
        const std::string bmVersion = ChildValue(node, {"BMVersion"});
        // Keeps the text before the first comma; "1.4,x" shows "1.4", and text with no comma shows
        // whole.
        ui->lblBMVersion->setText(Q(bmVersion.substr(0, bmVersion.find(','))));
        const double free = ReadFreeBytes(ChildValue(node, {"USB", "Free"}));
        ui->imgUSBWarning->setVisible(ShowsUsbWarning(modelKind, free));
        // Older units show "NA" instead of a size.
        ui->lblUSBFree->setText(newUnit ? Q(FormatByteCount(float(free), "Free")) : "NA");
        // strtol gives 0 for empty or non-numeric text, which also shows the satellite warning.
        const long sats = std::strtol(ChildValue(node, {"GPS", "NumSat"}).c_str(), nullptr, 10);
        ui->lblSatellites->setText(QString::number(sats));
        ui->imgSatWarning->setVisible(sats < 1);
        if (newUnit) {
            ui->lblConnectionStatus->setText(Q(UartStateText(ChildValue(node, {"UARTS", "State"}))));
            // Only the newer units carry the soil-flux and camera settings.
            FillSoilFluxAndCamera(node);
        }
    }
    LookUpMacAddress();
}

void TfrmGlendor::LookUpMacAddress()
{
    const std::string selected = S(ui->lblSelected->text());
    // Takes the MAC address from the TXT record of each resolved host whose "sn" equals the
    // selected name; such a host without "macaddress" shows an empty value.
    for (auto host = resolver.Begin(); host != resolver.End(); ++host) {
        const std::map<std::string, std::string>& txt = (*host)->Txt();
        const auto serial = txt.find("sn");
        if (serial == txt.end() || serial->second != selected)
            continue;
        const auto mac = txt.find("macaddress");
        ui->lblMACAddressLabel->show();
        ui->lblMACAddressValue->show();
        ui->lblMACAddressValue->setText(mac == txt.end() ? "" : Q(mac->second));
    }
    // With "None" selected the value is hidden, so the status MAC below may take its place.
    if (selected == "None") {
        ui->lblMACAddressValue->hide();
        ui->lblMACAddressValue->clear();
    }
    const std::string& statusMac = main->GetFluxState().MacAddress();
    // The flux state's MAC address is used only when no resolved host showed a value.
    if (ui->lblMACAddressValue->isHidden() && !statusMac.empty()) {
        ui->lblMACAddressLabel->show();
        ui->lblMACAddressValue->show();
        ui->lblMACAddressValue->setText(Q(statusMac));
    }
}

// ---- Processing, cloud-server and repository pages ---------------------------

void TfrmGlendor::btnExpressClick()
{
    if (AskYesNo("By choosing Express Mode, any advanced processing settings will be set to the default.  Are you "
                 "sure you want to continue?",
                 "Warning"))
        main->SendCommand("(Fluxes(ProFile(Name USE_EXPRESS)))", false);
}

void TfrmGlendor::btnAdvancedClick()
{
    if (!AskYesNo("You are about to overwrite the processing settings on the Glendor unit.  Are you sure you want "
                  "to continue?",
                  "Warning"))
        return;
    // Only an existing file can be chosen; cancelling gives an empty path and nothing is sent.
    const QString path = RunFileDialog(this, "Open Brenmar Advanced Configuration", QString(), "*.*",
                                       [](QFileDialog& OpenAdvancedDlg) {
                                           OpenAdvancedDlg.setFileMode(QFileDialog::ExistingFile);
                                       });
    if (!path.isEmpty())
        SendProcessingFile(S(path));
}

void TfrmGlendor::SendProcessingFile(const std::string& path)
{
    // The file is sent by its name without the folder, its content Base64-encoded.
    const WindowCommand command =
        ProcessingFileCommand(S(QFileInfo(Q(path)).fileName()), Base64EncodeFile(path.c_str()));
    if (!command.problem.empty()) {
        ShowError(command.problem);
        return;
    }
    main->SendCommand(command.command, false);
}

void TfrmGlendor::btnApplyKeyClick()
{
    // currentIndex is -1 with no entry chosen; it is clamped to 0 so RateValues is never read out
    // of range.
    const int rate = std::max(ui->cmbRates->currentIndex(), 0);
    const WindowCommand command =
        ServerCommand(S(ui->cmbHost->currentText()), S(ui->txtAPIKey->text()), RateValues[std::size_t(rate)]);
    if (!command.problem.empty()) {
        ShowError(command.problem);
        return;
    }
    main->SendAndWait(command.command, "(Ack", [this] { KeyApplied(); }, CommandTimeoutMs);
    // Stays disabled until the Ack callback turns it on again.
    ui->btnApplyKey->setEnabled(false);
}

void TfrmGlendor::KeyApplied()
{
    ui->btnApplyKey->setEnabled(true);
}

void TfrmGlendor::chkEnableRepoClick()
{
    EnablePanel(ui->chkEnableRepo->isChecked(), ui->gbEnableRepo, true);
    ui->btnServerApply->setEnabled(true);
}

void TfrmGlendor::DataRepoInfoChanged()
{
    // The name-format panel is usable only while the CSV box is ticked.
    const bool csv = ui->chkICOSCSV->isChecked();
    ui->panFiles->setProperty("tag", csv ? 1 : 0);
    ui->panFNF->setProperty("tag", csv ? 0 : 1);
    EnablePanel(csv, ui->panFNF, false);
    ui->btnServerApply->setEnabled(true);
}

void TfrmGlendor::PostOptionsClick()
{
    // "Always" sets both times to 00:00; equal start and stop are what RepositoryChanged reads
    // back as "always".
    if (ui->rbPostAlways->isChecked()) {
        EnablePanel(false, ui->panPostOptions, true);
        ui->panPostOptions->setProperty("tag", 1);
        ui->startTimePicker->setTime(QTime(0, 0));
        ui->endTimePicker->setTime(QTime(0, 0));
    } else {
        ui->panPostOptions->setProperty("tag", 0);
        EnablePanel(true, ui->panPostOptions, false);
    }
    DataRepoInfoChanged();
}

void TfrmGlendor::btnServerApplyClick()
{
    RepositorySettings settings;
    settings.url = S(ui->txtServerURL->text());
    settings.userName = S(ui->txtUsername->text());
    settings.password = S(ui->txtPassword->text());
    settings.nameFormat = S(ui->txtFNF->text());
    settings.enabled = ui->chkEnableRepo->isChecked();
    settings.qgx = ui->chkQGXRaw->isChecked();
    settings.results = ui->chkResults->isChecked();
    settings.summaries = ui->chkSummaries->isChecked();
    settings.csv = ui->chkICOSCSV->isChecked();
    const QTime start = ui->startTimePicker->time();
    const QTime stop = ui->endTimePicker->time();
    // Minutes since midnight: 13:45 gives 825.
    settings.startMinutes = start.hour() * 60 + start.minute();
    settings.stopMinutes = stop.hour() * 60 + stop.minute();
    const WindowCommand command = RepositoryCommand(settings);
    if (!command.problem.empty()) {
        ShowError(command.problem);
        return;
    }
    // Once acknowledged, Apply stays off until the next edit.
    main->SendAndWait(command.command, "(Ack", [this] { RepositoryApplied(); }, CommandTimeoutMs);
}

void TfrmGlendor::RepositoryApplied()
{
    ui->btnServerApply->setEnabled(false);
}

void TfrmGlendor::RepositoryChanged(xnode* node)
{
    ui->txtServerURL->setText(Q(FromBraces(ChildValue(node, {"HostName"}))));
    ui->txtFNF->setText(Q(FromBraces(ChildValue(node, {"NameFormat"}))));
    ui->txtUsername->setText(Q(ChildValue(node, {"UserName"})));
    ui->txtPassword->setText(Q(ChildValue(node, {"Password"})));
    const std::string types = ChildValue(node, {"FileTypes"});
    auto has = [&types](const char* word) { return types.find(word) != std::string::npos; };
    // An empty type list or one that holds "off" clears the enable box. The CSV box is only ever
    // set here, never cleared.
    ui->chkEnableRepo->setChecked(!types.empty() && !has("off"));
    if (has("csv"))
        ui->chkICOSCSV->setChecked(true);
    ui->chkQGXRaw->setChecked(has("qgx"));
    ui->chkResults->setChecked(has("brenmar"));
    ui->chkSummaries->setChecked(has("summary"));
    const long start = std::strtol(ChildValue(node, {"TransferStart"}).c_str(), nullptr, 10);
    const long stop = std::strtol(ChildValue(node, {"TransferStop"}).c_str(), nullptr, 10);
    (start == stop ? ui->rbPostAlways : ui->rbPostWindow)->setChecked(true);
    // Minutes back to a time: 825 gives 13:45. A value of 1440 or more, or a negative one, makes
    // an invalid QTime and leaves the pickers as they were.
    const QTime startTime(int(start / 60), int(start % 60));
    const QTime stopTime(int(stop / 60), int(stop % 60));
    if (startTime.isValid() && stopTime.isValid()) {
        ui->startTimePicker->setTime(startTime);
        ui->endTimePicker->setTime(stopTime);
    }
}

void TfrmGlendor::bitURLHelpClick()
{
    navigation->ShowHelp("repohelp.rtf");
}

void TfrmGlendor::bitFNFHelpClick()
{
    navigation->ShowHelp("repohelp.rtf");
}

// ---- Soil-flux and camera pages ----------------------------------------------

void TfrmGlendor::chkUse5620Click()
{
    EnablePanel(ui->chkUse5620->isChecked(), ui->gb5620, true);
    // Switching off sends "None" as the host when applied.
    if (!ui->chkUse5620->isChecked())
        ui->txt5620Host->setText("None");
    // Marked as edited so that status updates do not overwrite the page before Apply.
    soilFluxEdited = true;
    ui->btnApply5620->setEnabled(true);
}

void TfrmGlendor::txt5620HostChange()
{
    ui->btnApply5620->setEnabled(true);
}

void TfrmGlendor::btnApply5620Click()
{
    // The edited flag is cleared only once the command passes its checks.
    const WindowCommand command = SoilFluxCommand(S(ui->txt5620Host->text()));
    if (!command.problem.empty()) {
        ShowError(command.problem);
        return;
    }
    soilFluxEdited = false;
    ui->btnApply5620->setEnabled(false);
    main->SendAndWait(command.command, "(Ack", [this] { SoilFluxApplied(); }, CommandTimeoutMs);
}

void TfrmGlendor::SoilFluxApplied()
{
    ui->btnApply5620->setEnabled(false);
}

void TfrmGlendor::chkUsePhenoCamClick()
{
    EnablePanel(ui->chkUsePhenoCam->isChecked(), ui->gbCamera, true);
    // Switched off: no camera entry, "None" as the host and an empty MAC address; switched on:
    // entry 0 is selected.
    if (!ui->chkUsePhenoCam->isChecked()) {
        ui->cbCameraSelect->setCurrentIndex(-1);
        ui->txtCamIP->setText("None");
        ui->txtCamMac->clear();
    } else {
        ui->cbCameraSelect->setCurrentIndex(0);
    }
    cameraEdited = true;
    ui->btnApplyCamera->setEnabled(true);
}

void TfrmGlendor::cbCameraSelectChange()
{
    const int index = ui->cbCameraSelect->currentIndex();
    // The MAC field shows only for entry 1; any other index leaves its visibility as it was.
    if (index == 0 || index == 1) {
        ui->Label18->setVisible(index == 1);
        ui->txtCamMac->setVisible(index == 1);
    }
    ui->btnApplyCamera->setEnabled(true);
}

void TfrmGlendor::camInfoChanged()
{
    ui->btnApplyCamera->setEnabled(true);
}

void TfrmGlendor::btnApplyCameraClick()
{
    const WindowCommand command =
        CameraCommand(ui->cbCameraSelect->currentIndex(), S(ui->txtCamIP->text()), S(ui->txtCamMac->text()));
    if (!command.problem.empty()) {
        ShowError(command.problem);
        return;
    }
    cameraEdited = false;
    ui->btnApplyCamera->setEnabled(false);
    cameraFormLocked = false;
    main->SendAndWait(command.command, "(Ack", [this] { CameraApplied(); }, CommandTimeoutMs);
}

void TfrmGlendor::CameraApplied()
{
    ui->btnApplyCamera->setEnabled(false);
}

void TfrmGlendor::FillSoilFluxAndCamera(xnode* glendor)
{
    // Each page is filled only while the user has not edited it.
    if (!soilFluxEdited) {
        const std::string host = ChildValue(glendor, {"5620", "HostName"});
        ui->chkUse5620->setChecked(!IsUnused(host));
        ui->txt5620Host->setText(Q(host));
    }
    if (cameraEdited)
        return;
    const int index = ui->cbCameraSelect->currentIndex();
    if (index == 0 || index == 1) {
        ui->Label18->setVisible(index == 1);
        ui->txtCamMac->setVisible(index == 1);
    }
    const std::string host = ChildValue(glendor, {"Camera", "HostName"});
    std::string mac = ChildValue(glendor, {"Camera", "MACAddr"});
    const std::string model = ChildValue(glendor, {"Camera", "Model"});
    ui->chkUsePhenoCam->setChecked(!IsUnused(host));
    // The checkbox always follows the status, but the typed fields do so only while no camera
    // field has had focus.
    if (!cameraFormLocked) {
        ui->txtCamIP->setText(Q(host));
        // Only these two model texts choose an entry; any other leaves the selection alone.
        if (model == "cc5mpx")
            ui->cbCameraSelect->setCurrentIndex(1);
        else if (model == "netcamsc")
            ui->cbCameraSelect->setCurrentIndex(0);
    }
    // "None" shows as an empty MAC field.
    if (mac == "None")
        mac.clear();
    if (!cameraFormLocked)
        ui->txtCamMac->setText(Q(mac));
}

// ---- Status poll ---------------------------------------------------------------

void TfrmGlendor::gd23_refresh_TimerTimer()
{
    // Until polling is allowed and a version is known, ticks keep the short interval and do
    // nothing.
    if (!main->GetFluxState().PollingAllowed() || fluxVersion.empty())
        return;
    if (!HasStatusServer(ReadFluxVersion(fluxVersion)))
        return;
    // The first passing tick moves to the poll interval for every later tick.
    gd23_refresh_Timer.setInterval(PollIntervalMs);
    // One exchange at a time: a tick while one runs adds none.
    if (fluxAddress.empty() || pollTicket != 0)
        return;
    pollTicket = main->GetStatusClient().RequestOwnStatus(fluxAddress);
}

void TfrmGlendor::PollAnswered(bool connected, const std::string& reply)
{
    if (connected) {
        ApplyStatusReply(reply);
        return;
    }
    // Off before the box, so that no further tick runs while it is open; the
    // box waits for the event loop.
    gd23_refresh_Timer.stop();
    const std::string text = "Unable to connect to port " + main->GetFluxState().StatusPortText();
    // Deferred with a zero-delay timer, so the box opens after this handler has returned.
    QTimer::singleShot(0, this, [text] {
        MessageService::Show(text, "Information", MsgButtons::Ok, MsgIcon::Information);
    });
}

void TfrmGlendor::ApplyStatusReply(const std::string& reply)
{
    for (const StatusItem& item : SplitStatusReply(reply)) {
        // Items with a label pair show their captions and value label, looked up by object name;
        // other known keys go to ShowCloudItem, and unknown keys are ignored.
        if (const std::optional<PollLabels> labels = PollLabelsFor(item)) {
            for (const char* caption : labels->captions)
                findChild<QLabel*>(caption)->show();
            auto* value = findChild<QLabel*>(labels->valueLabel);
            value->show();
            value->setText(Q(labels->text));
        } else if (const StatusKeyRow* row = FindStatusKey(item.key)) {
            ShowCloudItem(row->id, item.value);
        }
    }
}

// The poll's items that set no label pair: the stored logs and the cloud page.
void TfrmGlendor::ShowCloudItem(StatusKey key, const std::string& value)
{
    switch (key) {
    case StatusKey::AlignerLogContent:
        alignerLogText = value;
        break;
    case StatusKey::RunLogContent:
        runLogText = value;
        break;
    case StatusKey::CloudProvisioned:
        // While a provisioning request runs, the poll leaves the "Provisioning..." text in place.
        if (provisioning)
            break;
        ui->lblStatusValue->setText(Q(value));
        // Provisioning can be asked for again only while the status is not good.
        ui->btnProvisionCloud->setEnabled(!StatusValueGood(key, value));
        break;
    case StatusKey::CloudEnabled:
        // Muted before the change, so that a click this causes is not taken as the user's.
        cloudClickMuted = true;
        ui->cbEnableCloud->setChecked(StatusValueGood(key, value));
        break;
    default:
        break;
    }
}

void TfrmGlendor::lblAlignerLogValueClick()
{
    // Nothing opens until a poll has delivered a log.
    if (!alignerLogText.empty())
        MessageService::Show(alignerLogText, "Information", MsgButtons::Ok, MsgIcon::Information);
}

void TfrmGlendor::lblBMLogValueClick()
{
    if (!runLogText.empty())
        MessageService::Show(runLogText, "Information", MsgButtons::Ok, MsgIcon::Information);
}

// ---- Cloud requests --------------------------------------------------------------

void TfrmGlendor::btnProvisionCloudClick()
{
    // The address comes from MatchSelectedDevice; without a matched unit there is nowhere to send.
    if (fluxAddress.empty()) {
        ShowError("No Glendor IP address available.");
        return;
    }
    ui->btnProvisionCloud->setEnabled(false);
    // Held until ProvisionAnswered, so polls do not overwrite the label meanwhile.
    provisioning = true;
    ui->lblStatusValue->setText("Provisioning...");
    StartCloudThread(std::make_unique<TProvisionCloudThread>(this, main->GetFluxState().StatusPort(), fluxAddress,
                                                             cloudReceiveTimeoutMs));
}

void TfrmGlendor::cbEnableCloudClick()
{
    // A muted click came from the program, not the user; it is muted again afterwards, so only the
    // next press or space bar reaches here.
    if (cloudClickMuted)
        return;
    cloudClickMuted = true;
    if (fluxAddress.empty()) {
        ShowError("No Glendor IP address available.");
        return;
    }
    // Disabled until CloudEnableAnswered reports back.
    ui->cbEnableCloud->setEnabled(false);
    StartCloudThread(std::make_unique<TCloudEnableThread>(this, ui->cbEnableCloud->isChecked(),
                                                          main->GetFluxState().StatusPort(), fluxAddress,
                                                          cloudReceiveTimeoutMs));
}

void TfrmGlendor::StartCloudThread(std::unique_ptr<CloudRequestThread> thread)
{
    // Drops workers that have finished; wait(0) is also true for a worker that never started.
    cloudThreads.erase(std::remove_if(cloudThreads.begin(), cloudThreads.end(),
                                      [](const std::unique_ptr<CloudRequestThread>& done) {
                                          return done->wait(0);
                                      }),
                       cloudThreads.end());
    // The vector owns each worker until it is pruned or EndCloudThreads destroys it.
    cloudThreads.push_back(std::move(thread));
    cloudThreads.back()->start();
}

void TfrmGlendor::EndCloudThreads()
{
    // Each worker is stopped and waited for before any is destroyed.
    for (const std::unique_ptr<CloudRequestThread>& thread : cloudThreads)
        thread->StopAndWait();
    cloudThreads.clear();
}

void TfrmGlendor::ProvisionAnswered(const std::string& reply)
{
    provisioning = false;
    // An empty reply means the exchange failed; the button comes back on so the user can try
    // again.
    if (reply.empty()) {
        ui->lblStatusValue->setText("Comms error");
        ui->btnProvisionCloud->setEnabled(true);
        return;
    }
    for (const StatusItem& item : SplitStatusReply(reply)) {
        // Only the provision result item sets the label and the button.
        if (item.key != StatusKeyText(StatusKey::CloudProvisionResult))
            continue;
        ui->lblStatusValue->setText(Q(item.value));
        ui->btnProvisionCloud->setEnabled(!StatusValueGood(StatusKey::CloudProvisionResult, item.value));
    }
}

void TfrmGlendor::CloudEnableAnswered(bool requested, bool answered)
{
    ui->cbEnableCloud->setEnabled(true);
    // When the server answered, the box keeps the user's choice until the next poll; otherwise it
    // goes back to its state before the click.
    if (answered)
        return;
    ui->cbEnableCloud->setChecked(!requested);
    ShowError(requested ? "Failed to enable cloud connection." : "Failed to disable cloud connection.");
}
