/*
 * Runs the site-setup window, which edits site, position, anemometer, analyzer-separation and
 * USB-logging settings. BindControls attaches listeners that carry tree values into the controls.
 * Change handlers raise flags and enable Apply, and after the user's first edit outside loading
 * they mute the metadata bindings. Showing the window clears the sensor list and queries the
 * analyzer, and the reply to the outputs query ends loading and unmutes. OK and Apply pass a
 * ReadState snapshot of the controls through SiteSetupInputProblem and then ApplySiteSetup, which
 * writes the tree and returns the command to send.
 */
#include "TfrmMetadata.h"

#include "ui_TfrmMetadata.h"

#include "CheckBoxItem.h"
#include "ControlEvents.h"
#include "DataItems.h"
#include "EditBoxItem.h"
#include "FileDurations.h"
#include "FluxComputerState.h"
#include "Item.h"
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
#include "TGPSMaskEdit.h"
#include "TextFormat.h"
#include "TfrmLogging.h"
#include "TfrmSensorInfo.h"
#include "TreeListeners.h"
#include "xmlError.h"
#include "xnode.h"
#include "xtree.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <locale>
#include <sstream>

namespace {

// This is the base colour SetWarning paints into a field whose value breaks a check.
const QColor WarningColour(0xFF, 0xAA, 0xAA);

struct Model {
    const char* name;
    const char* key;
};
using ModelColumn = std::vector<Model>;

// Per maker (Campbell, Gill, Metek, RM Young): models on a digital port, then
// on the analog inputs.
const ModelColumn DigitalModels[4] = {
    {{"CSAT3", "csat3"}, {"CSAT3B", "csat3b"}},
    {{"HS-50", "hs_50"}, {"HS-100", "hs_100"}, {"Windmaster", "wm"}, {"Windmaster Pro", "wmpro"}, {"R3-50", "r3_50"}},
    {{"uSonic-3 Class A MP", "usoni3_classa_mp"}, {"uSonic-3 Cage MP", "usoni3_cage_mp"}},
    {{"81000V", "81000v"}, {"81000RE", "81000re"}, {"81000VRE", "81000vre"}},
};
// The rows follow the order of manufacturerNames and manufacturerKeys: Campbell, Gill, Metek, RM
// Young. FillModelLists copies either this table or the digital one into modelNames and modelKeys.
// A model's position in its row is both its index in the model combo box and its index into the
// key list, so reordering a row changes which key gets saved.
const ModelColumn AnalogModels[4] = {
    {{"CSAT3", "csat3"}},
    {{"HS-50", "hs_50"}, {"HS-100", "hs_100"}, {"R2", "r2"}, {"R3-50", "r3_50"}, {"R3-100", "r3_100"},
     {"Windmaster", "wm"}, {"Windmaster Pro", "wmpro"}},
    {{"USA-1 Standard", "usa1_standard"}, {"USA-1 Fast", "usa1_fast"}},
    {{"81000", "81000"}},
};

// This prefix is used for every site and instrument path built in BindControls, and the metadata
// bindings come from it.
const char* const MetadataPath = "(KV4410(Outputs(Logging(Metadata";

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string S(const QString& text)
{
    return text.toStdString();
}

std::string ChildValue(xnode* node, const char* name)
{
    xnode* child = node->FindChild(name);
    return child ? child->GetValue() : std::string();
}

Item* EntryItem(const QListWidgetItem* entry)
{
    // Returns the Item pointer that FillValueLists stored in the entry's UserRole data.
    return static_cast<Item*>(entry->data(Qt::UserRole).value<void*>());
}

// The name of the node the entry's item logs; empty for an item without one.
std::string EntryNodeName(const QListWidgetItem* entry)
{
    const xnode* node = EntryItem(entry)->GetNode();
    // ReadState reports such an item with an empty name.
    return node ? node->GetName() : std::string();
}

bool IsDsKind(ModelKind kind)
{
    return kind == Model4420DS || kind == Model4420DSDisconnected;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The key of the list's selected entry, empty without a valid selection.
std::string KeyAt(const std::vector<std::string>& keys, int index)
{
    // For example, a combo box with no current entry reports -1, which gives an empty key; an
    // index past the end of the table also gives an empty key.
    return index >= 0 && index < int(keys.size()) ? keys[index] : std::string();
}

} // namespace

TfrmMetadata::TfrmMetadata(QWidget* owner, MainServices* mainServices, MainNavigation* navigation,
                           DataItems* catalogue)
    : QWidget(owner, Qt::Window), ui(std::make_unique<Ui::TfrmMetadata>()), main(mainServices),
      navigation(navigation), catalogue(catalogue), modelKind(mainServices->GetModelKind()),
      tree(mainServices->GetTree())
{
    ui->setupUi(this);
    // Every label shows plain text, so a value from the tree containing '<' is displayed literally
    // rather than read as markup.
    for (QLabel* label : findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);

    // 1. The position edits, beside their direction lists.
    auto* gps = static_cast<QGridLayout*>(ui->gbGPS->layout());
    // The position edits are created in code and placed in column 1 of the GPS grid, on rows 1 and
    // 2. The tab order then runs from the format list to latitude, its direction, longitude and
    // its direction.
    latitudeEdit = new TGPSMaskEdit(ui->gbGPS);
    longitudeEdit = new TGPSMaskEdit(ui->gbGPS);
    latitudeEdit->setObjectName("latitudeEdit");
    longitudeEdit->setObjectName("longitudeEdit");
    gps->addWidget(latitudeEdit, 1, 1);
    gps->addWidget(longitudeEdit, 2, 1);
    setTabOrder(ui->cmbGPSFormat, latitudeEdit);
    setTabOrder(latitudeEdit, ui->cmbLatDir);
    setTabOrder(ui->cmbLatDir, longitudeEdit);
    setTabOrder(longitudeEdit, ui->cmbLongDir);
    // The 104-pixel width is designed for 96 dpi and scaled by the screen's logical dpi; at 144
    // dpi the scale is 1.5 and the width becomes 156. With no screen, the scale is 1.
    const double scale = screen() ? screen()->logicalDotsPerInch() / 96.0 : 1.0;
    latitudeEdit->setFixedWidth(int(104 * scale));
    longitudeEdit->setFixedWidth(int(104 * scale));
    // Loading stays true until OnOutputsReply. While it is true, metadata_changed records a change
    // but does not mute the bindings.
    loading = true;

    // 2. Key tables, handlers, bindings and the logged-value lists.
    manufacturerNames = {"Campbell", "Gill", "Metek", "RM Young"};
    // Each key is matched to its combo box entry by index, so manufacturerKeys[1] ("gill") goes
    // with "Gill". The ParallelListBox bindings and ReadState rely on these tables keeping the
    // same order as the lists they serve.
    manufacturerKeys = {"csi", "gill", "metek", "young"};
    windFormatKeys = {"uvw", "polar_w", "axis"};
    northAlignmentKeys = {"spar", "axis"};
    // HookHandlers must run after the GPS edits exist, because it registers handlers on them.
    HookHandlers();
    FillValueLists();

    // 3. What the model kind offers.
    if (xnode* logging = tree ? tree->Find("(KV4410(Outputs(Logging)") : nullptr) {
        // This listener covers every child of the Logging node, and each change goes to
        // OnLoggingChild. It is kept in bindings but not registered through Bind, so MuteBindings
        // never mutes it.
        auto inform = std::make_unique<NodeInform>([this](QWidget*, xnode* node) { OnLoggingChild(node); }, this);
        logging->AddListenerToChildren(inform.get());
        bindings.push_back(std::move(inform));
    }
    // An unknown kind leaves analyzerKey empty, and the next step then disables the CO2 info
    // panel.
    switch (modelKind) {
    case Model4420DS:
    case Model4420DSDisconnected:
        ui->lblCO2Analyzer->setText("KV-4420DS");
        analyzerKey = "kv4420ds";
        break;
    case Model4410:
    case Model4410Disconnected:
        ui->lblCO2Analyzer->setText("KV-4410");
        analyzerKey = "kv4410";
        break;
    case Model4420A:
    case Model4420ADisconnected:
        ui->lblCO2Analyzer->setText("KV-4420A");
        analyzerKey = "kv4420a";
        break;
    default:
        ui->lblCO2Analyzer->setText("Unknown");
        break;
    }
    // The tube-dimension and intake panels are enabled only for the two 4410 kinds.
    const bool closedPath = modelKind == Model4410 || modelKind == Model4410Disconnected;
    EnablePanel(!analyzerKey.empty(), ui->panCO2Info, true);
    EnablePanel(closedPath, ui->panTubeDim, true);
    EnablePanel(closedPath, ui->panIntakeAndFlowSettings, true);
    // The analog sonic option and the Inputs button are both hidden and disabled for DS kinds.
    const bool analogOffered = !IsDsKind(modelKind);
    ui->rbAnalogSonic->setVisible(analogOffered);
    ui->rbAnalogSonic->setEnabled(analogOffered);
    ui->btnInputs->setVisible(analogOffered);

    // 4. A fresh window sends its metadata at the first OK or Apply.
    SetChanged();

    // 5. Bindings; a path the tree lacks leaves it and every later one out.
    BindControls();

    // 6. Layout and first state.
    ui->pcMetadata->setCurrentWidget(ui->tsUSB);
    // The window owns the embedded logging panel through Qt's parent chain.
    loggingPanel = new TfrmLogging(ui->formLoggingDisplay, main);
    // Embedded, the panel lines up with the pages above it.
    loggingPanel->layout()->setContentsMargins(0, 0, 0, 0);
    ui->formLoggingDisplay->layout()->addWidget(loggingPanel);
    // Both CH4 panels start disabled. OnCH4Head enables them once the reported head is anything
    // other than "None".
    EnablePanel(false, ui->panCH4Info, false);
    EnablePanel(false, ui->panCH4LogFields, false);
    // Running the check now flags the software-version field if it starts out empty.
    check_sonic_sw();
    for (const std::string& name : manufacturerNames)
        ui->cmbSonicManf->addItem(Q(name));
    // The second maker, Gill, is the starting choice before any value arrives from the tree.
    ui->cmbSonicManf->setCurrentIndex(1);
    FillFileDurations();
    // Without a connection the CH4 log-value group starts disabled; OnUsbInfo sets it again from
    // Ch4Present.
    if (main->GetConnectionKind() == ConnectionNone)
        EnablePanel(false, ui->gbLogValuesCH4, false);
}

TfrmMetadata::~TfrmMetadata() = default;

void TfrmMetadata::HookHandlers()
{
    // Both helpers turn a member-function pointer into a ControlEvents callback that runs it on
    // this window.
    auto change = [this](QWidget* control, void (TfrmMetadata::*handler)()) {
        ControlEvents::SetOnChange(control, [this, handler](QObject*) { (this->*handler)(); });
    };
    auto click = [this](QWidget* control, void (TfrmMetadata::*handler)()) {
        ControlEvents::SetOnClick(control, [this, handler](QObject*) { (this->*handler)(); });
    };
    // An edit to any of these fields goes through metadata_changed, which can mute the metadata
    // bindings. The sonic port instead goes straight to SetChanged, which never mutes.
    for (QWidget* control : std::initializer_list<QWidget*>{
             ui->txtSiteName, ui->txtStationName, ui->txtSiteCanopyHeight, ui->txtSiteDisplacementHeight,
             ui->txtSiteRoughnessLength, ui->cmbLatDir, ui->cmbLongDir, latitudeEdit, longitudeEdit,
             ui->txtSiteAltitude, ui->txtSonicSerialNumber, ui->txtSonicSW, ui->cmbWindDataFormat,
             ui->txtNorthOffset, ui->txtSonicHeight, ui->cmbNorthAlignment, ui->txtNorthSep, ui->txtEastSep,
             ui->txtVerticalSep, ui->txtTubeLength, ui->txtTubeDiameter, ui->txtCH4NorthSep, ui->txtCH4EastSep,
             ui->txtCH4VerticalSep})
        change(control, &TfrmMetadata::metadata_changed);
    click(ui->chkHeadCorrection, &TfrmMetadata::metadata_changed);
    change(ui->cmbGPSFormat, &TfrmMetadata::cmbGPSFormatChange);
    change(ui->cmbSonicPort, &TfrmMetadata::SetChanged);
    click(ui->chkUseGPS, &TfrmMetadata::chkUseGPSClick);
    // All three anemometer radio buttons share one handler and pass themselves as the sender. A
    // non-null sender is what makes rbDigitalSonicClick rebuild the model lists.
    for (QRadioButton* button : {ui->rbNoAnemometer, ui->rbDigitalSonic, ui->rbAnalogSonic})
        ControlEvents::SetOnClick(button, [this](QObject* sender) { rbDigitalSonicClick(sender); });
    change(ui->cmbSonicManf, &TfrmMetadata::cmbSonicManfChange);
    change(ui->cmbSonicModel, &TfrmMetadata::cmbSonicModelChange);
    // SetOnClickCheck reports a toggled check box in a list, and each toggle marks that list as
    // changed.
    ControlEvents::SetOnClickCheck(ui->chkListUSB, [this](QObject*) { co2_changed(); });
    ControlEvents::SetOnClickCheck(ui->chkListCH4, [this](QObject*) { ch4_changed(); });
    click(ui->chk4470Stat, &TfrmMetadata::ch4_changed);
    change(ui->cbLogFreq, &TfrmMetadata::usb_update_change);
    for (QRadioButton* button : {ui->rbStop, ui->rbDelete, ui->rbDeleteAll})
        click(button, &TfrmMetadata::file_options_change);
    change(ui->cbUSBSplitInterval, &TfrmMetadata::File_dur_change);
    click(ui->chkSync, &TfrmMetadata::chkSyncClick);

    // A number check may show a box, inside whose loop the connection can end
    // and free the window: it runs once the focus change has been delivered.
    auto checkOnExit = [this](QWidget* control, void (TfrmMetadata::*check)()) {
        // The call is posted to this window's event queue, so the check runs after the focus
        // change has finished. Because the window is the context object, Qt drops a posted call
        // whose window has already been destroyed.
        ControlEvents::SetOnExit(
            control, [this, check](QObject*) { QMetaObject::invokeMethod(this, check, Qt::QueuedConnection); });
    };
    for (QLineEdit* edit : {ui->txtNorthSep, ui->txtEastSep, ui->txtVerticalSep, ui->txtCH4NorthSep,
                            ui->txtCH4EastSep, ui->txtCH4VerticalSep})
        checkOnExit(edit, &TfrmMetadata::check_separations);
    // The software-version check never shows a message box, so it runs at once rather than being
    // queued.
    ControlEvents::SetOnExit(ui->txtSonicSW, [this](QObject*) { check_sonic_sw(); });
    checkOnExit(ui->txtSonicHeight, &TfrmMetadata::txtSonicHeightExit);
    // These fields pass their key presses through eventFilter, which limits what can be typed to
    // characters that can form a number.
    for (QLineEdit* edit : {ui->txtSiteCanopyHeight, ui->txtSiteDisplacementHeight, ui->txtSiteRoughnessLength,
                            ui->txtSiteAltitude, ui->txtNorthOffset, ui->txtSonicHeight, ui->txtNorthSep,
                            ui->txtEastSep, ui->txtVerticalSep, ui->txtTubeLength, ui->txtTubeDiameter,
                            ui->txtCH4NorthSep, ui->txtCH4EastSep, ui->txtCH4VerticalSep})
        edit->installEventFilter(this);

    click(ui->btnOK, &TfrmMetadata::btnOKClick);
    click(ui->btnApply, &TfrmMetadata::btnApplyClick);
    click(ui->btnCancel, &TfrmMetadata::btnCancelClick);
    click(ui->btnSetupCh4, &TfrmMetadata::btnSetupCh4Click);
    click(ui->btn9210, &TfrmMetadata::btn9210Click);
    click(ui->btnFlow, &TfrmMetadata::btnFlowClick);
    click(ui->btnTube, &TfrmMetadata::btnTubeClick);
    click(ui->btnInputs, &TfrmMetadata::btnInputsClick);
    click(ui->bitVersionInfo, &TfrmMetadata::bitVersionInfoClick);
    click(ui->btnSelectAllUSB, &TfrmMetadata::btnSelectAllUSBClick);
    click(ui->btnSelectNoneUSB, &TfrmMetadata::btnSelectNoneUSBClick);
    click(ui->btnSelectAllCH4, &TfrmMetadata::btnSelectAllCH4Click);
    click(ui->btnSelectNoneCH4, &TfrmMetadata::btnSelectNoneCH4Click);
    click(ui->btnCO2Default, &TfrmMetadata::btnCO2DefaultClick);
    click(ui->btnCH4Default, &TfrmMetadata::btnCH4DefaultClick);
    click(ui->lstSensors, &TfrmMetadata::lstSensorsClick);
}

void TfrmMetadata::FillValueLists()
{
    // Without a catalogue, both value lists stay empty.
    if (!catalogue)
        return;
    for (int i = 0; i < catalogue->Count(); ++i) {
        Item* item = catalogue->GetItem(i);
        const int flags = item->GetFlags();
        QListWidget* list = nullptr;
        // The flags decide the list. Flags 0x01 go to the USB (CO2) list. Flags 0x21 go to the CH4
        // list, because 0x20 excludes them from the first test. Flags 0xA0 go to the USB list,
        // because 0x80 overrides 0x20. Flags with none of 0x01, 0x20 or 0x80 are skipped.
        if (((flags & 0x1) && !(flags & 0x20)) || (flags & 0x80))
            list = ui->chkListUSB;
        else if (flags & 0x20)
            list = ui->chkListCH4;
        if (!list)
            continue;
        auto* entry = new QListWidgetItem(QString::fromWCharArray(item->GetWideLabel()), list);
        entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
        entry->setCheckState(Qt::Unchecked);
        // Entries start unchecked. OnLoggingChild or the default buttons check them later,
        // matching by the node name of the stored Item.
        entry->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(item)));
    }
}

void TfrmMetadata::Bind(const char* path, nodelistener* listener, bool completion, bool metadata)
{
    // After the first failed path, every later Bind and AcceptEmpty call does nothing, but the
    // listener already created stays in bindings.
    if (bindingFailed || !tree)
        return;
    if (!AddTreeListener(tree, path, listener, completion)) {
        bindingFailed = true;
        return;
    }
    // Only listeners recorded here are switched by MuteBindings.
    if (metadata)
        metadataBindings.push_back(listener);
}

void TfrmMetadata::AcceptEmpty(const std::string& path)
{
    if (bindingFailed || !tree)
        return;
    try {
        // An xmlError from Query sets bindingFailed just as a failed Bind does, which stops all
        // later bindings.
        tree->Query(path.c_str())->SetAcceptEmpty(true);
    } catch (const xmlError&) {
        bindingFailed = true;
    }
}

void TfrmMetadata::BindControls()
{
    // keep moves ownership into bindings and returns the raw pointer, which the tree then holds
    // for as long as the window exists.
    auto keep = [this](std::unique_ptr<nodelistener> listener) {
        bindings.push_back(std::move(listener));
        return bindings.back().get();
    };
    auto inform = [this, &keep](void (TfrmMetadata::*callback)(xnode*)) {
        return keep(std::make_unique<NodeInform>([this, callback](QWidget*, xnode* node) { (this->*callback)(node); },
                                                 this));
    };
    auto edit = [&keep](QWidget* control) { return keep(std::make_unique<EditBoxItem>(control)); };
    const std::string meta = MetadataPath;
    // For example, site("site_name") gives "(KV4410(Outputs(Logging(Metadata(Site(site_name)".
    auto site = [&meta](const char* name) { return meta + "(Site(" + name + ")"; };
    auto instrument = [&meta](const char* name) { return meta + "(Instruments(" + name + ")"; };

    Bind(site("site_name").c_str(), edit(ui->txtSiteName), false, true);
    Bind((meta + "(Station(station_name)").c_str(), edit(ui->txtStationName), false, true);
    Bind(site("canopy_height").c_str(), edit(ui->txtSiteCanopyHeight), false, true);
    Bind(site("displacement_height").c_str(), edit(ui->txtSiteDisplacementHeight), false, true);
    Bind(site("roughness_length").c_str(), edit(ui->txtSiteRoughnessLength), false, true);
    Bind(site("gpsformat").c_str(), keep(std::make_unique<ListBoxItem>(ui->cmbGPSFormat, false, false)), false, true);
    Bind(site("fluxgps").c_str(), keep(std::make_unique<CheckBoxItem>(ui->chkUseGPS, false)), false, true);
    // The Site node is bound with the completion flag, so OnSiteComplete reads the latitude,
    // longitude and altitude from the finished node.
    Bind((meta + "(Site)").c_str(), inform(&TfrmMetadata::OnSiteComplete), true, true);
    // ParallelListBox is given manufacturerKeys, the table that matches the combo box's entries by
    // index.
    Bind(instrument("instr_1_manufacturer").c_str(),
         keep(std::make_unique<ParallelListBox>(ui->cmbSonicManf, &manufacturerKeys, true)), false, true);
    // OnInstrumentsComplete picks the model by looking up the key instr_1_model in the current
    // maker's key list.
    Bind((meta + "(Instruments)").c_str(), inform(&TfrmMetadata::OnInstrumentsComplete), true, true);
    Bind(instrument("instr_1_serial_no").c_str(), edit(ui->txtSonicSerialNumber), false, true);
    Bind(instrument("instr_1_sw_version").c_str(), keep(std::make_unique<EventEditBoxItem>(ui->txtSonicSW, true)),
         false, true);
    Bind(instrument("instr_1_wformat").c_str(),
         keep(std::make_unique<ParallelListBox>(ui->cmbWindDataFormat, &windFormatKeys, false)), false, true);
    Bind(instrument("instr_1_height").c_str(), edit(ui->txtSonicHeight), false, true);
    Bind(instrument("instr_1_north_offset").c_str(), edit(ui->txtNorthOffset), false, true);
    Bind(instrument("instr_1_head_corr").c_str(), keep(std::make_unique<CheckBoxItem>(ui->chkHeadCorrection, false)),
         false, true);
    Bind(instrument("instr_1_wref").c_str(),
         keep(std::make_unique<ParallelListBox>(ui->cmbNorthAlignment, &northAlignmentKeys, false)), false, true);
    Bind(instrument("instr_1_port").c_str(), keep(std::make_unique<ListBoxItem>(ui->cmbSonicPort, false, false)),
         false, true);
    // The connection path accepts empty values before its listener is bound, which AcceptEmpty
    // must do before the matching Bind.
    AcceptEmpty(instrument("instr_1_connection"));
    Bind(instrument("instr_1_connection").c_str(), inform(&TfrmMetadata::OnSonicConnection), false, true);
    const std::pair<const char*, QLineEdit*> separations[] = {
        {"instr_2_north_separation", ui->txtNorthSep},       {"instr_2_east_separation", ui->txtEastSep},
        {"instr_2_vertical_separation", ui->txtVerticalSep}, {"instr_2_tube_length", ui->txtTubeLength},
        {"instr_2_tube_diameter", ui->txtTubeDiameter},      {"instr_3_north_separation", ui->txtCH4NorthSep},
        {"instr_3_east_separation", ui->txtCH4EastSep},      {"instr_3_vertical_separation", ui->txtCH4VerticalSep},
    };
    // The separation and tube fields are bound with metadata false, so muting never stops their
    // updates.
    for (const auto& [name, control] : separations)
        Bind(instrument(name).c_str(), edit(control), false, false);
    // None of the bindings from here on come from the metadata path, so none of them is ever
    // muted.
    Bind("(KV4410(Tube)", inform(&TfrmMetadata::OnTubeComplete), true, false);
    Bind("(KV4410(CH4(Head)", inform(&TfrmMetadata::OnCH4Head), false, false);
    Bind("(KV4410(MeteoDevices(Device)", keep(std::make_unique<textLabelItem>(ui->lbl9210Name)), false, false);
    Bind("(KV4410(MeteoDevices(SyncClock)", keep(std::make_unique<CheckBoxItem>(ui->chkSync, false)), false, false);
    Bind("(KV4410(Data(VolFlowRate)", keep(std::make_unique<LabelItem>(ui->lblVolFlow, "", 1, LabelItem::SkipHidden)),
         true, false);
    AcceptEmpty("(KV4410(MeteoSensors)");
    // A MeteoSensors update clears the sensor list, and the Sensor completions that follow rebuild
    // it.
    Bind("(KV4410(MeteoSensors)", inform(&TfrmMetadata::OnMeteoSensors), false, false);
    // The tree keeps a Name from the sensor before; only a Name set in this
    // element names it.
    AcceptEmpty("(KV4410(MeteoSensors(Sensor(Name)");
    // The name is only stored here; OnMeteoSensor takes it when the enclosing Sensor completes.
    Bind("(KV4410(MeteoSensors(Sensor(Name)",
         keep(std::make_unique<NodeInform>([this](QWidget*, xnode* node) { sensorName = node->GetValue(); }, this)),
         false, false);
    Bind("(KV4410(MeteoSensors(Sensor)", inform(&TfrmMetadata::OnMeteoSensor), true, false);
    Bind("(KV4410(Info(USB)", inform(&TfrmMetadata::OnUsbInfo), true, false);
}

// ---- Showing, closing and applying -------------------------------------------

void TfrmMetadata::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only a show event that the program itself triggers reloads the window. A spontaneous one,
    // such as restoring from minimized, keeps the current edits.
    if (!event->spontaneous())
        FormShow();
}

void TfrmMetadata::closeEvent(QCloseEvent* event)
{
    // Every close, including one from OK, clears the pending flags and tells the navigation that
    // site setup has closed.
    FormClose();
    event->accept();
}

void TfrmMetadata::FormShow()
{
    // openOnCH4Page can leave the window on the CH4 page when it is shown, and only OK resets it.
    if (openOnCH4Page)
        ui->pcMetadata->setCurrentWidget(ui->tsCH4);
    ClearSensorList();
    // Loading starts again, and only the reply to the outputs query ends it.
    loading = true;
    // If the window is destroyed before the outputs reply arrives, the QPointer becomes null and
    // the callback does nothing.
    QPointer<TfrmMetadata> self(this);
    main->SendAndWait("(Outputs ?)", "(Outputs",
                      [self] {
                          if (self)
                              self->OnOutputsReply();
                      },
                      2000);
    // The other three queries each wait up to 2000 for an "(Ack" reply without a callback, and
    // their data reaches the window through the tree listeners.
    main->SendAndWait("(Info ?)", "(Ack", {}, 2000);
    main->SendAndWait("(MeteoDevices ?)", "(Ack", {}, 2000);
    main->SendAndWait("(Tube (SetWatts ?))", "(Ack", {}, 2000);
}

void TfrmMetadata::OnOutputsReply()
{
    // If the replies produced any sensors, the first one is selected and its page is shown.
    if (ui->lstSensors->count() > 0) {
        ui->lstSensors->setCurrentRow(0);
        lstSensorsClick();
    }
    MuteBindings(false);
    loading = false;
    // The separations are checked only after loading ends, so the warnings reflect the values that
    // were loaded.
    check_separations();
}

void TfrmMetadata::FormClose()
{
    // The sync, list and USB flags are dropped on close, while metadataChanged keeps its value.
    syncChanged = co2ListChanged = ch4ListChanged = usbOptionsChanged = false;
    MuteBindings(false);
    navigation->SiteSetupClosed();
}

void TfrmMetadata::btnOKClick()
{
    // If the input is invalid or the apply fails, the window stays open with the user's edits.
    if (!ApplySettings())
        return;
    close();
    // OK is the only path that returns the window to its default page the next time it opens.
    openOnCH4Page = false;
}

void TfrmMetadata::btnApplyClick()
{
    ApplySettings();
}

void TfrmMetadata::btnCancelClick()
{
    close();
}

SiteSetupState TfrmMetadata::ReadState() const
{
    // ReadState takes a snapshot of the controls and never touches the tree. ApplySettings then
    // validates and applies the copy.
    SiteSetupState state;
    state.metadataChanged = metadataChanged;
    state.syncChanged = syncChanged;
    state.co2ListChanged = co2ListChanged;
    state.ch4ListChanged = ch4ListChanged;
    state.usbOptionsChanged = usbOptionsChanged;
    state.isDsAnalyzer = IsDsAnalyzer();
    state.dsNoAnemometer = dsNoAnemometer;
    state.analyzerKey = analyzerKey;

    state.useGps = ui->chkUseGPS->isChecked();
    state.altitude = S(ui->txtSiteAltitude->text());
    // The coordinates are read from the edits' current text, and the hemisphere comes from the
    // direction lists.
    state.latitude = latitudeEdit->GetValue();
    state.latitudeSouth = ui->cmbLatDir->currentText() == "S";
    state.longitude = longitudeEdit->GetValue();
    state.longitudeWest = ui->cmbLongDir->currentText() == "W";
    state.stationName = S(ui->txtStationName->text());
    state.siteName = S(ui->txtSiteName->text());
    state.canopyHeight = S(ui->txtSiteCanopyHeight->text());
    state.roughnessLength = S(ui->txtSiteRoughnessLength->text());
    state.displacementHeight = S(ui->txtSiteDisplacementHeight->text());
    state.gpsFormat = S(ui->cmbGPSFormat->currentText());

    const int maker = ui->cmbSonicManf->currentIndex();
    state.manufacturerKey = KeyAt(manufacturerKeys, maker);
    state.manufacturerText = S(ui->cmbSonicManf->currentText());
    // The model key is filled in only when the maker index is valid for modelKeys; otherwise it
    // stays at the state's default.
    if (maker >= 0 && maker < int(modelKeys.size()))
        state.modelKey = KeyAt(modelKeys[maker], ui->cmbSonicModel->currentIndex());
    state.noAnemometer = ui->rbNoAnemometer->isChecked();
    state.digitalSonic = ui->rbDigitalSonic->isChecked();
    state.sonicPortIndex = ui->cmbSonicPort->currentIndex();
    state.serialNumber = S(ui->txtSonicSerialNumber->text());
    state.softwareVersion = S(ui->txtSonicSW->text());
    state.sonicHeight = S(ui->txtSonicHeight->text());
    state.windFormatKey = KeyAt(windFormatKeys, ui->cmbWindDataFormat->currentIndex());
    state.northAlignmentKey = KeyAt(northAlignmentKeys, ui->cmbNorthAlignment->currentIndex());
    state.northOffset = S(ui->txtNorthOffset->text());
    state.headCorrection = ui->chkHeadCorrection->isChecked();

    state.northSeparation = S(ui->txtNorthSep->text());
    state.eastSeparation = S(ui->txtEastSep->text());
    state.verticalSeparation = S(ui->txtVerticalSep->text());
    state.tubeLength = S(ui->txtTubeLength->text());
    state.tubeDiameter = S(ui->txtTubeDiameter->text());
    state.ch4Model = S(ui->lblCH4Model->text());
    state.ch4NorthSeparation = S(ui->txtCH4NorthSep->text());
    state.ch4EastSeparation = S(ui->txtCH4EastSep->text());
    state.ch4VerticalSeparation = S(ui->txtCH4VerticalSep->text());

    // values returns each list's entries in list order, each as its node name with its checked
    // flag.
    auto values = [](const QListWidget* list) {
        std::vector<std::pair<std::string, bool>> entries;
        for (int row = 0; row < list->count(); ++row) {
            const QListWidgetItem* entry = list->item(row);
            entries.emplace_back(EntryNodeName(entry), entry->checkState() == Qt::Checked);
        }
        return entries;
    };
    state.co2Values = values(ui->chkListUSB);
    state.ch4Values = values(ui->chkListCH4);
    state.log4470Status = ui->chk4470Stat->isChecked();

    state.logFreq = S(ui->cbLogFreq->currentText());
    state.durationIndex = ui->cbUSBSplitInterval->currentIndex();
    // rbDelete takes precedence over rbDeleteAll; when neither is checked, the setting is Stop.
    state.whenFull = ui->rbDelete->isChecked()      ? SiteSetupState::WhenFull::Delete
                     : ui->rbDeleteAll->isChecked() ? SiteSetupState::WhenFull::DeleteAll
                                                    : SiteSetupState::WhenFull::Stop;
    state.syncClock = ui->chkSync->isChecked();
    return state;
}

bool TfrmMetadata::ApplySettings()
{
    const SiteSetupState state = ReadState();
    const std::string problem = SiteSetupInputProblem(state);
    // A non-empty problem text is shown to the user, and nothing is written.
    if (!problem.empty()) {
        MessageService::Show(problem, "Error", MsgButtons::Ok, MsgIcon::Error);
        return false;
    }
    // Without a tree, applying fails silently once validation has passed.
    if (!tree)
        return false;
    std::string command;
    try {
        // ApplySiteSetup writes the state into the tree and returns the command to send. An
        // xmlError from it is shown and aborts the apply, leaving the flags set.
        command = ApplySiteSetup(*tree, state);
    } catch (const xmlError& error) {
        MessageService::Show(error.GetMessage(), "Error", MsgButtons::Ok, MsgIcon::Error);
        return false;
    }
    // An empty command means nothing is sent, yet the apply still counts as successful.
    if (!command.empty())
        main->SendCommand(command, false);
    ui->btnApply->setEnabled(false);
    // After a successful apply every flag is cleared, Apply is disabled and the metadata bindings
    // follow the tree again.
    metadataChanged = syncChanged = co2ListChanged = ch4ListChanged = usbOptionsChanged = false;
    MuteBindings(false);
    return true;
}

void TfrmMetadata::MuteBindings(bool mute)
{
    // Only listeners registered by Bind with metadata true are affected.
    for (nodelistener* binding : metadataBindings)
        binding->SetMuted(mute);
}

// ---- Other windows -------------------------------------------------------------

void TfrmMetadata::btnSetupCh4Click()
{
    navigation->OpenSettings(SettingsPages::Head4470);
}

void TfrmMetadata::btn9210Click()
{
    navigation->OpenSettings(SettingsPages::Veldra);
}

void TfrmMetadata::btnFlowClick()
{
    navigation->OpenSettings(SettingsPages::Flow);
}

void TfrmMetadata::btnTubeClick()
{
    navigation->OpenSettings(SettingsPages::IntakeTube);
}

void TfrmMetadata::btnInputsClick()
{
    navigation->OpenInputs();
}

void TfrmMetadata::bitVersionInfoClick()
{
    // The text comes from the resource folder. A file that cannot be opened produces an error box
    // instead.
    std::ifstream in(GetResourcePath("help/gill.txt"));
    if (!in) {
        MessageService::Show("Could not open dialog file.", "Error", MsgButtons::Ok, MsgIcon::Error);
        return;
    }
    std::string text, line;
    while (std::getline(in, line)) {
        // Stripping the '\r' means a file with CRLF line endings shows single line breaks.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        text += line + "\n";
    }
    MessageService::Show(text, "Information", MsgButtons::Ok, MsgIcon::Information);
}

// ---- Change handlers -----------------------------------------------------------

void TfrmMetadata::metadata_changed()
{
    SetChanged();
    // While loading, edits raise the flag but leave the bindings listening.
    if (!loading)
        MuteBindings(true);
}

void TfrmMetadata::SetChanged()
{
    // Unlike metadata_changed, SetChanged never mutes the bindings.
    metadataChanged = true;
    ui->btnApply->setEnabled(true);
}

void TfrmMetadata::co2_changed()
{
    co2ListChanged = true;
    ui->btnApply->setEnabled(true);
}

void TfrmMetadata::ch4_changed()
{
    ch4ListChanged = true;
    ui->btnApply->setEnabled(true);
}

void TfrmMetadata::usb_update_change()
{
    usbOptionsChanged = true;
    ui->btnApply->setEnabled(true);
    // A new logging frequency rebuilds the split-interval list, because the durations on offer
    // depend on it.
    FillFileDurations();
}

void TfrmMetadata::file_options_change()
{
    usbOptionsChanged = true;
    ui->btnApply->setEnabled(true);
}

void TfrmMetadata::File_dur_change()
{
    // A duration change counts as a USB option change only when the USB options group is enabled,
    // but Apply is enabled either way.
    if (ui->gbUSBOptions->isEnabled())
        usbOptionsChanged = true;
    ui->btnApply->setEnabled(true);
}

void TfrmMetadata::chkSyncClick()
{
    syncChanged = true;
    ui->btnApply->setEnabled(true);
}

void TfrmMetadata::cmbGPSFormatChange()
{
    const int mode = ui->cmbGPSFormat->currentIndex();
    // The combo box index is the edit mode: 0 is degrees, minutes and seconds, 1 is decimal
    // minutes and 2 is decimal degrees. An index of -1 (no entry) leaves the edits as they are.
    if (mode >= 0) {
        latitudeEdit->SetMode(mode);
        longitudeEdit->SetMode(mode);
    }
    SetChanged();
}

void TfrmMetadata::chkUseGPSClick()
{
    SetChanged();
    const bool useGps = ui->chkUseGPS->isChecked();
    // Using the analyzer's GPS disables the manual position group and forces decimal degrees, so
    // the values it writes appear in mode 2.
    EnablePanel(!useGps, ui->gbGPS, true);
    if (useGps) {
        ui->cmbGPSFormat->setCurrentIndex(2);
        latitudeEdit->SetMode(2);
        longitudeEdit->SetMode(2);
    }
}

void TfrmMetadata::FillModelLists(bool digital)
{
    // FillModelLists refills one row per entry of modelNames from the chosen table, whose arrays
    // have four rows each.
    const ModelColumn* column = digital ? DigitalModels : AnalogModels;
    for (std::size_t maker = 0; maker < modelNames.size(); ++maker) {
        modelNames[maker].clear();
        modelKeys[maker].clear();
        for (const Model& model : column[maker]) {
            modelNames[maker].push_back(model.name);
            modelKeys[maker].push_back(model.key);
        }
    }
}

void TfrmMetadata::rbDigitalSonicClick(QObject* sender)
{
    const bool digital = ui->rbDigitalSonic->isChecked();
    const bool none = ui->rbNoAnemometer->isChecked();
    // On DS kinds the anemometer group is disabled for analog or none, and dsNoAnemometer records
    // that choice. Otherwise the group is enabled again unless usbState is 1, the state in which
    // OnUsbInfo locks the panels.
    if (IsDsKind(modelKind)) {
        if (ui->rbAnalogSonic->isChecked() || none) {
            EnablePanel(false, ui->gbAnemometer, true);
            dsNoAnemometer = true;
        } else {
            if (usbState != 1)
                EnablePanel(true, ui->gbAnemometer, true);
            dsNoAnemometer = false;
        }
        SetChanged();
    } else if (none) {
        EnablePanel(false, ui->gbAnemometer, false);
    } else if (usbState != 1) {
        EnablePanel(true, ui->gbAnemometer, false);
    }
    // Only a click (non-null sender) rebuilds the model lists, resets the wind format to its first
    // entry for digital, and refills the model list through cmbSonicManfChange.
    if (sender) {
        FillModelLists(digital);
        if (digital)
            ui->cmbWindDataFormat->setCurrentIndex(0);
        SetChanged();
        cmbSonicManfChange();
    }
    // The port is available only for digital sonics, while the Inputs button and the wind format
    // are available only when the sonic is not digital.
    ui->lblSonicPort->setEnabled(digital);
    ui->cmbSonicPort->setEnabled(digital);
    ui->btnInputs->setEnabled(!digital);
    ui->cmbWindDataFormat->setEnabled(!digital);
}

void TfrmMetadata::cmbSonicManfChange()
{
    const int maker = ui->cmbSonicManf->currentIndex();
    ui->cmbSonicModel->clear();
    // A maker index outside modelNames leaves the model list empty.
    if (maker >= 0 && maker < int(modelNames.size())) {
        for (const std::string& name : modelNames[maker])
            ui->cmbSonicModel->addItem(Q(name));
    }
    // The first model is selected, or -1 when the list is empty.
    ui->cmbSonicModel->setCurrentIndex(ui->cmbSonicModel->count() > 0 ? 0 : -1);
    cmbSonicModelChange();
    SetChanged();
}

void TfrmMetadata::cmbSonicModelChange()
{
    const QString maker = ui->cmbSonicManf->currentText();
    // The displayed maker text decides the rest: north alignment appears only for "Gill", and head
    // correction only for "Campbell".
    ui->lblNorthAlignment->setVisible(maker == "Gill");
    ui->cmbNorthAlignment->setVisible(maker == "Gill");
    ui->chkHeadCorrection->setVisible(maker == "Campbell");
    SetChanged();
}

void TfrmMetadata::CheckAll(QListWidget* list, bool checked)
{
    for (int row = 0; row < list->count(); ++row)
        list->item(row)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TfrmMetadata::CheckDefaults(QListWidget* list)
{
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* entry = list->item(row);
        // An entry is checked by default exactly when its item's flags include 0x40.
        entry->setCheckState(EntryItem(entry)->GetFlags() & 0x40 ? Qt::Checked : Qt::Unchecked);
    }
}

void TfrmMetadata::btnSelectAllUSBClick()
{
    CheckAll(ui->chkListUSB, true);
    co2_changed();
}

void TfrmMetadata::btnSelectNoneUSBClick()
{
    CheckAll(ui->chkListUSB, false);
    co2_changed();
}

void TfrmMetadata::btnSelectAllCH4Click()
{
    CheckAll(ui->chkListCH4, true);
    ch4_changed();
}

void TfrmMetadata::btnSelectNoneCH4Click()
{
    CheckAll(ui->chkListCH4, false);
    ch4_changed();
}

void TfrmMetadata::btnCO2DefaultClick()
{
    CheckDefaults(ui->chkListUSB);
    co2_changed();
}

void TfrmMetadata::btnCH4DefaultClick()
{
    CheckDefaults(ui->chkListCH4);
    ch4_changed();
}

bool TfrmMetadata::eventFilter(QObject* watched, QEvent* event)
{
    // FilterForFloat: number fields take digits, '.', ',', 'e', 'E', '-' and
    // backspace; keys that type nothing pass.
    if (event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // For example, '5', '.', ',', 'e' and '-' pass, while 'a' and a space are blocked.
        // Backspace produces "\b", which is not printable and so passes, as do keys with empty
        // text such as the arrows.
        if (text.size() == 1 && text[0].isPrint() && !text[0].isDigit() && !QString(".,eE-").contains(text[0]))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Checks --------------------------------------------------------------------

bool TfrmMetadata::ReadCheckedNumber(const QLineEdit* edit, double& value)
{
    const std::string text = S(edit->text());
    const std::string_view trimmed = Trim(text);
    // A blank field reads as 0 and counts as valid, so the separation check treats it as zero.
    if (trimmed.empty()) {
        value = 0;
        return true;
    }
    std::istringstream in{std::string(trimmed)};
    // The classic locale makes '.' the decimal point, so "1.5" reads as 1.5. "1,5" stops after 1
    // with ',' left over and is rejected, as is "2m"; trailing whitespace is accepted.
    in.imbue(std::locale::classic());
    if (in >> value && (in >> std::ws).eof())
        return true;
    // checking makes check_separations and txtSonicHeightExit return early if they run again while
    // the message box is open.
    checking = true;
    if (!ShowFromWindow(this, "'" + text + "' is not a valid floating point value", "Error", MsgButtons::Ok,
                        MsgIcon::Error))
        return false;
    checking = false;
    return false;
}

void TfrmMetadata::SetWarning(QWidget* field, bool warning)
{
    QPalette palette = field->palette();
    // Clearing a warning restores the window's own base colour.
    palette.setColor(QPalette::Base, warning ? WarningColour : QWidget::palette().color(QPalette::Base));
    field->setPalette(palette);
}

void TfrmMetadata::check_separations()
{
    // This check does nothing while a number error box from an earlier check is open.
    if (checking)
        return;
    struct Group {
        std::array<QLineEdit*, 3> fields;
        QLabel* warning;
    };
    for (const Group& group : {Group{{ui->txtNorthSep, ui->txtEastSep, ui->txtVerticalSep}, ui->lblCO2Warning},
                               Group{{ui->txtCH4NorthSep, ui->txtCH4EastSep, ui->txtCH4VerticalSep},
                                     ui->lblCH4Warning}}) {
        bool allZero = true;
        for (QLineEdit* field : group.fields) {
            double value = 0;
            // An unreadable value ends the whole check after its error box, so the remaining
            // fields and the CH4 group keep their previous warnings.
            if (!ReadCheckedNumber(field, value))
                return;
            // Blank fields count as zero, so a group with all three fields blank is flagged.
            allZero = allZero && value == 0;
        }
        for (QLineEdit* field : group.fields)
            SetWarning(field, allZero);
        group.warning->setText(allZero ? "*At least one separation value must be non-zero.*" : "");
    }
}

void TfrmMetadata::check_sonic_sw()
{
    // Only a truly empty text is flagged; a field holding just spaces passes.
    const bool empty = ui->txtSonicSW->text().isEmpty();
    SetWarning(ui->txtSonicSW, empty);
    ui->lblSonicWarning->setVisible(empty);
}

void TfrmMetadata::txtSonicHeightExit()
{
    if (checking)
        return;
    double height = 0;
    if (!ReadCheckedNumber(ui->txtSonicHeight, height))
        return;
    // Heights such as "0", "-2" or a blank field (read as 0) are flagged, and focus returns to the
    // field.
    const bool bad = !(height > 0);
    SetWarning(ui->txtSonicHeight, bad);
    ui->lblHeightWarning->setVisible(bad);
    if (bad)
        ui->txtSonicHeight->setFocus();
}

// ---- Tree callbacks ------------------------------------------------------------

bool TfrmMetadata::IsDsAnalyzer() const
{
    // The DS test here comes from the flux state's output setting, not from the model kind.
    return main->GetFluxState().DsOutputSet();
}

bool TfrmMetadata::Ch4Present() const
{
    // CH4 counts as present whenever the model label holds anything but "None", which OnCH4Head
    // sets from the head node.
    return ui->lblCH4Model->text() != "None";
}

void TfrmMetadata::FillFileDurations()
{
    const int previous = ui->cbUSBSplitInterval->currentIndex();
    ui->cbUSBSplitInterval->clear();
    for (const std::string& text : FileDurationTexts(ui->cbLogFreq->currentIndex(), IsDsAnalyzer()))
        ui->cbUSBSplitInterval->addItem(Q(text));
    // ReselectedDuration picks an index from the previous selection and the new list size.
    ui->cbUSBSplitInterval->setCurrentIndex(ReselectedDuration(previous, ui->cbUSBSplitInterval->count()));
}

void TfrmMetadata::OnLoggingChild(xnode* node)
{
    const std::string name = node->GetName();
    if (name == "Split") {
        int minutes = 0;
        try {
            // An unreadable Split value is ignored and the current duration is kept.
            minutes = node->GetInt();
        } catch (const xmlError&) {
            return;
        }
        const int entry = DurationForSplit(minutes, ui->cbLogFreq->currentIndex(), IsDsAnalyzer());
        // KeepDuration means the split does not change the selection.
        if (entry != KeepDuration)
            ui->cbUSBSplitInterval->setCurrentIndex(entry);
    } else if (name == "4470Status") {
        ui->chk4470Stat->setChecked(node->GetBool());
    } else if (name == "Freq") {
        // The frequency must match an entry exactly, including case. If it matches none, the
        // selection stays, but the durations are still rebuilt.
        const int index = ui->cbLogFreq->findText(Q(node->GetValue()), Qt::MatchFixedString | Qt::MatchCaseSensitive);
        if (index >= 0)
            ui->cbLogFreq->setCurrentIndex(index);
        FillFileDurations();
    } else if (name == "Full") {
        const std::string value = node->GetValue();
        // Any value other than "Stop" or "Delete" selects Delete All.
        QRadioButton* button = value == "Stop" ? ui->rbStop : value == "Delete" ? ui->rbDelete : ui->rbDeleteAll;
        button->setChecked(true);
    } else {
        // Any other child is a logged value. "True" or "TRUE" checks every entry in both lists
        // whose node name equals the child's name, "false" unchecks it, and other values are
        // ignored.
        const std::string value = Upper(node->GetValue());
        if (value != "TRUE" && value != "FALSE")
            return;
        for (QListWidget* list : {ui->chkListUSB, ui->chkListCH4}) {
            for (int row = 0; row < list->count(); ++row) {
                QListWidgetItem* entry = list->item(row);
                if (EntryNodeName(entry) == name)
                    entry->setCheckState(value == "TRUE" ? Qt::Checked : Qt::Unchecked);
            }
        }
    }
}

void TfrmMetadata::OnUsbInfo(xnode* node)
{
    xnode* state = node->FindChild("State");
    try {
        // A missing State reads as 0; an unreadable one leaves everything unchanged.
        usbState = state ? state->GetInt() : 0;
    } catch (const xmlError&) {
        return;
    }
    // States 1 and 5 lock the site, sonic, analyzer and logging settings, while the CH4 panels
    // follow Ch4Present whatever the state.
    const bool allowed = usbState != 1 && usbState != 5;
    EnablePanel(allowed, ui->gbUSBOptions, false);
    EnablePanel(allowed, ui->tsSite, true);
    EnablePanel(allowed, ui->tsSonic, true);
    EnablePanel(allowed, ui->gbCO2Analyzer, false);
    if (analyzerKey == "kv4410")
        EnablePanel(allowed, ui->panTubeDim, false);
    EnablePanel(allowed, ui->gbLogValuesCO2, false);
    EnablePanel(allowed, ui->gbCH4Analyzer, false);
    EnablePanel(Ch4Present(), ui->panCH4Info, true);
    EnablePanel(Ch4Present(), ui->gbLogValuesCH4, false);
}

void TfrmMetadata::OnSiteComplete(xnode* node)
{
    auto coordinate = [node](const char* name) {
        xnode* child = node->FindChild(name);
        // A missing coordinate reads as 0, which selects N or E.
        return child ? float(child->GetDouble()) : 0.0f;
    };
    const float latitude = coordinate("latitude");
    const float longitude = coordinate("longitude");
    ui->cmbLatDir->setCurrentText(latitude >= 0 ? "N" : "S");
    // A negative value selects the southern or western direction and shows its magnitude; for
    // example, -33.5 gives "S" and 33.5.
    latitudeEdit->SetValue(std::fabs(latitude));
    ui->cmbLongDir->setCurrentText(longitude >= 0 ? "E" : "W");
    longitudeEdit->SetValue(std::fabs(longitude));
    ui->txtSiteAltitude->setText(Q(ChildValue(node, "altitude")));
}

void TfrmMetadata::OnTubeComplete(xnode* node)
{
    xnode* watts = node->FindChild("SetWatts");
    try {
        // A missing SetWatts node shows 0 with one decimal place. A read error leaves the label
        // unchanged and is only logged.
        ui->lblTubePower->setText(Q(FloatToText(watts ? float(watts->GetDouble()) : 0.0f, 1, false)));
    } catch (const xmlError& error) {
        qWarning("Intake tube power not shown: %s", error.what());
    }
}

void TfrmMetadata::OnCH4Head(xnode* node)
{
    ui->lblCH4Model->setText(Q(node->GetValue()));
    // A head value of "None" disables both CH4 panels.
    EnablePanel(Ch4Present(), ui->panCH4Info, true);
    EnablePanel(Ch4Present(), ui->panCH4LogFields, true);
}

void TfrmMetadata::OnSonicConnection(xnode* node)
{
    int connection = 0;
    try {
        // An unreadable connection stays 0 and is treated as analog.
        connection = node->GetInt();
    } catch (const xmlError& error) {
        qWarning("Sonic connection read as analog: %s", error.what());
    }
    const xnode* model = node->GetParent() ? node->GetParent()->FindChild("instr_1_model") : nullptr;
    // A connection of 1 with model "none" means no anemometer, any other model with 1 means
    // digital, and every other value means analog. Exactly one button ends up checked.
    const bool none = connection == 1 && model && model->GetValue() == "none";
    ui->rbNoAnemometer->setChecked(none);
    ui->rbDigitalSonic->setChecked(connection == 1 && !none);
    ui->rbAnalogSonic->setChecked(connection != 1);
}

void TfrmMetadata::OnInstrumentsComplete(xnode* node)
{
    const int maker = ui->cmbSonicManf->currentIndex();
    if (maker >= 0 && maker < int(modelKeys.size())) {
        const std::vector<std::string>& keys = modelKeys[maker];
        // If the model key is not in the current maker's list, the model selection is left
        // unchanged.
        const auto found = std::find(keys.begin(), keys.end(), ChildValue(node, "instr_1_model"));
        if (found != keys.end())
            ui->cmbSonicModel->setCurrentIndex(int(found - keys.begin()));
    }
    cmbSonicModelChange();
}

// ---- Sensor list ---------------------------------------------------------------

void TfrmMetadata::OnMeteoSensors(xnode*)
{
    ClearSensorList();
}

void TfrmMetadata::OnMeteoSensor(xnode* node)
{
    // Moving the name out and clearing it means a Sensor without a Name of its own gets no entry,
    // instead of reusing the previous sensor's name.
    const std::string name = std::move(sensorName);
    sensorName.clear();
    if (name.empty())
        return;
    // Each sensor gets its own TfrmSensorInfo page in the display stack, and the list entry keeps
    // a pointer to that page.
    auto* form = new TfrmSensorInfo(ui->formDisplay, ChildValue(node, "Value"), ChildValue(node, "Units"),
                                    ChildValue(node, "Type"));
    auto* entry = new QListWidgetItem(Q(name), ui->lstSensors);
    entry->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(form)));
    ui->formDisplay->addWidget(form);
}

void TfrmMetadata::ClearSensorList()
{
    while (ui->lstSensors->count() > 0) {
        // Each entry is taken out of the list, and its page is removed from the stack and deleted
        // along with the entry.
        QListWidgetItem* entry = ui->lstSensors->takeItem(0);
        auto* form = static_cast<QWidget*>(entry->data(Qt::UserRole).value<void*>());
        ui->formDisplay->removeWidget(form);
        delete form;
        delete entry;
    }
}

void TfrmMetadata::lstSensorsClick()
{
    const QListWidgetItem* entry = ui->lstSensors->currentItem();
    // Nothing happens while the list is empty or has no current entry.
    if (ui->lstSensors->count() == 0 || !entry)
        return;
    ui->formDisplay->setCurrentWidget(static_cast<QWidget*>(entry->data(Qt::UserRole).value<void*>()));
    ui->lblProperties->setText("Sensor Properties (" + entry->text() + ")");
    // The list takes the focus only when it is visible and enabled.
    if (ui->lstSensors->isVisible() && ui->lstSensors->isEnabled())
        ui->lstSensors->setFocus();
}
