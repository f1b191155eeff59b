/*
 * Runs a settings dialog whose pages show values from the instrument's tree and write edits back
 * as one combined command text. The constructor binds widgets and listeners to tree paths,
 * remembering each pair in bound so the destructor can detach them. It also wires every edit to
 * FlagChange and starts the timers. Edits set per-page flags and enable Apply. ApplyChanges checks
 * the typed text, joins the SettingsText part of each flagged page and sends it, and the Ack reply
 * clears the flags through OnInfoReply. Tree updates skip the flow and tube pages while they hold
 * edits, and the time and date pickers while those were edited.
 */
#include "TfrmSettings.h"
#include "ui_TfrmSettings.h"

#include "CommandInput.h"
#include "ControlEvents.h"
#include "DataItems.h"
#include "DeviceList.h"
#include "EditBoxItem.h"
#include "Item.h"
#include "LabelItem.h"
#include "ListBoxItem.h"
#include "MainNavigation.h"
#include "MainServices.h"
#include "MessageService.h"
#include "ModalDialog.h"
#include "NumberFormat.h"
#include "NodeInform.h"
#include "PanelControls.h"
#include "PanelState.h"
#include "RadioItem.h"
#include "RunProgram.h"
#include "Sensorinfo.h"
#include "SettingsFolder.h"
#include "SettingsText.h"
#include "ShownRefresh.h"
#include "SliderScale.h"
#include "WindowPlacement.h"
#include "ZoneNames.h"
#include "xmlError.h"
#include "xnode.h"
#include "xtree.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QShowEvent>
#include <QTabBar>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// This item flag bit marks the data items that are offered as integration channels.
constexpr int IntegrationChannelFlag = 0x10;
// These are the intake tube group's heights without and with the firmware update panel;
// chkTubeUpdateClick switches between them.
constexpr int TubeGroupHeight = 220;
constexpr int TubeGroupAdvancedHeight = 275;
// This panel-state file sits in the settings folder. FormShow loads it only when it exists, and
// ValidateIntegration and StartIntegration write it.
const char* const IntegrationIni = "integration.ini";
// The flow page polling period. Polling starts only when an Info or Ack reply finds the flow page
// current, and it stops as soon as the flow or the tube is edited.
constexpr std::chrono::milliseconds FlowPollInterval{3000};
// The device-list refresh period; RefreshTimerTimer restarts the timer each time so that it keeps
// firing.
constexpr std::chrono::milliseconds RefreshInterval{60000};
// Fires once per start.
constexpr std::chrono::milliseconds UpdateInterval{10000};
// When this environment variable is empty or unset, the launch button is hidden; otherwise its
// value is the program path.
const char* const PathcraftVariable = "PATHCRAFT_UTILITY_PATH";
const char* const MeteoQuery = "(MeteoDevices ?)";
const char* const DeviceListRefresh = "(MeteoDevices(DevList Refresh)";

// The result is empty when the child is absent, so callers cannot tell a missing child from an
// empty value.
std::string ChildValue(xnode* node, const char* name)
{
    xnode* child = node->FindChild(name);
    return child ? child->GetValue() : std::string();
}

std::string Text(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

// Only ASCII letters, digits, '-' and '.' pass, so non-ASCII letters that isLetterOrNumber accepts
// are still refused in the name.
bool IsNameKey(QChar key)
{
    return key.unicode() < 0x80 && (key.isLetterOrNumber() || key == '-' || key == '.');
}

void ShowChooseLoggerMessage()
{
    MessageService::Show("You need to choose a Sutron 9210 from the list", "Error", MsgButtons::Ok, MsgIcon::Error);
}

// The set covers digits, both decimal marks and exponent letters, and has no sign characters, so
// '+' and '-' keystrokes are filtered out.
bool IsFloatKey(QChar key)
{
    return key.isDigit() || key == '.' || key == ',' || key == 'e' || key == 'E';
}

} // namespace

// ptpValues holds the sent strings in the order of cmbPTP's items, so ApplyChanges can pick the
// value by combo index. The three timers call back into this dialog.
TfrmSettings::TfrmSettings(MainServices* main, MainNavigation* navigation, QWidget* owner, DataItems* dataItems)
    : QDialog(owner), ui(std::make_unique<Ui::TfrmSettings>()), main(main), navigation(navigation),
      dataItems(dataItems), modelKind(main->GetModelKind()), ptpValues{"off", "automatic", "slaveonly", "preferred"},
      timer(main->MakeTimer([this] { timerTimer(); })),
      RefreshTimer(main->MakeTimer([this] { RefreshTimerTimer(); })),
      UpdateTimer(main->MakeTimer([this] { UpdateTimerTimer(); }))
{
    ui->setupUi(this);
    KeepWindowPlaced(this);
    // The scale starts out marked for the flow-rate range 100 to 180, which rbSetFlowClick also
    // sets.
    flowScale = new SliderScale(ui->trackFlow, ui->panFlowScale);
    flowScale->Mark(ui->lblMin, 100);
    flowScale->Mark(ui->lblNominal, 150);
    flowScale->Mark(ui->lblMax, 180);
    // A fixed border: the design size, or more where the pages need it.
    setFixedSize(QSize(987, 431).expandedTo(sizeHint()));
    // The zone names fill the combo in ZoneNames order before zoneBinding is created below.
    for (int i = 0; i < ZoneNameCount; ++i)
        ui->cmbTimeZone->addItem(QString::fromLatin1(ZoneNames[i]));

    // Both timers start before the dialog is shown. btn9210ConnectClick starts UpdateTimer again
    // so the devices are queried once more after each connect.
    RefreshTimer->Start(RefreshInterval);
    UpdateTimer->Start(UpdateInterval);

    connect(ui->btnOK, &QPushButton::clicked, this, &TfrmSettings::btnOKClick);
    connect(ui->btnApply, &QPushButton::clicked, this, &TfrmSettings::btnApplyClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmSettings::btnCancelClick);
    connect(ui->btnCommand, &QPushButton::clicked, this, &TfrmSettings::btnCommandClick);
    connect(ui->btnRestart, &QPushButton::clicked, this, &TfrmSettings::btnRestartClick);
    connect(ui->sbIntegrationOn, &QToolButton::clicked, this, &TfrmSettings::sbIntegrationOnClick);
    connect(ui->sbIntegrationOff, &QToolButton::clicked, this, &TfrmSettings::sbIntegrationOffClick);

    // Every page edit goes into FlagChange with that page's flag, which also enables Apply.
    ControlEvents::SetOnChange(ui->timePicker, [this](QObject*) { FlagChange(flags.timeChanged); });
    ControlEvents::SetOnChange(ui->datePicker, [this](QObject*) { FlagChange(flags.dateChanged); });
    for (QWidget* list : {ui->cmbPTP, ui->cmbTimeZone})
        ControlEvents::SetOnChange(list, [this](QObject*) { FlagChange(flags.clockSyncChanged); });
    for (QWidget* button : {ui->rb5, ui->rb30})
        ControlEvents::SetOnClick(button, [this](QObject*) { FlagChange(flags.chopperChanged); });
    for (QWidget* edit : {ui->txtName, ui->txtIP, ui->txtMask, ui->txtGateway})
        ControlEvents::SetOnChange(edit, [this](QObject*) { FlagChange(flags.networkChanged); });
    // Besides flagging the network page, these two boxes enable or disable the static address
    // group.
    ControlEvents::SetOnClick(ui->chkDHCP, [this](QObject*) { chkDHCPClick(); });
    ControlEvents::SetOnClick(ui->chkStatic, [this](QObject*) { chkStaticClick(); });
    connect(ui->lv4470, &QTreeWidget::itemSelectionChanged, this, &TfrmSettings::lv4470Change);
    connect(ui->lv4470, &QTreeWidget::itemClicked, this, &TfrmSettings::lv4470Click);
    ControlEvents::SetOnChange(ui->txtIPV4, [this](QObject*) { FlagChange(flags.headChanged); });
    connect(ui->btnConnect, &QPushButton::clicked, this, &TfrmSettings::btnConnectClick);
    connect(ui->btnDisconnect, &QPushButton::clicked, this, &TfrmSettings::btnDisconnectClick);
    ControlEvents::SetOnClick(ui->rbKobu, [this](QObject*) { rbKobuClick(); });
    ControlEvents::SetOnClick(ui->rbSutron, [this](QObject*) { rbSutronClick(); });
    ControlEvents::SetOnClick(ui->rbCSI, [this](QObject*) { rbCSIClick(); });
    // Both lists share the handlers, but lv9210Change looks only at lv9210's selection. A click in
    // lvVeldraData therefore flags meteoChanged only when lv9210 has a selected row.
    for (QTreeWidget* list : {ui->lv9210, ui->lvVeldraData}) {
        connect(list, &QTreeWidget::itemSelectionChanged, this, &TfrmSettings::lv9210Change);
        connect(list, &QTreeWidget::itemClicked, this, &TfrmSettings::lv9210Click);
    }
    ControlEvents::SetOnChange(ui->txt9210Name, [this](QObject*) { FlagChange(flags.meteoChanged); });
    connect(ui->btn9210Connect, &QPushButton::clicked, this, &TfrmSettings::btn9210ConnectClick);
    connect(ui->btn9210Disconnect, &QPushButton::clicked, this, &TfrmSettings::btn9210DisconnectClick);
    connect(ui->btnMeteoRefresh, &QPushButton::clicked, this, &TfrmSettings::btnMeteoRefreshClick);
    connect(ui->btnPathcraftUtilityLaunch, &QPushButton::clicked, this,
            &TfrmSettings::btnPathcraftUtilityLaunchClick);
    ControlEvents::SetOnClick(ui->rbSetFlow, [this](QObject*) { rbSetFlowClick(); });
    ControlEvents::SetOnClick(ui->rbSetMotor, [this](QObject*) { rbSetMotorClick(); });
    ControlEvents::SetOnChange(ui->trackFlow, [this](QObject*) { trackFlowChange(); });
    // A change to the state or the address goes to flow_info_changed, which stops the poll timer
    // and flags the flow page.
    for (QWidget* control : {static_cast<QWidget*>(ui->cbFlowState), static_cast<QWidget*>(ui->udFlowAddress)})
        ControlEvents::SetOnChange(control, [this](QObject*) { flow_info_changed(); });
    ControlEvents::SetOnChange(ui->trackWatts, [this](QObject*) { tube_info_changed(); });
    ControlEvents::SetOnClick(ui->chkTubeUpdate, [this](QObject*) { chkTubeUpdateClick(); });
    connect(ui->btnUpdate, &QPushButton::clicked, this, &TfrmSettings::btnUpdateClick);
    for (QWidget* control : {static_cast<QWidget*>(ui->cmbIntegrator), static_cast<QWidget*>(ui->txtStartChannel),
                             static_cast<QWidget*>(ui->txtStopChannel), static_cast<QWidget*>(ui->txtStopTime)})
        ControlEvents::SetOnChange(control, [this](QObject*) { integrationStartOptsChange(); });
    for (QWidget* button : {ui->rbManualStart, ui->rbThresholdStart})
        ControlEvents::SetOnClick(button, [this](QObject*) { integrationStartOptsChange(); });
    for (QWidget* button : {ui->rbChannelStop, ui->rbTimeStop, ui->rbManualStop})
        ControlEvents::SetOnClick(button, [this](QObject*) { integrationStopOptsChange(); });
    // Key filtering for these four edits happens in eventFilter: the name edit takes name
    // characters, and the other three take float characters.
    for (QWidget* edit : {ui->txtName, ui->txtStartChannel, ui->txtStopChannel, ui->txtStopTime})
        edit->installEventFilter(this);

    // inform wraps a member handler in a NodeInform whose callback passes only the node on to the
    // handler.
    auto inform = [this](void (TfrmSettings::*handler)(xnode*)) {
        return std::make_unique<NodeInform>([this, handler](QWidget*, xnode* node) { (this->*handler)(node); },
                                            this);
    };
    dataTimeInform = inform(&TfrmSettings::OnDataTime);
    dataDateInform = inform(&TfrmSettings::OnDataDate);
    // OnDataTime and OnDataDate only store the text and call Request on this object, whose
    // callback is ShowDataClock.
    dataClockShown = std::make_unique<ShownRefresh>(this, [this] { ShowDataClock(); });
    ptpBinding = std::make_unique<ParallelListBox>(ui->cmbPTP, &ptpValues, false);
    zoneBinding = std::make_unique<ListBoxItem>(ui->cmbTimeZone, false, false);
    register7Inform = inform(&TfrmSettings::OnRegister7);
    nameBinding = std::make_unique<EditBoxItem>(ui->txtName);
    networkIPInform = inform(&TfrmSettings::OnNetworkIP);
    usbStateInform = inform(&TfrmSettings::OnUSBState);
    headNameBinding = std::make_unique<textLabelItem>(ui->lblHeadName);
    headStateBinding = std::make_unique<textLabelItem>(ui->lblHeadState);
    headListInform = inform(&TfrmSettings::OnHeadList);
    flowBoxInform = inform(&TfrmSettings::OnFlowBox);
    measuredFlowBinding = std::make_unique<LabelItem>(ui->lblMeasuredFlow, "", 1, LabelItem::SkipHidden);
    volFlowBinding = std::make_unique<LabelItem>(ui->lblVolFlow, "", 1, LabelItem::SkipHidden);
    flowPressureBinding = std::make_unique<LabelItem>(ui->lblFlowPres, "", 2, LabelItem::SkipHidden);
    flowDriveBinding = std::make_unique<LabelItem>(ui->lblMotorDrive, "", 1, LabelItem::SkipHidden);
    tubeInform = inform(&TfrmSettings::OnTube);
    tubeProgressInform = inform(&TfrmSettings::OnTubeUpdateProgress);
    meteoDeviceBinding = std::make_unique<textLabelItem>(ui->lbl9210Name);
    meteoAddressBinding = std::make_unique<EditBoxItem>(ui->txt9210Name);
    csiBinding = std::make_unique<RadioItem>(ui->rbCSI, "CSI");
    sutronBinding = std::make_unique<RadioItem>(ui->rbSutron, "SUTRON");
    meteoStateBinding = std::make_unique<textLabelItem>(ui->lbl9210State);
    meteoVersionBinding = std::make_unique<textLabelItem>(ui->lblVeldraOS);
    meteoProgramBinding = std::make_unique<textLabelItem>(ui->lblVeldraProgram);
    meteoSerialBinding = std::make_unique<textLabelItem>(ui->lblVeldraSerialNumber);
    meteoProductBinding = std::make_unique<textLabelItem>(ui->lblVeldraProductID);
    meteoDeviceListInform = inform(&TfrmSettings::OnMeteoDeviceList);
    meteoSensorsInform = inform(&TfrmSettings::OnMeteoSensors);
    meteoSensorInform = inform(&TfrmSettings::OnMeteoSensor);
    // The third argument chooses between a completion listener (the default) and a plain listener.
    // Bind returns null and records nothing when the tree or the path is missing.
    Bind("(KV4410(Data(Time)", dataTimeInform.get());
    Bind("(KV4410(Data(Date)", dataDateInform.get());
    Bind("(KV4410(Clock(PTP)", ptpBinding.get());
    Bind("(KV4410(Clock(Zone)", zoneBinding.get());
    Bind("(KV4410(Reg(Reg7)", register7Inform.get());
    Bind("(KV4410(Network(Name)", nameBinding.get());
    Bind("(KV4410(Network(IP)", networkIPInform.get());
    Bind("(KV4410(Info(USB)", usbStateInform.get());
    Bind("(KV4410(CH4(Head)", headNameBinding.get(), false);
    Bind("(KV4410(CH4(State)", headStateBinding.get(), false);
    Bind("(KV4410(CH4(DevList)", headListInform.get(), false);
    Bind("(KV4410(FlowBox)", flowBoxInform.get());
    Bind("(KV4410(Data(MeasFlowRate)", measuredFlowBinding.get());
    Bind("(KV4410(Data(VolFlowRate)", volFlowBinding.get());
    Bind("(KV4410(Data(FlowPressure)", flowPressureBinding.get());
    Bind("(KV4410(Data(FlowDrive)", flowDriveBinding.get());
    Bind("(KV4410(Tube)", tubeInform.get());
    Bind("(KV4410(TubeUpdate(Progress)", tubeProgressInform.get());
    // The same device path feeds two controls: a label and the editable address box.
    Bind("(KV4410(MeteoDevices(Device)", meteoDeviceBinding.get(), false);
    Bind("(KV4410(MeteoDevices(Device)", meteoAddressBinding.get(), false);
    // Both radio items watch the model path, each with its own model string.
    Bind("(KV4410(MeteoDevices(Model)", csiBinding.get(), false);
    Bind("(KV4410(MeteoDevices(Model)", sutronBinding.get(), false);
    Bind("(KV4410(MeteoDevices(DeviceState)", meteoStateBinding.get(), false);
    Bind("(KV4410(MeteoDevices(Version)", meteoVersionBinding.get(), false);
    Bind("(KV4410(MeteoDevices(Program)", meteoProgramBinding.get(), false);
    Bind("(KV4410(MeteoDevices(Serial)", meteoSerialBinding.get(), false);
    Bind("(KV4410(MeteoDevices(ProdID)", meteoProductBinding.get(), false);
    // Only these two nodes are marked with SetAcceptEmpty(true); the sensor-list listener is the
    // one that clears lvVeldraData.
    for (const auto& [path, listener] : {std::pair{"(KV4410(MeteoDevices(DevList)", meteoDeviceListInform.get()},
                                         std::pair{"(KV4410(MeteoSensors)", meteoSensorsInform.get()}}) {
        if (xnode* node = Bind(path, listener, false))
            node->SetAcceptEmpty(true);
    }
    Bind("(KV4410(MeteoSensors(Sensor)", meteoSensorInform.get());

    // The PTP label and combo are hidden for head kinds, yet ApplyChanges still sends the combo's
    // PTP value whenever the clock sync flag is set.
    if (IsHeadKind(modelKind)) {
        ui->lblPTP->hide();
        ui->cmbPTP->hide();
    }
    // The static address group starts disabled; chkStaticClick enables it.
    EnablePanel(false, ui->gbStatic, true);
    for (const auto& [column, width] : {std::pair{0, 200}, std::pair{1, 70}, std::pair{2, 133}})
        ui->lv4470->setColumnWidth(column, width);
    ui->lv4470->header()->setSectionResizeMode(QHeaderView::Fixed);
    ui->gbHIT->setFixedHeight(TubeGroupHeight);
    for (const auto& [column, width] : {std::pair{0, 150}, std::pair{1, 124}, std::pair{2, 155}})
        ui->lv9210->setColumnWidth(column, width);
    for (const auto& [column, width] : {std::pair{0, 150}, std::pair{1, 170}, std::pair{2, 100}, std::pair{3, 100}})
        ui->lvVeldraData->setColumnWidth(column, width);
    // The logger page starts on the list panel, with the program labels hidden.
    ShowLoggerPanel(false);
    if (qEnvironmentVariableIsEmpty(PathcraftVariable))
        ui->btnPathcraftUtilityLaunch->hide();
    ui->panUpdate->hide();
    // Only data items carrying the channel flag enter the combo. integratorItems keeps them at the
    // same indexes, so a combo index maps back to its item.
    if (dataItems) {
        for (int i = 0; i < dataItems->Count(); ++i) {
            Item* item = dataItems->GetItem(i);
            if (item->GetFlags() & IntegrationChannelFlag) {
                ui->cmbIntegrator->addItem(QString::fromWCharArray(item->GetWideLabel()));
                integratorItems.push_back(item);
            }
        }
    }
    // With at least one channel, the setup defaults to the first channel with manual start and
    // manual stop (mode 0).
    if (!integratorItems.empty()) {
        ui->cmbIntegrator->setCurrentIndex(0);
        integrationSetup.channel = integratorItems.front()->GetNode();
        integrationSetup.startWhenReached = 0;
        integrationSetup.stopMode = 0;
    }
    ui->pcSettings->setCurrentWidget(ui->tsTime);
    main->SetIntegrationPage(this);
}

// ReleaseTree runs in the destructor body, before the listener members are destroyed, so no node
// keeps a listener that has already been freed.
TfrmSettings::~TfrmSettings()
{
    ReleaseTree();
}

xnode* TfrmSettings::Bind(const char* path, nodelistener* listener, bool completion)
{
    xtree* tree = main->GetTree();
    xnode* node = tree ? tree->Query(path) : nullptr;
    if (!node)
        return nullptr;
    if (completion)
        node->AddCompletionListener(listener);
    else
        node->AddListener(listener);
    // Each node-listener pair is recorded so that ReleaseTree can undo it.
    bound.emplace_back(node, listener);
    return node;
}

void TfrmSettings::ReleaseTree()
{
    // Both removals are made for every pair, because bound does not record which kind of listener
    // was added.
    for (const auto& [node, listener] : bound) {
        node->RemoveCompletionListener(listener);
        node->RemoveListener(listener);
    }
    bound.clear();
}

// The flag is set through the reference and Apply is enabled; this method never clears a flag.
void TfrmSettings::FlagChange(bool& flag)
{
    flag = true;
    ui->btnApply->setEnabled(true);
}

// An absent tree, an absent node or an xmlError from the query all give an empty string, so
// callers compare the result only with known strings.
std::string TfrmSettings::TreeValue(const char* path) const
{
    try {
        xtree* tree = main->GetTree();
        xnode* node = tree ? tree->Query(path) : nullptr;
        return node ? node->GetValue() : std::string();
    } catch (const xmlError&) {
        return {};
    }
}

// The flags are copied, the excepted one is cleared, and the method reports whether any of the ten
// listed flags is still set. For example, with only meteoChanged set and meteoChanged as the
// exception, it returns false.
bool TfrmSettings::OtherFlagSet(bool ChangeFlags::*except) const
{
    ChangeFlags others = flags;
    others.*except = false;
    for (bool ChangeFlags::*flag :
         {&ChangeFlags::timeChanged, &ChangeFlags::dateChanged, &ChangeFlags::clockSyncChanged,
          &ChangeFlags::chopperChanged, &ChangeFlags::networkChanged, &ChangeFlags::flowChanged,
          &ChangeFlags::tubeChanged, &ChangeFlags::integrationChanged, &ChangeFlags::headChanged,
          &ChangeFlags::meteoChanged}) {
        if (others.*flag)
            return true;
    }
    return false;
}

// Every flag is replaced by a fresh ChangeFlags and Apply is disabled.
void TfrmSettings::ClearChangeFlags()
{
    flags = ChangeFlags();
    ui->btnApply->setEnabled(false);
}

// ---- Opening ----------------------------------------------------------------

void TfrmSettings::Open(unsigned page)
{
    // Flags are cleared before showing, so edits left from an earlier opening are not applied. The
    // window is then restored from minimized, raised and activated before the page is chosen.
    ClearChangeFlags();
    show();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
    ShowPage(page);

    // Each opening query waits for an Ack with a timeout of 2000. The Info reply's callback holds
    // a QPointer, so a reply that arrives after the dialog is destroyed is ignored.
    for (const std::string& query : OpeningQueries(modelKind))
        main->SendAndWait(query, "(Ack", {}, 2000);
    main->SendAndWait("(Info ?)", "(Info",
                      [self = QPointer<TfrmSettings>(this)] {
                          if (self)
                              self->OnInfoReply();
                      },
                      15000);

    // The model radios start from the tree's current model: "None", "Unknown" and the marker
    // string check rbKobu, three model names check rbCSI, and any other value leaves the radios
    // unchanged.
    const std::string model = TreeValue("(KV4410(MeteoDevices(Model)");
    if (model == "None" || model == "Unknown" || model == "KOBU")
        ui->rbKobu->setChecked(true);
    else if (model == "SUTRON")
        ui->rbSutron->setChecked(true);
    else if (model == "CSI" || model == "CR1000" || model == "CR3000")
        ui->rbCSI->setChecked(true);
}

// All tabs are hidden first. A known page number then shows that page alone with the tab bar
// hidden, while any other number shows the five general tabs and the bar.
void TfrmSettings::ShowPage(unsigned page)
{
    QTabWidget* pages = ui->pcSettings;
    for (int i = 0; i < pages->count(); ++i)
        pages->setTabVisible(i, false);
    setWindowTitle("Settings");

    QWidget* chosen = nullptr;
    switch (page) {
    case Time: chosen = ui->tsTime; break;
    case Network: chosen = ui->tsNetwork; break;
    case Manual: chosen = ui->tsManual; break;
    case Advanced: chosen = ui->tsAdvanced; break;
    case Head4470:
        chosen = ui->ts4470;
        setWindowTitle("KV-4470");
        break;
    // Opening the logger page restarts the refresh timer, asks for a fresh device list at once and
    // widens the dialog to at least 1350.
    case Veldra:
        chosen = ui->tsVeldra;
        RefreshTimer->Start(RefreshInterval);
        main->SendAndWait(DeviceListRefresh, "(Ack", {}, 2000);
        ui->tsVeldraData->setCurrentWidget(ui->tsInstrument);
        setFixedWidth(std::max(1350, sizeHint().width()));
        setWindowTitle("Veldra System");
        break;
    case Flow:
        chosen = ui->tsFlow;
        setWindowTitle("Flow Module");
        break;
    case Integration: chosen = ui->tsIntegration; break;
    case IntakeTube:
        chosen = ui->tsHIT;
        setWindowTitle("Heated Intake Tube");
        break;
    default: break;
    }

    if (chosen) {
        pages->setCurrentWidget(chosen);
        // Hiding its tab hid the page; choosing the page already current
        // does not show it again.
        chosen->show();
        pages->tabBar()->hide();
        return;
    }
    // Only the general pages get tabs; the other pages are reached only through their page number.
    for (QWidget* general : {ui->tsTime, ui->tsNetwork, ui->tsManual, ui->tsAdvanced, ui->tsIntegration})
        pages->setTabVisible(pages->indexOf(general), true);
    pages->tabBar()->show();
}

// This runs after the Info reply and after the Ack of an applied change, and both leave no pending
// edits. The flow poll restarts only when the flow page is the current page.
void TfrmSettings::OnInfoReply()
{
    ClearChangeFlags();
    if (ui->pcSettings->currentWidget() == ui->tsFlow)
        timer->Start(FlowPollInterval);
}

// Spontaneous show events come from the window system, so only shows that the program causes
// reload the saved integration panel.
void TfrmSettings::showEvent(QShowEvent* event)
{
    if (!event->spontaneous())
        FormShow();
    QDialog::showEvent(event);
}

void TfrmSettings::FormShow()
{
    if (QFile::exists(QString::fromStdString(GetSettingsDir() + IntegrationIni)))
        LoadPanelState(ui->panIntegration, IntegrationIni);
}

void TfrmSettings::closeEvent(QCloseEvent* event)
{
    FormClose();
    QDialog::closeEvent(event);
}

// Only the flow poll and the refresh timer stop; UpdateTimer is left as it is.
void TfrmSettings::FormClose()
{
    timer->Stop();
    RefreshTimer->Stop();
}

// ---- Applying ---------------------------------------------------------------

void TfrmSettings::btnApplyClick()
{
    // A network edit counts only while the Network page is current. From any other page the edit
    // is dropped before applying, so network fields are sent only from their own page.
    if (ui->pcSettings->currentWidget() != ui->tsNetwork)
        flags.networkChanged = false;
    ApplyChanges();
}

void TfrmSettings::btnOKClick()
{
    if (ui->pcSettings->currentWidget() != ui->tsNetwork)
        flags.networkChanged = false;
    // The dialog closes only when ApplyChanges accepts the typed fields and is not stopped at the
    // chopper question.
    if (ApplyChanges())
        close();
}

void TfrmSettings::btnCancelClick()
{
    // Cancel drops pending edits without sending anything.
    ClearChangeFlags();
    close();
}

// Only the text of flagged pages is checked, in a fixed order, and the first problem found is
// returned. For example, with a network edit and DHCP checked, only the name is checked. Meteo
// text is checked last.
std::string TfrmSettings::TypedFieldProblem() const
{
    std::vector<std::pair<const char*, std::string>> fields;
    if (flags.clockSyncChanged)
        fields.emplace_back("Time Zone", ui->cmbTimeZone->currentText().toStdString());
    if (flags.networkChanged) {
        fields.emplace_back("Instrument name", Text(ui->txtName));
        if (ui->chkStatic->isChecked()) {
            fields.emplace_back("IP address", Text(ui->txtIP));
            fields.emplace_back("Subnet mask", Text(ui->txtMask));
            fields.emplace_back("Default Gateway", Text(ui->txtGateway));
        }
    }
    if (flags.headChanged && !ui->lv4470->selectedItems().isEmpty())
        fields.emplace_back("KV-4470 Instrument", ui->lv4470->selectedItems().front()->text(0).toStdString());
    for (const auto& [name, text] : fields) {
        std::string problem = CommandTextProblem(name, text);
        if (!problem.empty())
            return problem;
    }
    return flags.meteoChanged ? MeteoFieldProblem() : std::string();
}

std::string TfrmSettings::MeteoFieldProblem() const
{
    // With rbCSI checked the typed address is checked; otherwise the selected row's name is
    // checked, and no selection gives no problem.
    if (ui->rbCSI->isChecked())
        return CommandTextProblem("Datalogger IP address", Text(ui->txt9210Name));
    const QList<QTreeWidgetItem*> selected = ui->lv9210->selectedItems();
    if (!selected.isEmpty())
        return CommandTextProblem("Instrument", selected.front()->text(0).toStdString());
    return {};
}

// Joins the flagged pages into one text in a fixed order (clock, sync, chopper, network, flow,
// tube, head, meteo) and sends it once. An empty text sends nothing, but Apply is still disabled
// and the result is true.
bool TfrmSettings::ApplyChanges()
{
    const std::string problem = TypedFieldProblem();
    if (!problem.empty()) {
        MessageService::Show(problem, "Error", MsgButtons::Ok, MsgIcon::Error);
        return false;
    }

    std::string text;
    if (flags.timeChanged || flags.dateChanged) {
        const QTime time = ui->timePicker->time();
        const QDate date = ui->datePicker->date();
        text += ClockPart(time.hour(), time.minute(), time.second(), date.year(), date.month(), date.day());
    }
    if (flags.clockSyncChanged) {
        const int index = ui->cmbPTP->currentIndex();
        // An index outside ptpValues, such as -1 for no selection, sends "off".
        const std::string ptp = index >= 0 && index < int(ptpValues.size()) ? ptpValues[index] : "off";
        text += ClockSyncPart(ptp, ui->cmbTimeZone->currentText().toStdString());
    }
    if (flags.chopperChanged) {
        // An empty answer returns false with nothing sent and the flags kept. No leaves out only
        // the chopper part, and the other pages still go out.
        const std::optional<MsgAnswer> answer =
            ShowFromWindow(this,
                           "Changing between the Summer and the Winter settings requires a recalibration. "
                           "Are you sure you want to change this setting?",
                           "Warning", MsgButtons::YesNo, MsgIcon::Warning);
        if (!answer)
            return false;
        // rb5 checked means the winter value: 5 for head kinds and 188 for the others.
        if (answer == MsgAnswer::Yes)
            text += ChopperPart(ChopperRegisterValue(modelKind, ui->rb5->isChecked()));
    }
    if (flags.networkChanged) {
        NetworkSettings network;
        network.name = Text(ui->txtName);
        network.isStatic = ui->chkStatic->isChecked();
        network.address = Text(ui->txtIP);
        network.netmask = Text(ui->txtMask);
        network.gateway = Text(ui->txtGateway);
        text += NetworkPart(network);
    }
    if (flags.flowChanged) {
        // The slider value is sent as it stands: tenths in flow mode (100 to 180) and percent in
        // motor mode (0 to 100), with FlowPart adding bit 15 for the motor.
        const FlowSetting setting{ui->rbSetMotor->isChecked(), ui->trackFlow->value()};
        // Any state text other than "Off" counts as on.
        text += FlowPart(ui->udFlowAddress->value(), ui->cbFlowState->currentText() != "Off", setting);
    }
    // The watt label's text is sent; tube_info_changed formats it from the slider.
    if (flags.tubeChanged)
        text += TubePart(ui->lblWatts->text().toStdString());
    // Integration settings are not added to the text. ValidateIntegration stores them in
    // integrationSetup and in the panel file instead.
    if (flags.integrationChanged)
        ValidateIntegration();
    if (flags.headChanged && !ui->lv4470->selectedItems().isEmpty())
        text += HeadPart(ui->lv4470->selectedItems().front()->text(0).toStdString());
    if (flags.meteoChanged)
        text += MeteoPart();

    // The Ack callback clears every flag through OnInfoReply, so the flags stay set until the
    // instrument acknowledges, although Apply is disabled right away.
    if (!text.empty()) {
        main->SendAndWait(text, "(Ack",
                          [self = QPointer<TfrmSettings>(this)] {
                              if (self)
                                  self->OnInfoReply();
                          },
                          2000);
    }
    ui->btnApply->setEnabled(false);
    return true;
}

// ---- Time and Advanced pages ------------------------------------------------

void TfrmSettings::OnDataTime(xnode* node)
{
    // Only the text is stored here; ShowDataClock decides whether the picker may change.
    dataTime = node->GetValue();
    dataClockShown->Request();
}

void TfrmSettings::OnDataDate(xnode* node)
{
    dataDate = node->GetValue();
    dataClockShown->Request();
}

void TfrmSettings::ShowDataClock()
{
    // Each picker follows the instrument only while the user has not edited it. The scan expects
    // "HH:MM:SS:mmm", so "14:03:09:250" shows 14:03:09.
    if (!flags.timeChanged && !dataTime.empty()) {
        int hour = 0, minute = 0, second = 0, millisecond = 0;
        std::sscanf(dataTime.c_str(), "%2d:%2d:%2d:%3d", &hour, &minute, &second, &millisecond);
        // The picker shows whole seconds.
        const QTime time(hour, minute, second);
        if (time.isValid() && time != ui->timePicker->time())
            ui->timePicker->setTime(time);
    }
    if (!flags.dateChanged && !dataDate.empty()) {
        int year = 0, month = 0, day = 0;
        // Dates arrive as "YYYY-MM-DD", and a result that makes no valid date, such as month 13,
        // is ignored.
        std::sscanf(dataDate.c_str(), "%4d-%2d-%2d", &year, &month, &day);
        const QDate date(year, month, day);
        if (date.isValid() && date != ui->datePicker->date())
            ui->datePicker->setDate(date);
    }
}

void TfrmSettings::OnRegister7(xnode* node)
{
    // A register value that matches neither choice leaves both radios unchanged.
    switch (ChopperChoiceOf(modelKind, node->GetInt())) {
    case ChopperChoice::Winter: ui->rb5->setChecked(true); break;
    case ChopperChoice::Summer: ui->rb30->setChecked(true); break;
    case ChopperChoice::None: break;
    }
}

// ---- Network page -----------------------------------------------------------

void TfrmSettings::OnNetworkIP(xnode* node)
{
    // Any type other than "dhcp", including a missing Type, checks static. The address fields are
    // filled from the node either way, with empty text for missing children.
    if (ChildValue(node, "Type") == "dhcp")
        ui->chkDHCP->setChecked(true);
    else
        ui->chkStatic->setChecked(true);
    ui->txtIP->setText(QString::fromStdString(ChildValue(node, "Address")));
    ui->txtMask->setText(QString::fromStdString(ChildValue(node, "Netmask")));
    ui->txtGateway->setText(QString::fromStdString(ChildValue(node, "Gateway")));
    ui->lblMAC->setText(QString::fromStdString(ChildValue(node, "MAC")));
}

void TfrmSettings::chkDHCPClick()
{
    EnablePanel(false, ui->gbStatic, true);
    FlagChange(flags.networkChanged);
}

void TfrmSettings::chkStaticClick()
{
    EnablePanel(true, ui->gbStatic, true);
    FlagChange(flags.networkChanged);
}

void TfrmSettings::btnRestartClick()
{
    // The reset is sent without waiting, and only when AskYesNo returns true.
    if (AskYesNo("Are you sure you want to reboot the instrument?", "Continue"))
        main->SendCommand("(Program(Reset TRUE))", false);
}

// Only the four edits registered in the constructor send events here. Anything that is not a key
// press goes on to the base filter.
bool TfrmSettings::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const QString typed = static_cast<QKeyEvent*>(event)->text();
    // A key press that types no text or several characters passes unfiltered.
    if (typed.size() != 1 || typed.at(0).unicode() < 0x20)
        return false; // editing and control keys, backspace included
    const QChar key = typed.at(0);
    // Returning true swallows the key, so 'x' in a channel edit or '_' in the name edit is
    // dropped.
    return watched == ui->txtName ? !IsNameKey(key) : !IsFloatKey(key);
}

// ---- KV-4470 page -----------------------------------------------------------

void TfrmSettings::OnHeadList(xnode* node)
{
    // The list is rebuilt on every update with a fixed None row first, so choosing that row puts
    // "None" in the host box and sends the head as None.
    ui->lv4470->clear();
    ui->lv4470->addTopLevelItem(new QTreeWidgetItem(QStringList{"None", "-", "-"}));
    for (const DeviceListEntry& head : ParseDeviceList(node->GetValue()))
        ui->lv4470->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromStdString(head.name),
                                                                    QString::fromStdString(head.version),
                                                                    QString::fromStdString(head.address)}));
}

// A selection change and a click both copy the first column into the host box, but a click flags
// the head even when nothing is selected.
void TfrmSettings::lv4470Change()
{
    const QList<QTreeWidgetItem*> selected = ui->lv4470->selectedItems();
    if (selected.isEmpty())
        return;
    FlagChange(flags.headChanged);
    ui->txtIPV4->setText(selected.front()->text(0));
}

void TfrmSettings::lv4470Click()
{
    FlagChange(flags.headChanged);
    const QList<QTreeWidgetItem*> selected = ui->lv4470->selectedItems();
    if (!selected.isEmpty())
        ui->txtIPV4->setText(selected.front()->text(0));
}

void TfrmSettings::btnConnectClick()
{
    // The host box is checked rather than the list row, so a typed host works as well.
    const std::string host = Text(ui->txtIPV4);
    const std::string problem = CommandTextProblem("KV-4470 Hostname", host);
    if (!problem.empty()) {
        MessageService::Show(problem, "Error", MsgButtons::Ok, MsgIcon::Error);
        return;
    }
    // Apply turns off only when none of the eight listed flags is set. The head flag then clears
    // because the head is sent directly below, outside ApplyChanges.
    const ChangeFlags& f = flags;
    if (!f.timeChanged && !f.dateChanged && !f.chopperChanged && !f.networkChanged && !f.flowChanged &&
        !f.clockSyncChanged && !f.integrationChanged && !f.tubeChanged)
        ui->btnApply->setEnabled(false);
    flags.headChanged = false;
    // The head goes out at once without waiting for an Ack, after which the dialog hands over to
    // site setup and closes.
    main->SendCommand(HeadPart(host), false);
    navigation->ShowSiteSetup();
    close();
}

void TfrmSettings::btnDisconnectClick()
{
    // Disconnecting is a connect to the host "None".
    ui->txtIPV4->setText("None");
    btnConnectClick();
}

// ---- Veldra page -----------------------------------------------------------

void TfrmSettings::FillDeviceList()
{
    // lv9210 is rebuilt from the tree's device list with a None row first, keeping only the
    // entries whose model string matches the checked radio.
    ui->lv9210->clear();
    ui->lv9210->addTopLevelItem(new QTreeWidgetItem(QStringList{"None", "-", "-", "-"}));
    const char* model = ui->rbKobu->isChecked() ? "KOBU" : "SUTRON";
    for (const MeteoDeviceEntry& device : MeteoDeviceList(TreeValue("(KV4410(MeteoDevices(DevList)"), model))
        ui->lv9210->addTopLevelItem(new QTreeWidgetItem(
            QStringList{QString::fromStdString(device.name), QString::fromStdString(device.address),
                        QString::fromStdString(device.serial), QString::fromStdString(device.state)}));
}

void TfrmSettings::ShowLoggerPanel(bool csi)
{
    // rbCSI shows its own panel and the program labels, while the other two models share the list
    // panel.
    ui->panCSI->setVisible(csi);
    ui->panSutron->setVisible(!csi);
    ui->lblVeldraProgramLabel->setVisible(csi);
    ui->lblVeldraProgram->setVisible(csi);
}

void TfrmSettings::rbSutronClick()
{
    FillDeviceList();
    FlagChange(flags.meteoChanged);
    ShowLoggerPanel(false);
}

void TfrmSettings::rbKobuClick()
{
    // Both list-based models share the same handling; FillDeviceList tells them apart by checking
    // rbKobu.
    rbSutronClick();
}

void TfrmSettings::rbCSIClick()
{
    // rbCSI uses a typed address, so no list is refilled.
    FlagChange(flags.meteoChanged);
    ShowLoggerPanel(true);
}

void TfrmSettings::lv9210Change()
{
    if (!ui->lv9210->selectedItems().isEmpty())
        FlagChange(flags.meteoChanged);
}

void TfrmSettings::lv9210Click()
{
    lv9210Change();
}

// rbCSI sends the typed address. Otherwise the selected row's name goes out with the same model
// string for both list radios. With neither, nothing is added, and the user is asked to choose a
// logger unless the state label reads "Ready".
std::string TfrmSettings::MeteoPart()
{
    const QList<QTreeWidgetItem*> selected = ui->lv9210->selectedItems();
    if (ui->rbCSI->isChecked())
        return MeteoDevicePart(Text(ui->txt9210Name), "CSI");
    if (!selected.isEmpty())
        return MeteoDevicePart(selected.front()->text(0).toStdString(), "SUTRON");
    if (ui->lbl9210State->text() != "Ready")
        ShowChooseLoggerMessage();
    return {};
}

void TfrmSettings::btn9210ConnectClick()
{
    // Nothing happens unless the meteo page has edits, and any problem stops the method before a
    // flag changes.
    if (!flags.meteoChanged)
        return;
    const std::string problem = MeteoFieldProblem();
    if (!problem.empty()) {
        MessageService::Show(problem, "Error", MsgButtons::Ok, MsgIcon::Error);
        return;
    }
    const QList<QTreeWidgetItem*> selected = ui->lv9210->selectedItems();
    std::string text;
    // The typed box and the selected row both reading "None" mean disconnect, sent as None for
    // both device and model; btn9210DisconnectClick sets up exactly this case.
    if (Text(ui->txt9210Name) == "None" && !selected.isEmpty() && selected.front()->text(0) == "None") {
        text = MeteoDevicePart("None", "None");
    } else if (ui->rbCSI->isChecked()) {
        text = MeteoDevicePart(Text(ui->txt9210Name), "CSI");
    } else if (ui->rbSutron->isChecked() || ui->rbKobu->isChecked()) {
        if (!selected.isEmpty())
            text = MeteoDevicePart(selected.front()->text(0).toStdString(), "SUTRON");
        else
            ShowChooseLoggerMessage();
    }
    // Apply turns off only when no other page has edits. The meteo flag then clears, even when
    // nothing is sent.
    if (!OtherFlagSet(&ChangeFlags::meteoChanged))
        ui->btnApply->setEnabled(false);
    flags.meteoChanged = false;
    if (!text.empty())
        main->SendAndWait(text, "(Ack", {}, 2000);
    // Restarting the update timer queries the devices again after the interval, so the page can
    // show the new state.
    UpdateTimer->Start(UpdateInterval);
}

void TfrmSettings::btn9210DisconnectClick()
{
    // Selecting the None row and typing "None" set up the case that btn9210ConnectClick turns into
    // a disconnect. The sensor table is cleared at once.
    if (QTreeWidgetItem* none = ui->lv9210->topLevelItem(0))
        ui->lv9210->setCurrentItem(none);
    ui->txt9210Name->setText("None");
    ui->lvVeldraData->clear();
    btn9210ConnectClick();
}

void TfrmSettings::btnMeteoRefreshClick()
{
    main->SendAndWait(DeviceListRefresh, "(Ack", {}, 2000);
}

// The timer rearms itself every time, but the refresh is sent only while auto refresh is checked.
void TfrmSettings::RefreshTimerTimer()
{
    RefreshTimer->Start(RefreshInterval);
    if (ui->chkAutoRefresh->isChecked())
        btnMeteoRefreshClick();
}

void TfrmSettings::UpdateTimerTimer()
{
    main->SendAndWait(MeteoQuery, "(Ack", {}, 2000);
}

// This does nothing; FillDeviceList and the launch button read the list from the tree instead.
void TfrmSettings::OnMeteoDeviceList(xnode*) {}

void TfrmSettings::OnMeteoSensors(xnode*)
{
    // The sensor table is emptied here, and each OnMeteoSensor call adds one row.
    ui->lvVeldraData->clear();
}

void TfrmSettings::OnMeteoSensor(xnode* node)
{
    const std::string name = ChildValue(node, "Name");
    // Sensors without a name are skipped.
    if (name.empty())
        return;
    std::string value = ChildValue(node, "Value");
    CheckNumberText(value);
    std::string code, type, units;
    // The type and unit codes are parsed with atol, so a code that is not numeric becomes 0.
    MeteoVariableInfo(unsigned(std::atol(ChildValue(node, "Type").c_str())), code, type);
    MeteoUnitText(unsigned(std::atol(ChildValue(node, "Units").c_str())), units);
    ui->lvVeldraData->addTopLevelItem(new QTreeWidgetItem(QStringList{
        QString::fromStdString(name), QString::fromStdString(type), QString::fromStdString(units),
        QString::fromStdString(value)}));
}

void TfrmSettings::btnPathcraftUtilityLaunchClick()
{
    // The path comes from the same environment variable that decides whether the button is shown.
    const std::string path = qEnvironmentVariable(PathcraftVariable).toStdString();
    // The arguments come from the shown product ID, the shown logger name and the tree's device
    // list.
    RunProgram(path, PathcraftArguments(ui->lblVeldraProductID->text().toStdString(),
                                        ui->lbl9210Name->text().toStdString(),
                                        TreeValue("(KV4410(MeteoDevices(DevList)")));
}

// ---- Flow Module page -------------------------------------------------------

void TfrmSettings::OnFlowBox(xnode* node)
{
    // Updates are ignored while a flow edit is pending. A node that lacks any of the three
    // children changes nothing.
    if (flags.flowChanged)
        return;
    try {
        xnode* address = node->FindChild("BusAddress");
        xnode* state = node->FindChild("State");
        xnode* rate = node->FindChild("SetFlowRate");
        if (!address || !state || !rate)
            return;
        ui->udFlowAddress->setValue(address->GetInt());
        // findText returns -1 when the combo lacks the text, and that index clears the selection.
        ui->cbFlowState->setCurrentIndex(ui->cbFlowState->findText(state->GetInt() == 1 ? "On" : "Off"));
        // A rate with bit 15 set checks the motor radio, so 32818 selects motor mode with the
        // slider at 50.
        const FlowSetting setting = FlowSettingOf(rate->GetInt());
        (setting.motor ? ui->rbSetMotor : ui->rbSetFlow)->setChecked(true);
        ui->trackFlow->setValue(setting.position);
    } catch (const xmlError& error) {
        // A malformed value only logs a warning, and the controls already set keep their new
        // values.
        qWarning("Flow module update not shown: %s", error.what());
    }
}

void TfrmSettings::rbSetFlowClick()
{
    // In flow mode the slider runs in tenths of SLPM from 100 to 180, so the end labels read 10
    // and 18 and the nominal mark sits at 150.
    ui->trackFlow->setRange(100, 180);
    ui->lblFlowLabel->setText("Flow Rate (SLPM):");
    ui->lblMin->setText("10");
    ui->lblMid->clear();
    ui->lblMax->setText("18");
    ui->lblNominal->show();
    // The marks are placed again because both the label texts and the range changed.
    flowScale->Mark(ui->lblMin, 100);
    flowScale->Mark(ui->lblNominal, 150);
    flowScale->Mark(ui->lblMax, 180);
    trackFlowChange();
}

void TfrmSettings::rbSetMotorClick()
{
    // In motor mode the slider runs from 0 to 100 percent, and the mid label takes the place of
    // the nominal one.
    ui->trackFlow->setRange(0, 100);
    ui->lblFlowLabel->setText("Flow Rate (%):");
    ui->lblMin->setText("0");
    ui->lblMid->setText("50");
    ui->lblMax->setText("100");
    ui->lblNominal->hide();
    flowScale->Mark(ui->lblMin, 0);
    flowScale->Mark(ui->lblMid, 50);
    flowScale->Mark(ui->lblMax, 100);
    trackFlowChange();
}

// In flow mode the value is scaled from tenths, so 153 becomes 15.3 before formatting; motor
// values are shown unscaled.
void TfrmSettings::trackFlowChange()
{
    float value = float(ui->trackFlow->value());
    if (ui->rbSetFlow->isChecked())
        value *= 0.1f;
    ui->lblSetFlow->setText(QString::fromStdString(FloatToText(value, 1, false)));
    // Every slider move flags the flow page and stops polling, and so does each mode switch, since
    // both mode handlers call this method.
    flow_info_changed();
}

void TfrmSettings::flow_info_changed()
{
    // Polling stays off until OnInfoReply restarts it after a reply that finds the flow page
    // current.
    timer->Stop();
    FlagChange(flags.flowChanged);
}

void TfrmSettings::timerTimer()
{
    // The timer is rearmed before sending, so polling goes on every interval until the timer is
    // stopped.
    timer->Start(FlowPollInterval);
    main->SendAndWait("(FlowBox ?)", "(Ack", {}, 2000);
}

// ---- Intake Tube page -------------------------------------------------------

void TfrmSettings::OnTube(xnode* node)
{
    // A pending tube edit blocks updates, and each child of the node is optional.
    if (flags.tubeChanged)
        return;
    try {
        if (xnode* status = node->FindChild("Status"))
            ui->lblTubeStatus->setText(QString::fromStdString(TubeStatusText(status->GetInt())));
        // The slider holds tenths of a watt, truncated toward zero, so 12.37 W becomes 123.
        if (xnode* watts = node->FindChild("SetWatts"))
            ui->trackWatts->setValue(int(std::trunc(watts->GetDouble() * 10)));
        if (xnode* board = node->FindChild("BoardTemp"))
            ui->lblBoardTemp->setText(QString::fromStdString(FloatToText(float(board->GetDouble()), 1, false)));
        if (xnode* vin = node->FindChild("Vin"))
            ui->lblVin->setText(QString::fromStdString(FloatToText(float(vin->GetDouble()), 1, false)));
    } catch (const xmlError& error) {
        qWarning("Intake tube update not shown: %s", error.what());
    }
}

void TfrmSettings::tube_info_changed()
{
    // This reverses OnTube's scaling, so slider 123 shows 12.3. It also stops the shared poll
    // timer.
    ui->lblWatts->setText(QString::fromStdString(FloatToText(ui->trackWatts->value() * 0.1f, 1, false)));
    timer->Stop();
    FlagChange(flags.tubeChanged);
}

void TfrmSettings::chkTubeUpdateClick()
{
    const bool advanced = ui->chkTubeUpdate->isChecked();
    // The group grows by 55 to make room for the update panel.
    ui->gbHIT->setFixedHeight(advanced ? TubeGroupAdvancedHeight : TubeGroupHeight);
    ui->panUpdate->setVisible(advanced);
}

// Reads the USB state from the tree. Going by the messages, 1 means logging and 2 means a drive is
// present. Any other value, including 0 when the node is missing or unreadable, asks the user to
// insert the drive.
void TfrmSettings::btnUpdateClick()
{
    int state = 0;
    xtree* tree = main->GetTree();
    if (xnode* node = tree ? tree->Find("(KV4410(Info(USB(State)") : nullptr) {
        try {
            state = node->GetInt();
        } catch (const xmlError& error) {
            qWarning("USB state not read: %s", error.what());
        }
    }
    if (state == 1) {
        MessageService::Show("You must stop logging data before the intake tube can be updated.", "Warning",
                             MsgButtons::Ok, MsgIcon::Warning);
        return;
    }
    if (state != 2) {
        MessageService::Show("Make sure you have the USB drive inserted that contains the intake tube firmware "
                             "update.",
                             "Warning", MsgButtons::Ok, MsgIcon::Warning);
        return;
    }
    // An empty answer cancels without a message. The name is checked like other command text
    // before it is embedded in the command.
    const std::string name =
        MessageService::AskText("Name of firmware file you placed on the USB drive", "Enter file name", "");
    if (name.empty())
        return;
    const std::string problem = CommandTextProblem("Firmware file name", name);
    if (!problem.empty()) {
        MessageService::Show(problem, "Error", MsgButtons::Ok, MsgIcon::Error);
        return;
    }
    // SetKeepWaiting(true) pairs with the false calls in OnTubeUpdateProgress on an error or on
    // completion, which also enable the group again.
    main->SetKeepWaiting(true);
    ui->pbUpdate->setValue(0);
    main->SendCommand("(TubeUpdate(Name " + name + "))", false);
    ui->lblTubeStatus->setText("Updating");
    EnablePanel(false, ui->gbHIT, true);
}

void TfrmSettings::OnTubeUpdateProgress(xnode* node)
{
    // Progress is a fraction: a negative value reports failure, exactly 1 reports completion, and
    // anything else only moves the bar, so 0.42 shows 42.
    double progress = 0;
    try {
        progress = node->GetDouble();
    } catch (const xmlError&) {
        return;
    }
    if (progress < 0) {
        main->SetKeepWaiting(false);
        EnablePanel(true, ui->gbHIT, true);
        MessageService::Show("An error occurred while updating the intake tube. Cycle power on the intake tube "
                             "and try the update again.",
                             "Error", MsgButtons::Ok, MsgIcon::Error);
        return;
    }
    ui->pbUpdate->setValue(int(progress * 100));
    if (progress != 1)
        return;
    main->SetKeepWaiting(false);
    EnablePanel(true, ui->gbHIT, true);
    // After success the tube page is queried again, so the power settings show fresh values.
    main->SendAndWait("(Tube ?)", "(Ack", {}, 2000);
    MessageService::Show("The update completed successfully.  Please verify power settings and restart logging.",
                         "Success", MsgButtons::Ok, MsgIcon::Information);
}

// ---- Manual page ------------------------------------------------------------

void TfrmSettings::btnCommandClick()
{
    // Each line of the box is sent ending in CR LF, and the empty last piece left by a final
    // newline is dropped, so "A\nB\n" gives "A\r\nB\r\n".
    QStringList lines = ui->memCommand->toPlainText().split('\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    std::string text;
    for (const QString& line : lines)
        text += line.toStdString() + "\r\n";
    if (text.empty())
        return;
    // Unrecognised and head kinds send without waiting and keep the text. Other kinds wait for an
    // Ack and clear the box only then.
    if (modelKind == ModelUnrecognised || IsHeadKind(modelKind)) {
        main->SendCommand(text, false);
        return;
    }
    main->SendAndWait(text, "(Ack",
                      [self = QPointer<TfrmSettings>(this)] {
                          if (self)
                              self->ClearCommandText();
                      },
                      2000);
}

void TfrmSettings::ClearCommandText()
{
    ui->memCommand->clear();
}

// ---- Logging to USB ---------------------------------------------------------

void TfrmSettings::OnUSBState(xnode* node)
{
    // Any State other than 1 or 5 enables the pages, and 1 or 5 disables them. A missing or
    // unreadable State leaves them unchanged.
    int state = 0;
    try {
        xnode* stateNode = node->FindChild("State");
        if (!stateNode)
            return;
        state = stateNode->GetInt();
    } catch (const xmlError&) {
        return;
    }
    const bool enable = state != 1 && state != 5;
    EnablePanel(enable, ui->tsTime, false);
    EnablePanel(enable, ui->tsNetwork, true);
    EnablePanel(enable, ui->tsManual, false);
    EnablePanel(enable, ui->tsAdvanced, false);
    EnablePanel(enable, ui->ts4470, false);
    EnablePanel(enable, ui->tsFlow, false);
    EnablePanel(enable, ui->tsHIT, false);
    EnablePanel(enable, ui->tsFlow, false);
    EnablePanel(enable, ui->panLoggers, false);
}

// ---- Integration page -------------------------------------------------------

void TfrmSettings::integrationStartOptsChange()
{
    // The start value can be edited in every start mode except manual.
    FlagChange(flags.integrationChanged);
    ui->txtStartChannel->setEnabled(!ui->rbManualStart->isChecked());
}

void TfrmSettings::integrationStopOptsChange()
{
    FlagChange(flags.integrationChanged);
    // The stop channel can be edited only in channel mode, and the stop time only in time mode.
    ui->txtStopChannel->setEnabled(ui->rbChannelStop->isChecked());
    ui->txtStopTime->setEnabled(!ui->rbManualStop->isChecked() && !ui->rbChannelStop->isChecked());
}

// Copies the integration choices into integrationSetup: start mode 0 is manual and 1 is threshold;
// stop mode 0 is manual, 1 is a channel value and 2 is a time. The channel is null when no combo
// entry is selected.
bool TfrmSettings::ValidateIntegration()
{
    const int index = ui->cmbIntegrator->currentIndex();
    integrationSetup.channel =
        index >= 0 && index < int(integratorItems.size()) ? integratorItems[index]->GetNode() : nullptr;
    bool result = true;
    // A value IsNumeric accepts but the whole text does not give: false, no message.
    auto read = [&result](const QLineEdit* edit, float& value) {
        if (!ReadWholeFloat(Text(edit), value))
            result = false;
    };

    if (ui->rbManualStart->isChecked()) {
        integrationSetup.startWhenReached = 0;
        integrationSetup.startValue = 0;
    } else if (!IsNumeric(ui->txtStartChannel)) {
        MessageService::Show("Enter a floating point number for the integration start value.", "Error",
                             MsgButtons::Ok, MsgIcon::Error);
        // A failed IsNumeric check shows a message and returns before the flag clears or the file
        // is written.
        return false;
    } else {
        integrationSetup.startWhenReached = 1;
        read(ui->txtStartChannel, integrationSetup.startValue);
    }

    if (ui->rbManualStop->isChecked()) {
        integrationSetup.stopMode = 0;
        integrationSetup.stopValue = 0;
    } else if (ui->rbChannelStop->isChecked()) {
        if (!IsNumeric(ui->txtStopChannel)) {
            MessageService::Show("Enter a floating point number for the integration stop value.", "Error",
                                 MsgButtons::Ok, MsgIcon::Error);
            return false;
        }
        integrationSetup.stopMode = 1;
        read(ui->txtStopChannel, integrationSetup.stopValue);
    } else {
        if (!IsNumeric(ui->txtStopTime)) {
            MessageService::Show("Enter an integer for the integration stop duration.", "Error", MsgButtons::Ok,
                                 MsgIcon::Error);
            return false;
        }
        integrationSetup.stopMode = 2;
        read(ui->txtStopTime, integrationSetup.stopValue);
    }

    // This point is reached only after every message check has passed, and the panel file is
    // written only when every value was also read.
    flags.integrationChanged = false;
    if (result)
        SavePanelState(ui->panIntegration, IntegrationIni);
    return result;
}

// The panel is locked and the on/off buttons are swapped before validating. On success the result
// points to the dialog's own integrationSetup, which stays valid while the dialog lives.
IntegrationSetup* TfrmSettings::StartIntegration()
{
    EnablePanel(false, ui->panIntegration, true);
    ui->sbIntegrationOn->setEnabled(false);
    ui->sbIntegrationOff->setEnabled(true);
    if (!ValidateIntegration())
        return nullptr;
    SavePanelState(ui->panIntegration, IntegrationIni);
    return &integrationSetup;
}

// Undoes StartIntegration's button and panel changes.
void TfrmSettings::EndIntegration()
{
    ui->sbIntegrationOn->setEnabled(true);
    ui->sbIntegrationOff->setEnabled(false);
    EnablePanel(true, ui->panIntegration, true);
}

void TfrmSettings::sbIntegrationOnClick()
{
    if (!ValidateIntegration())
        return;
    // Apply turns off only when none of the eight listed flags is set.
    const ChangeFlags& f = flags;
    if (!f.timeChanged && !f.dateChanged && !f.chopperChanged && !f.networkChanged && !f.flowChanged &&
        !f.clockSyncChanged && !f.headChanged && !f.tubeChanged)
        ui->btnApply->setEnabled(false);
    main->StartIntegration();
}

void TfrmSettings::sbIntegrationOffClick()
{
    main->StopIntegration();
}
