/*
 * A Qt window that edits the instrument's output settings across Setup, RS232, Ethernet, DAC and
 * SDM pages. The constructor builds every page, wires the change handlers, fills the item lists
 * and then binds the controls to tree paths. Each handler marks its page changed and enables
 * Apply. ApplyChanges then joins the changed pages into one "(Outputs" command and sends it; the
 * reply clears the flags. The stream pages are also stored as "(OrigCfg" sections through the
 * services, and are held back until disconnect when the link runs over that port.
 */
#include "TfrmOutputs.h"

#include "CheckBoxItem.h"
#include "CommandInput.h"
#include "ControlEvents.h"
#include "DataItems.h"
#include "EditBoxItem.h"
#include "ListBoxItem.h"
#include "MainServices.h"
#include "MessageService.h"
#include "NodeInform.h"
#include "RadioItem.h"
#include "TreeListeners.h"
#include "lmdSpinEditItem.h"
#include "xmlError.h"
#include "xnode.h"
#include "xtree.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <sstream>

namespace {

// Wait time passed to SendAndWait for both the opening query and the apply.
constexpr unsigned ReplyWaitMs = 2000;
constexpr const char* DacNumberMessage = "Enter a floating point number for the DAC scaling values.";
constexpr const char* DeferredMessage = "The changes will be applied when you disconnect.";
constexpr const char* EnetSyncNotice =
    "Unchecking Verbose mode will add a 3 second disconnect delay to ensure ethernet synchronization";
constexpr const char* SetPointLabel = "Set Point";
// Index 3 holds "0" in both rate lists. Any other rate, including no selection (-1), shows the
// RS-232 warning.
constexpr int FreqZeroIndex = 3;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string S(const QString& text)
{
    return text.toStdString();
}

// Sets the object name and hands back the same pointer, so construction and naming fit in one
// expression.
template <typename Control>
Control* Named(Control* control, const char* name)
{
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

template <typename Control>
Control* Named(Control* control, const std::string& name)
{
    return Named(control, name.c_str());
}

QComboBox* PickList(const char* name, std::initializer_list<const char*> entries)
{
    auto* box = Named(new QComboBox, name);
    for (const char* entry : entries)
        box->addItem(QString::fromLatin1(entry));
    return box;
}

// Range runs from 0 to maximum inclusive.
QSpinBox* SpinEdit(const char* name, int maximum, int value)
{
    auto* spin = Named(new QSpinBox, name);
    spin->setRange(0, maximum);
    spin->setValue(value);
    return spin;
}

// Zero margins plus a trailing stretch keep the controls packed to the left.
QWidget* Row(std::initializer_list<QWidget*> controls)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* control : controls)
        layout->addWidget(control);
    layout->addStretch();
    return row;
}

QLabel* Caption(const char* text)
{
    return new QLabel(QString::fromLatin1(text));
}

// Reads back the Item pointer that FillLists stored under Qt::UserRole.
Item* EntryItem(const QListWidgetItem* entry)
{
    return static_cast<Item*>(entry->data(Qt::UserRole).value<void*>());
}

std::string NodeName(const Item* item)
{
    // An item without a node yields an empty name.
    return item->GetNode() ? item->GetNode()->GetName() : std::string();
}

// The RS-232 page's warning about high update rates, hidden at first.
QLabel* Rs232Warning()
{
    auto* warning = Named(new QLabel(
        "Higher update rates increase processing demnds and could impact logging.\r\n"
        "If RS-232 is not required set 'Update Rate(Hz):' to '0' and for 'Data Output'\r\n"
        "click the button labeled 'Select None'.  Please contact Orvan for further\r\n"
        "guidance."), "lbl_rs232_warning");
    warning->setStyleSheet("color: red; font-weight: bold;");
    // The page keeps the warning's room, so that showing it moves nothing.
    QSizePolicy keepRoom = warning->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    warning->setSizePolicy(keepRoom);
    warning->hide();
    return warning;
}

// Returns "0A" for LF and "0D" for CR. With neither checked it falls back to "0D0A".
const char* Eol(const QRadioButton* lf, const QRadioButton* cr)
{
    if (lf->isChecked())
        return "0A";
    return cr->isChecked() ? "0D" : "0D0A";
}

} // namespace

// The object names of a stream page's controls.
struct TfrmOutputs::StreamNames {
    const char* page;
    const char* infix; // "" or "ENet": "cbFreq", "chkENetLabelsInRec", "rbENetLF"
    const char* port;  // "RS232" or "ENet": "chkIMRS232", "ENetCheckListBox", "btnENetSelectAll"
    const char* options;
    const char* eol;
    const char* data;
    // Exactly nine rates, added to the update-rate combo in this order.
    const char* rates[9];
    bool serial; // with the baud rate, nothing chosen at first
};

TfrmOutputs::TfrmOutputs(QWidget* owner, MainServices* mainServices, DataItems* items)
    : QWidget(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                           | Qt::WindowCloseButtonHint),
      services(mainServices),
      dataItems(items),
      modelKind(services->GetModelKind())
{
    setObjectName("frmOutputs");
    setWindowTitle("Outputs");
    BuildForm();
    WireEvents();

    // Ethernet-only kinds hide the RS232, DAC and SDM tabs and the delay group. The pages are
    // still built and bound.
    const bool onlyEthernet = HasOnlyEthernetOutput(modelKind);
    pcOutputs->setTabVisible(pcOutputs->indexOf(tsRS232), !onlyEthernet);
    pcOutputs->setTabVisible(pcOutputs->indexOf(tsDA), !onlyEthernet);
    pcOutputs->setTabVisible(pcOutputs->indexOf(tsSDM), !onlyEthernet);
    gbDelayTime->setVisible(!onlyEthernet);

    // Lists are filled after the form exists and before binding, so the DAC combos and
    // dacSourceKeys already hold their entries when ParallelListBox is bound to them.
    FillLists();
    pcOutputs->setCurrentWidget(tsSetup);
    pcDA->setCurrentIndex(0);
    MakeBindings();
}

TfrmOutputs::~TfrmOutputs() = default;

// ---- Form -------------------------------------------------------------------

void TfrmOutputs::BuildForm()
{
    pcOutputs = Named(new QTabWidget, "pcOutputs");
    tsSetup = BuildSetupPage();
    lbl_rs232_warning = Rs232Warning();
    tsRS232 = BuildStreamPage(rs232,
                              {"tsRS232", "", "RS232", "GroupBox5", "GroupBox4", "GroupBox7",
                               {"0.1", "0.2", "0.5", "0", "1", "2", "5", "10", "20"}, true},
                              lbl_rs232_warning);
    tsEthernet = BuildStreamPage(enet,
                                 {"tsEthernet", "ENet", "ENet", "GroupBox6", "GroupBox8", "GroupBox9",
                                  {".1", ".2", ".5", "0", "1", "2", "5", "10", "20"}, false},
                                 nullptr);
    // The Ethernet line-ending group is hidden, but its radio buttons stay bound and ReadStream
    // still reads them.
    enet.eol->hide();
    tsDA = Named(new QWidget, "tsDA");
    pcDA = Named(new QTabWidget, "pcDA");
    // Tag 1 is set on the DAC tab widget as a property.
    pcDA->setProperty("tag", 1);
    pcDA->setUsesScrollButtons(false);
    // All six DAC pages are built for every kind. DacPiece later drops DACs 3 to 6 where the kind
    // lacks them.
    for (int number = 1; number <= DacCount; ++number)
        pcDA->addTab(BuildDacPage(number), QString("DAC%1").arg(number));
    (new QVBoxLayout(tsDA))->addWidget(pcDA);
    tsSDM = BuildSdmPage();
    pcOutputs->addTab(tsSetup, "Setup");
    pcOutputs->addTab(tsRS232, "RS232");
    pcOutputs->addTab(tsEthernet, "Ethernet");
    pcOutputs->addTab(tsDA, "DACs");
    pcOutputs->addTab(tsSDM, "SDM");

    btnOK = Named(new QPushButton("OK"), "btnOK");
    btnCancel = Named(new QPushButton("Cancel"), "btnCancel");
    btnApply = Named(new QPushButton("Apply"), "btnApply");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* button : {btnOK, btnCancel, btnApply})
        buttons->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pcOutputs);
    layout->addLayout(buttons);
    // A fixed border: the design size, or more where the pages need it.
    setFixedSize(QSize(525, 440).expandedTo(sizeHint()));
}

QWidget* TfrmOutputs::BuildSetupPage()
{
    auto* page = Named(new QWidget, "tsSetup");
    auto* bandwidth = Named(new QGroupBox("Bandwidth"), "GroupBox2");
    cbBandwidth = PickList("cbBandwidth", {"0", "5", "10", "20"});
    auto* bandwidthLayout = new QVBoxLayout(bandwidth);
    bandwidthLayout->addWidget(Row({Caption("Output Bandwidth (Hz):"), cbBandwidth}));
    bandwidthLayout->addWidget(Caption("(Set to 1/2 of the log rate)"));

    gbDelayTime = Named(new QGroupBox("Delay Time(ms)"), "gbDelayTime");
    // The instrument's whole range from the start, so that a received 31 or
    // 32 is not clipped; the step of 3 holds until the captions are first set.
    udDelay = SpinEdit("udDelay", 32, 0);
    udDelay->setSingleStep(3);
    // The event filter swallows printable keys here, so the interval changes only through the
    // arrows or the wheel.
    udDelay->installEventFilter(this);
    lblDACDelay = Named(new QLabel("-----"), "lblDACDelay");
    lblSDMDelay = Named(new QLabel("-----"), "lblSDMDelay");
    auto* delayLayout = new QVBoxLayout(gbDelayTime);
    delayLayout->addWidget(Row({Caption("Interval: "), udDelay}));
    delayLayout->addWidget(lblDACDelay);
    delayLayout->addWidget(lblSDMDelay);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(bandwidth);
    layout->addWidget(gbDelayTime);
    layout->addStretch();
    return page;
}

QWidget* TfrmOutputs::BuildStreamPage(StreamPage& stream, const StreamNames& names, QWidget* banner)
{
    const std::string infix = names.infix;
    const std::string port = names.port;
    auto* page = Named(new QWidget, names.page);
    auto* options = Named(new QGroupBox("Options"), names.options);
    auto* optionsLayout = new QVBoxLayout(options);
    if (names.serial) {
        stream.baud = PickList("cbBaud", {"9600", "19200", "38400", "57600", "115200"});
        // No baud is chosen until a bound value arrives; index -1 leaves the combo blank.
        stream.baud->setCurrentIndex(-1);
        optionsLayout->addWidget(Row({Caption("Baud Rate (bps):"), stream.baud}));
    }
    // The infix gives "cbFreq" for RS232 and "cbENetFreq" for Ethernet.
    stream.freq = Named(new QComboBox, "cb" + infix + "Freq");
    for (const char* rate : names.rates)
        stream.freq->addItem(QString::fromLatin1(rate));
    if (names.serial)
        stream.freq->setCurrentIndex(-1);
    stream.labels = Named(new QCheckBox("Use labels in data records"), "chk" + infix + "LabelsInRec");
    stream.diag = Named(new QCheckBox("Output diagnostic messages"), "chk" + infix + "OutputDiag");
    stream.verbose = Named(new QCheckBox("Verbose Mode"), "chkIM" + port);
    optionsLayout->addWidget(Row({Caption("Update Rate (Hz):"), stream.freq}));
    for (QWidget* box : {stream.labels, stream.diag, stream.verbose})
        optionsLayout->addWidget(box);

    stream.eol = Named(new QGroupBox("End of Line Delimiter"), names.eol);
    stream.lf = Named(new QRadioButton("Line Feed (0A)"), "rb" + infix + "LF");
    stream.cr = Named(new QRadioButton("Carriage Return (0D)"), "rb" + infix + "CR");
    stream.crlf = Named(new QRadioButton("Carriage Return + Linefeed (0D0A)"), "rb" + infix + "CRLF");
    // LF is the default line ending until a bound value replaces it.
    stream.lf->setChecked(true);
    auto* eolLayout = new QVBoxLayout(stream.eol);
    for (QWidget* button : {stream.lf, stream.cr, stream.crlf})
        eolLayout->addWidget(button);

    auto* data = Named(new QGroupBox("Data Output"), names.data);
    stream.items = Named(new QListWidget, port + "CheckListBox");
    stream.selectAll = Named(new QPushButton("Select All"), "btn" + port + "SelectAll");
    stream.selectNone = Named(new QPushButton("Select None"), "btn" + port + "SelectNone");
    auto* dataLayout = new QVBoxLayout(data);
    dataLayout->addWidget(stream.items);
    dataLayout->addWidget(Row({stream.selectAll, stream.selectNone}));

    auto* left = new QVBoxLayout;
    left->addWidget(options);
    left->addWidget(stream.eol);
    left->addStretch();
    auto* columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addWidget(data);
    auto* layout = new QVBoxLayout(page);
    if (banner)
        layout->addWidget(banner);
    layout->addLayout(columns);
    return page;
}

QWidget* TfrmOutputs::BuildDacPage(int number)
{
    const std::string digit = std::to_string(number);
    // For DAC 3, name("txtDAC", "_0V") gives "txtDAC3_0V" and name("tsDA", "") gives "tsDA3".
    auto name = [&digit](const char* before, const char* after) { return Q(before + digit + after); };
    auto* page = new QWidget;
    page->setObjectName(name("tsDA", ""));
    DacPage& dac = dacs[number - 1];
    dac.source = new QComboBox;
    dac.source->setObjectName(name("cbDACSource", ""));
    // DacChanged reads this tag to find which DAC page a source combo belongs to.
    dac.source->setProperty("tag", number);
    dac.source->setMaxVisibleItems(12);
    auto makeField = [&](const char* field, const char* caption, const char* initial, QLabel*& label,
                         QLineEdit*& edit) {
        label = new QLabel(QString::fromLatin1(caption));
        label->setObjectName(name("lblDAC", field));
        edit = new QLineEdit(QString::fromLatin1(initial));
        edit->setObjectName(name("txtDAC", field));
        // Routes keys through eventFilter. A name ending in "_Set" bars the minus sign; the zero
        // and full fields allow it.
        edit->installEventFilter(this);
    };
    makeField("_0V", "0V:", "0.00", dac.zeroLabel, dac.zero);
    makeField("_5V", "5V:", "0.00", dac.fullLabel, dac.full);
    makeField("_Set", "Set Point (V):", "0.0", dac.setLabel, dac.set);

    auto* layout = new QGridLayout(page);
    layout->addWidget(Caption("Source:"), 0, 0);
    layout->addWidget(dac.source, 0, 1);
    layout->addWidget(dac.zeroLabel, 1, 0);
    layout->addWidget(dac.zero, 1, 1);
    layout->addWidget(dac.fullLabel, 2, 0);
    layout->addWidget(dac.full, 2, 1);
    layout->addWidget(dac.setLabel, 3, 0);
    layout->addWidget(dac.set, 3, 1);
    layout->setRowStretch(4, 1);
    layout->setColumnStretch(2, 1);
    return page;
}

QWidget* TfrmOutputs::BuildSdmPage()
{
    auto* page = Named(new QWidget, "tsSDM");
    auto* group = Named(new QGroupBox("SDM"), "GroupBox3");
    // The SDM address runs from 0 to 14 and starts at 1.
    udSDMAddr = SpinEdit("udSDMAddr", 14, 1);
    udSDMAddr->installEventFilter(this);
    (new QVBoxLayout(group))->addWidget(Row({Caption("SDM Address:"), udSDMAddr}));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(group);
    layout->addStretch();
    return page;
}

void TfrmOutputs::WireEvents()
{
    // All three setup controls share one handler; the sender tells it whether the delay changed.
    for (QWidget* control : std::initializer_list<QWidget*>{udDelay, cbBandwidth, udSDMAddr})
        ControlEvents::SetOnChange(control, [this](QObject* sender) { SetupChanged(sender); });
    for (const DacPage& dac : dacs) {
        for (QWidget* control : std::initializer_list<QWidget*>{dac.source, dac.zero, dac.full, dac.set})
            ControlEvents::SetOnChange(control, [this](QObject* sender) { DacChanged(sender); });
    }
    WireStream(rs232, &TfrmOutputs::SerialChanged);
    WireStream(enet, &TfrmOutputs::ENetChanged);

    auto click = [](QPushButton* button, auto handler) {
        ControlEvents::SetOnClick(button, [handler](QObject*) { handler(); });
    };
    click(btnOK, [this] { btnOKClick(); });
    click(btnCancel, [this] { btnCancelClick(); });
    click(btnApply, [this] { btnApplyClick(); });
}

void TfrmOutputs::WireStream(const StreamPage& stream, void (TfrmOutputs::*changed)())
{
    // The member pointer picks SerialChanged or ENetChanged, so one routine wires both stream
    // pages.
    auto change = [this, changed](QObject*) { (this->*changed)(); };
    for (QWidget* control : std::initializer_list<QWidget*>{stream.lf, stream.cr, stream.crlf, stream.labels,
                                                             stream.diag, stream.verbose})
        ControlEvents::SetOnClick(control, change);
    if (stream.baud)
        ControlEvents::SetOnChange(stream.baud, change);
    ControlEvents::SetOnChange(stream.freq, change);
    ControlEvents::SetOnClickCheck(stream.items, change);
    QListWidget* items = stream.items;
    // After checking or unchecking every row, the handler is called directly so the page counts as
    // changed.
    ControlEvents::SetOnClick(stream.selectAll, [this, items, changed](QObject*) {
        CheckAll(items, true);
        (this->*changed)();
    });
    ControlEvents::SetOnClick(stream.selectNone, [this, items, changed](QObject*) {
        CheckAll(items, false);
        (this->*changed)();
    });
}

void TfrmOutputs::FillLists()
{
    for (int index = 0; index < dataItems->Count(); ++index) {
        Item* item = dataItems->GetItem(index);
        const QString label = QString::fromWCharArray(item->GetWideLabel());
        const QVariant attached = QVariant::fromValue(static_cast<void*>(item));
        // Instrument or sonic items go unchecked into both stream lists, each entry carrying its
        // Item pointer.
        if (item->GetFlags() & (ItemInstrument | ItemSonic)) {
            for (QListWidget* list : {rs232.items, enet.items}) {
                auto* entry = new QListWidgetItem(label, list);
                entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
                entry->setCheckState(Qt::Unchecked);
                entry->setData(Qt::UserRole, attached);
            }
        }
        if (item->GetFlags() & ItemDacSource) {
            // DAC-source items are added to all six combos, and their keys are pushed in the same
            // order, so combo row i matches dacSourceKeys[i].
            for (const DacPage& dac : dacs)
                dac.source->addItem(label, attached);
            dacSourceKeys.push_back(item->GetKey());
        }
    }
    // Each DAC combo starts on its first source.
    for (const DacPage& dac : dacs)
        dac.source->setCurrentIndex(0);
}

void TfrmOutputs::MakeBindings()
{
    // Numeric DAC fields show two decimals in fixed notation with the point always written.
    const int fixedPoint = std::ios_base::fixed | std::ios_base::showpoint;
    Bind("(KV4410(Outputs(Delay)", new lmdSpinEditItem(udDelay, true));
    Bind("(KV4410(Outputs(BW)", new ListBoxItem(cbBandwidth, false, false));
    Bind("(KV4410(Outputs(SDM(Address)", new lmdSpinEditItem(udSDMAddr, false));

    BindStream(rs232, "(KV4410(OrigCfg(RS232", rs232Inform);
    BindStream(enet, "(KV4410(OrigCfg(ENet", enetInform);

    // DACs 1 and 2 first, then their set points, then DACs 3 to 6 whole.
    for (int number = 1; number <= DacCount; ++number) {
        const DacPage& dac = dacs[number - 1];
        const std::string base = "(KV4410(Outputs(Dac" + std::to_string(number);
        Bind(base + "(Source)", new ParallelListBox(dac.source, &dacSourceKeys, true));
        Bind(base + "(Zero)", new NumericEditBoxItem(dac.zero, 2, fixedPoint));
        Bind(base + "(Full)", new NumericEditBoxItem(dac.full, 2, fixedPoint));
        // Inside the loop the bind order is Dac1 Source/Zero/Full, Dac2 Source/Zero/Full, then
        // Dac1 Set and Dac2 Set, then Source/Zero/Full/Set for DACs 3 to 6.
        if (number > 2)
            Bind(base + "(Set)", new NumericEditBoxItem(dac.set, 2, fixedPoint));
        if (number == 2) {
            Bind("(KV4410(Outputs(Dac1(Set)", new NumericEditBoxItem(dacs[0].set, 2, fixedPoint));
            Bind("(KV4410(Outputs(Dac2(Set)", new NumericEditBoxItem(dacs[1].set, 2, fixedPoint));
        }
    }
}

void TfrmOutputs::Bind(const std::string& path, nodelistener* binding)
{
    // The binding is kept before the listener is attached, so it is owned and freed with the
    // window even when the path is missing.
    bindings.emplace_back(binding);
    if (!AddTreeListener(services->GetTree(), path.c_str(), binding, false))
        qWarning("Outputs: the schema lacks %s; its control stays unbound", path.c_str());
}

void TfrmOutputs::BindStream(const StreamPage& stream, const std::string& base,
                             std::unique_ptr<nodelistener>& inform)
{
    QListWidget* items = stream.items;
    // One listener covers every child of the stream's section. Each notified child node updates
    // the check mark of the matching list row.
    inform = std::make_unique<NodeInform>([items](QWidget*, xnode* node) { SyncOutputChecks(items, node); }, this);
    if (xnode* section = services->GetTree()->Find(base + ")"))
        section->AddListenerToChildren(inform.get());
    else
        qWarning("Outputs: the schema lacks %s); its output list stays unbound", base.c_str());
    // Only the serial page has a baud combo to bind.
    if (stream.baud)
        Bind(base + "(Baud)", new ListBoxItem(stream.baud, false, false));
    Bind(base + "(Freq)", new ListBoxItem(stream.freq, true, false));
    Bind(base + "(Labels)", new CheckBoxItem(stream.labels, false));
    Bind(base + "(DiagRec)", new CheckBoxItem(stream.diag, false));
    Bind(base + "(IM)", new CheckBoxItem(stream.verbose, false));
    // Three bindings share the EOL path, each tied to one radio button and its own value.
    Bind(base + "(EOL)", new RadioItem(stream.lf, "0A"));
    Bind(base + "(EOL)", new RadioItem(stream.cr, "0D"));
    Bind(base + "(EOL)", new RadioItem(stream.crlf, "0D0A"));
}

// ---- Opening, applying and the refresh ----------------------------------------

void TfrmOutputs::Open()
{
    // Clears any minimized state before showing, so a reopened window comes to the front.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    // The reply may arrive after the window is gone; the guarded pointer skips the callback in
    // that case.
    QPointer<TfrmOutputs> self(this);
    services->SendAndWait("(Outputs ?)", "(Outputs", [self] {
        if (self)
            self->OnOutputsRefreshed();
    }, ReplyWaitMs);
}

void TfrmOutputs::OnOutputsRefreshed()
{
    // Clearing every flag after a reply means the next Apply sends only edits made after it.
    btnApply->setEnabled(false);
    setupChanged = false;
    dacChanged = false;
    rs232Changed = false;
    enetChanged = false;
}

void TfrmOutputs::ApplyChanges()
{
    // With nothing changed, nothing is sent.
    if (!setupChanged && !dacChanged && !rs232Changed && !enetChanged)
        return;
    // DAC fields are checked before any piece is built. On failure nothing is sent and the flags
    // stay set.
    if (dacChanged && !DacFieldsAreNumbers()) {
        MessageService::Show(DacNumberMessage, "Error", MsgButtons::Ok, MsgIcon::Error);
        return;
    }
    std::ostringstream command;
    command << "(Outputs";
    // Pieces go in the order setup, DACs, RS232, ENet. The stream builders store their sections
    // through the services as they run, so an xmlError thrown later leaves those stores in place.
    try {
        if (setupChanged)
            BuildSetupCommand(command);
        if (dacChanged)
            BuildDacCommand(command);
        if (rs232Changed)
            BuildRs232Command(command);
        if (enetChanged)
            BuildEnetCommand(command);
    } catch (const xmlError& error) {
        MessageService::Show(error.GetMessage(), "Error", MsgButtons::Ok, MsgIcon::Error);
        return;
    }
    // When the only change is a stream page held back for disconnect, the command is just
    // "(Outputs)" and is still sent.
    command << ')';
    QPointer<TfrmOutputs> self(this);
    services->SendAndWait(command.str(), "(Ack", [self] {
        if (self)
            self->OnOutputsRefreshed();
    }, ReplyWaitMs);
    // Apply is disabled at once, while the change flags clear only when the "(Ack" reply arrives.
    btnApply->setEnabled(false);
}

bool TfrmOutputs::DacFieldsAreNumbers() const
{
    // All eighteen fields are checked, including disabled ones and those of DACs the kind lacks.
    // Any non-empty problem text fails the check.
    for (const DacPage& dac : dacs) {
        for (const QLineEdit* edit : {dac.zero, dac.full, dac.set}) {
            if (!CommandNumberProblem(S(edit->objectName()), S(edit->text())).empty())
                return false;
        }
    }
    return true;
}

void TfrmOutputs::BuildSetupCommand(std::ostream& out) const
{
    out << SetupPiece(udDelay->value(), S(cbBandwidth->currentText()), udSDMAddr->value());
}

void TfrmOutputs::BuildDacCommand(std::ostream& out) const
{
    std::vector<DacSetting> settings;
    for (const DacPage& dac : dacs) {
        // The combo data is the Item pointer from FillLists. With no current entry the source key
        // is empty.
        const Item* item = static_cast<Item*>(dac.source->currentData().value<void*>());
        settings.push_back({item ? item->GetKey() : std::string(), S(dac.zero->text()), S(dac.full->text()),
                            S(dac.set->text())});
    }
    out << DacPiece(settings, modelKind);
}

void TfrmOutputs::BuildRs232Command(std::ostream& command)
{
    const std::string section = Rs232Section(ReadStream(rs232));
    // Wraps the section as "(OrigCfg(RS232...))", applies it to the tree and stores it for Cancel
    // and the later restore.
    const std::string saved = "(OrigCfg" + section + ")";
    services->ApplyText(saved.c_str());
    services->SetOrigRs232Config(saved);
    // Over a serial link the section is not sent now; the pending flag marks it for the restore at
    // disconnect.
    if (services->GetConnectionKind() == ConnectionSerial) {
        rs232RestorePending = true;
        MessageService::Show(DeferredMessage, "Information", MsgButtons::Ok, MsgIcon::Information);
    } else {
        command << section;
    }
}

void TfrmOutputs::BuildEnetCommand(std::ostream& command)
{
    const PortOutput port = ReadStream(enet);
    const std::string section = EnetSection(port);
    const std::string saved = "(OrigCfg" + section + ")";
    services->ApplyText(saved.c_str());
    services->SetOrigEnetConfig(saved);
    if (services->GetConnectionKind() == ConnectionEthernet) {
        enetRestorePending = true;
        // The synchronization notice is added only when Verbose mode is unchecked.
        const std::string text =
            port.verbose ? DeferredMessage : std::string(DeferredMessage) + "\n\n" + EnetSyncNotice;
        MessageService::Show(text, "Information", MsgButtons::Ok, MsgIcon::Information);
    } else {
        command << section;
    }
}

PortOutput TfrmOutputs::ReadStream(const StreamPage& stream)
{
    PortOutput port;
    if (stream.baud)
        port.baud = S(stream.baud->currentText());
    port.freq = S(stream.freq->currentText());
    port.eol = Eol(stream.lf, stream.cr);
    port.diagRec = stream.diag->isChecked();
    port.labels = stream.labels->isChecked();
    port.verbose = stream.verbose->isChecked();
    port.items = CheckedItems(stream.items);
    return port;
}

std::vector<std::pair<std::string, bool>> TfrmOutputs::CheckedItems(const QListWidget* list)
{
    std::vector<std::pair<std::string, bool>> items;
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem* entry = list->item(row);
        // Every row is listed, checked or not, under its node name. A row without a node gets an
        // empty name.
        items.emplace_back(NodeName(EntryItem(entry)), entry->checkState() == Qt::Checked);
    }
    return items;
}

// ---- Change handlers ----------------------------------------------------------

void TfrmOutputs::SetupChanged(QObject* sender)
{
    setupChanged = true;
    btnApply->setEnabled(true);
    // Only delay changes redraw the captions; bandwidth and SDM changes just mark the page.
    if (sender == udDelay)
        UpdateDelayLabels(udDelay->value());
}

void TfrmOutputs::UpdateDelayLabels(int interval)
{
    // The step drops from 3 to 1 the first time captions are set.
    udDelay->setSingleStep(1);
    const auto [dac, sdm] = DelayCaptions(interval);
    lblDACDelay->setText(Q(dac));
    lblSDMDelay->setText(Q(sdm));
}

void TfrmOutputs::DacChanged(QObject* sender)
{
    dacChanged = true;
    btnApply->setEnabled(true);
    auto* box = qobject_cast<QComboBox*>(sender);
    // Line edits only mark the page. Only source combos switch which fields are enabled.
    if (!box)
        return;
    const int number = box->property("tag").toInt();
    if (number < 1 || number > DacCount)
        return;
    // Matches the displayed label "Set Point", not the source key. A set-point source enables only
    // the Set field; any other enables Zero and Full.
    const bool setPoint = box->currentText() == QLatin1String(SetPointLabel);
    const DacPage& dac = dacs[number - 1];
    for (QWidget* control : std::initializer_list<QWidget*>{dac.zeroLabel, dac.zero, dac.fullLabel, dac.full})
        control->setEnabled(!setPoint);
    dac.setLabel->setEnabled(setPoint);
    dac.set->setEnabled(setPoint);
}

void TfrmOutputs::SerialChanged()
{
    rs232Changed = true;
    btnApply->setEnabled(true);
    // The warning follows the rate's index: hidden at index 3 ("0"), shown otherwise.
    lbl_rs232_warning->setVisible(rs232.freq->currentIndex() != FreqZeroIndex);
}

void TfrmOutputs::ENetChanged()
{
    enetChanged = true;
    btnApply->setEnabled(true);
}

void TfrmOutputs::CheckAll(QListWidget* list, bool checked)
{
    for (int row = 0; row < list->count(); ++row)
        list->item(row)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TfrmOutputs::SyncOutputChecks(QListWidget* list, xnode* node)
{
    const std::string name = node->GetName();
    // Upper-casing lets "true"/"false" match. Any other value leaves the check as it is, and every
    // row with the same node name is updated.
    const QString value = Q(node->GetValue()).toUpper();
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* entry = list->item(row);
        if (NodeName(EntryItem(entry)) != name)
            continue;
        if (value == QLatin1String("TRUE"))
            entry->setCheckState(Qt::Checked);
        else if (value == QLatin1String("FALSE"))
            entry->setCheckState(Qt::Unchecked);
    }
}

// ---- Buttons and keys -----------------------------------------------------------

void TfrmOutputs::btnApplyClick()
{
    ApplyChanges();
}

void TfrmOutputs::btnOKClick()
{
    ApplyChanges();
    // Closes even when ApplyChanges returned without sending, such as after the DAC number error.
    close();
}

void TfrmOutputs::btnCancelClick()
{
    // Applies the stored ENet and RS232 sections back to the tree before closing.
    services->ApplyText(services->GetOrigEnetConfig().c_str());
    services->ApplyText(services->GetOrigRs232Config().c_str());
    close();
}

bool TfrmOutputs::eventFilter(QObject* watched, QEvent* event)
{
    // Non-key events go to the default handling.
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const QString text = static_cast<QKeyEvent*>(event)->text();
    // Empty text and control characters, backspace and delete included, pass unfiltered, so
    // editing keys keep working.
    if (text.isEmpty() || text.at(0).unicode() < 0x20 || text.at(0).unicode() == 0x7f)
        return false;
    // Any printable key is swallowed in the two spin boxes.
    if (watched == udDelay || watched == udSDMAddr)
        return true;
    const bool setPoint = watched->objectName().endsWith("_Set");
    // Non-ASCII characters map to '\0', which AcceptsFloatKey rejects; returning true swallows a
    // rejected key.
    const char key = text.at(0).unicode() < 0x80 ? char(text.at(0).unicode()) : '\0';
    return !AcceptsFloatKey(key, !setPoint);
}
