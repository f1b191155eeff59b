/*
 * Calibration window for the instrument. It builds its tabbed controls in code, binds edits and
 * labels to nodes of the live tree through listeners, and turns clicks into commands sent through
 * MainServices. Zero, span and signal-strength actions are confirmed, can first save a backup of
 * the Calibrate and Coef sections, and then wait for an Ack before asking again for Coef and
 * Calibrate. The History tab lists the backup files and parses the selected one into a separate
 * history tree to fill a details grid. The constructor must build the form first, because the
 * grid, the bindings and the stability panels find their controls by object name.
 */
#include "TfrmCalibration.h"

#include "CommandInput.h"
#include "ConfigFileText.h"
#include "ConfigFiles.h"
#include "ControlEvents.h"
#include "EditBoxItem.h"
#include "GasFormulas.h"
#include "LabelItem.h"
#include "MainServices.h"
#include "MessageService.h"
#include "ModalDialog.h"
#include "NumberFormat.h"
#include "PanelControls.h"
#include "SettingsFolder.h"
#include "TextFormat.h"
#include "TfrmStab.h"
#include "WholeFile.h"
#include "xmlError.h"
#include "xnode.h"
#include "xtree.h"

#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <fstream>
#include <ios>
#include <locale>
#include <sstream>

// One confirmed calibration command. It holds the question to ask, the Calibrate group the command
// names, the target edit and its error message for span actions (null for zero and reset actions),
// and two flags.
struct TfrmCalibration::Action {
    const char* question;
    const char* group;
    // Span actions: the edit with the target and the message for a bad one.
    const char* targetEdit;
    const char* targetMessage;
    // Chooses the density formula. When true, the target is a CO2 concentration converted with
    // pressure and temperature. When false, it is a dew point converted with temperature only.
    bool co2;
    // When true, RunAction saves a Calibrate and Coef backup and sends the command only after that
    // save reports back.
    bool backup;
};

namespace {

using Action = TfrmCalibration::Action;

constexpr const char* CO2SpanMessage = "Enter a floating point number for the CO2 span gas concentration.";
constexpr const char* H2OSpanMessage = "Enter a floating point number for the H2O span gas concentration.";

constexpr Action ZeroCO2{"This will perform a CO2 zero.  Do you want to continue?", "ZeroCO2", nullptr, nullptr,
                         true, true};
// SpanCO2 is the only action with backup false, so it is sent straight away.
constexpr Action SpanCO2{"This will perform a CO2 span.  Do you want to continue?", "SpanCO2", "txtCO2Conc",
                         CO2SpanMessage, true, false};
constexpr Action ZeroH2O{"This will perform a H2O zero.  Do you want to continue?", "ZeroH2O", nullptr, nullptr,
                         false, true};
constexpr Action SpanH2O{"This will perform a H2O span.  Do you want to continue?", "SpanH2O", "txtH2OConc",
                         H2OSpanMessage, false, true};
constexpr Action Span2CO2{"This will perform a CO2 span 2.  Do you want to continue?", "Span2CO2", "txtCO2Conc_2",
                          CO2SpanMessage, true, true};
constexpr Action Span2H2O{"This will perform a H2O span 2.  Do you want to continue?", "Span2H2O", "txtH2OConc_2",
                          H2OSpanMessage, false, true};
constexpr Action ResetRSSI{"This will reset the Signal Strength to 100.  Make sure you have cleaned the optics prior "
                           "to performing this operation.\n\nDo you want to continue?",
                           "MaxRef", nullptr, nullptr, false, true};

// Text binds an edit that shows the value as it is. Number binds an edit that is given a precision
// and stream flags. Label binds a QLabel.
enum BindingKind { BindText, BindNumber, BindLabel };

struct Binding {
    const char* control;
    const char* path;
    BindingKind kind;
    int precision;
    // std::ios_base format flags held as an int. They are 0 for text and label bindings.
    int flags;
};

constexpr int Scientific = static_cast<int>(std::ios_base::scientific);
// showpoint keeps the decimal point and trailing zeros even for whole values.
constexpr int Fixed = static_cast<int>(std::ios_base::fixed | std::ios_base::showpoint);

// In the order the window attaches them.
constexpr Binding CoefBindings[] = {
    {"txtSerialNumber", "(KV4410(Coef(Current(SerialNo)", BindText, 0, 0},
    {"txtCO2A", "(KV4410(Coef(Current(CO2(A)", BindNumber, 5, Scientific},
    {"txtCO2B", "(KV4410(Coef(Current(CO2(B)", BindNumber, 5, Scientific},
    {"txtCO2C", "(KV4410(Coef(Current(CO2(C)", BindNumber, 5, Scientific},
    {"txtCO2D", "(KV4410(Coef(Current(CO2(D)", BindNumber, 5, Scientific},
    {"txtCO2E", "(KV4410(Coef(Current(CO2(E)", BindNumber, 5, Scientific},
    {"txtCO2XS", "(KV4410(Coef(Current(CO2(XS)", BindNumber, 5, Fixed},
    {"txtCO2SD1", "(KV4410(Coef(Current(CO2(SD1)", BindNumber, 3, Scientific},
    {"txtCO2SD2", "(KV4410(Coef(Current(CO2(SD2)", BindNumber, 3, Scientific},
    {"txtCO2SD3", "(KV4410(Coef(Current(CO2(SD3)", BindNumber, 3, Scientific},
    {"txtCO2Z", "(KV4410(Coef(Current(CO2(Z)", BindNumber, 3, Scientific},
    {"txtH2OA", "(KV4410(Coef(Current(H2O(A)", BindNumber, 5, Scientific},
    {"txtH2OB", "(KV4410(Coef(Current(H2O(B)", BindNumber, 5, Scientific},
    {"txtH2OC", "(KV4410(Coef(Current(H2O(C)", BindNumber, 5, Scientific},
    {"txtH2OXS", "(KV4410(Coef(Current(H2O(XS)", BindNumber, 5, Fixed},
    {"txtH2OZ", "(KV4410(Coef(Current(H2O(Z)", BindNumber, 3, Scientific},
    {"txtH2OSD1", "(KV4410(Coef(Current(H2O(SD1)", BindNumber, 3, Scientific},
    {"txtH2OSD2", "(KV4410(Coef(Current(H2O(SD2)", BindNumber, 3, Scientific},
    {"txtH2OSD3", "(KV4410(Coef(Current(H2O(SD3)", BindNumber, 3, Scientific},
    {"txtPressureA0", "(KV4410(Coef(Current(Pressure(A0)", BindNumber, 3, Fixed},
    {"txtPressureA1", "(KV4410(Coef(Current(Pressure(A1)", BindNumber, 3, Fixed},
};

// Attached in Bind only for Model4410 and Model4410Disconnected.
constexpr Binding DPressureBindings[] = {
    {"txtD_PressureA0", "(KV4410(Coef(Current(DPressure(A0)", BindNumber, 3, Fixed},
    {"txtD_PressureA1", "(KV4410(Coef(Current(DPressure(A1)", BindNumber, 3, Fixed},
};

// Band and MaxRef B/C are Coef nodes, but they are attached with the Calibrate values after the
// pressure bindings.
constexpr Binding CalibrateBindings[] = {
    {"txtBandA", "(KV4410(Coef(Current(Band(A)", BindNumber, 2, Fixed},
    {"txtRSSI_B", "(KV4410(Coef(Current(MaxRef(B)", BindNumber, 2, Fixed},
    {"txtRSSI_C", "(KV4410(Coef(Current(MaxRef(C)", BindNumber, 2, Fixed},
    {"txtCO2ManZero", "(KV4410(Calibrate(ZeroCO2(Val)", BindNumber, 4, Fixed},
    {"txtCO2ManSpan", "(KV4410(Calibrate(SpanCO2(Val)", BindNumber, 4, Fixed},
    {"txtH2OManZero", "(KV4410(Calibrate(ZeroH2O(Val)", BindNumber, 4, Fixed},
    {"txtH2OManSpan", "(KV4410(Calibrate(SpanH2O(Val)", BindNumber, 4, Fixed},
    {"txtCO2ManSpan2", "(KV4410(Calibrate(Span2CO2(Val)", BindNumber, 4, Fixed},
    {"txtH2OManSpan2", "(KV4410(Calibrate(Span2H2O(Val)", BindNumber, 4, Fixed},
    {"txtCX", "(KV4410(Calibrate(MaxRef(CX)", BindNumber, 1, Fixed},
    {"txtWX", "(KV4410(Calibrate(MaxRef(WX)", BindNumber, 1, Fixed},
    {"lblCO2ZeroDate", "(KV4410(Calibrate(ZeroCO2(Date)", BindLabel, 0, 0},
    {"lblCO2SpanDate", "(KV4410(Calibrate(SpanCO2(Date)", BindLabel, 0, 0},
    {"lblH2OZeroDate", "(KV4410(Calibrate(ZeroH2O(Date)", BindLabel, 0, 0},
    {"lblH2OSpanDate", "(KV4410(Calibrate(SpanH2O(Date)", BindLabel, 0, 0},
    {"lblCO2SpanDate_2", "(KV4410(Calibrate(Span2CO2(Date)", BindLabel, 0, 0},
    {"lblH2OSpanDate_2", "(KV4410(Calibrate(Span2H2O(Date)", BindLabel, 0, 0},
    {"lblRSSIResetDate", "(KV4410(Calibrate(MaxRef(Date)", BindLabel, 0, 0},
};

// Edits whose change marks the six zero and span constants as edited. CX and WX are left out
// because btnApplyManualClick sends them every time.
constexpr const char* ConstantEdits[] = {"txtCO2ManZero", "txtCO2ManSpan", "txtH2OManZero",
                                         "txtH2OManSpan", "txtCO2ManSpan2", "txtH2OManSpan2"};
// The order in which the constants are checked.
constexpr const char* ManualEdits[] = {"txtCO2ManZero", "txtH2OManZero",  "txtCO2ManSpan", "txtH2OManSpan",
                                       "txtCO2ManSpan2", "txtH2OManSpan2", "txtCX",         "txtWX"};
// Span target edits. eventFilter refuses the minus sign in these edits only.
constexpr const char* TargetEdits[] = {"txtCO2Conc", "txtH2OConc", "txtCO2Conc_2", "txtH2OConc_2"};

// One row of the history details grid: a caption plus the history-tree paths of its date, target
// and value. A null target is shown as "-".
struct HistoryRow {
    const char* caption;
    const char* date;
    const char* target;
    const char* value;
};

// Eight rows, which with the header row fill the grid's nine rows. CX and WX both show the MaxRef
// date.
constexpr HistoryRow HistoryRows[] = {
    {"CO2 Zero", "(KV4410(Calibrate(ZeroCO2(Date)", nullptr, "(KV4410(Calibrate(ZeroCO2(Val)"},
    {"CO2 Span 1", "(KV4410(Calibrate(SpanCO2(Date)", "(KV4410(Calibrate(SpanCO2(Target)",
     "(KV4410(Calibrate(SpanCO2(Val)"},
    {"CO2 Span 2", "(KV4410(Calibrate(Span2CO2(Date)", "(KV4410(Calibrate(Span2CO2(Target)",
     "(KV4410(Calibrate(Span2CO2(Val)"},
    {"H2O Zero", "(KV4410(Calibrate(ZeroH2O(Date)", nullptr, "(KV4410(Calibrate(ZeroH2O(Val)"},
    {"H2O Span 1", "(KV4410(Calibrate(SpanH2O(Date)", "(KV4410(Calibrate(SpanH2O(Target)",
     "(KV4410(Calibrate(SpanH2O(Val)"},
    {"H2O Span 2", "(KV4410(Calibrate(Span2H2O(Date)", "(KV4410(Calibrate(Span2H2O(Target)",
     "(KV4410(Calibrate(Span2H2O(Val)"},
    {"CX", "(KV4410(Calibrate(MaxRef(Date)", nullptr, "(KV4410(Calibrate(MaxRef(CX)"},
    {"WX", "(KV4410(Calibrate(MaxRef(Date)", nullptr, "(KV4410(Calibrate(MaxRef(WX)"},
};

// Default stream formatting: six significant digits, general notation.
std::string GeneralText(float value)
{
    std::ostringstream out;
    // The classic locale always gives a "." decimal point in the numbers that go into commands,
    // whatever the user's locale.
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

QString Q(const char* text)
{
    // Interprets the literal captions and names as UTF-8.
    return QString::fromUtf8(text);
}

// Builds the window's controls; every control named as the window refers to it.
class FormBuilder {
public:

    // Each page gets a vertical layout. Group, Nest and Stability append to it, and Nest depends
    // on it being a box layout.
    QWidget* Page(QTabWidget* pages, const char* name, const char* caption)
    {
        auto* page = new QWidget(pages);
        page->setObjectName(name);
        new QVBoxLayout(page);
        pages->addTab(page, Q(caption));
        return page;
    }
    // A group in the page's own layout, or in column when one is given.
    QFormLayout* Group(QWidget* parent, const char* caption, const char* name = nullptr,
                       QBoxLayout* column = nullptr)
    {
        // The returned form's parentWidget() is the group box, so Label, Edit and Button put their
        // widgets inside that box.
        auto* group = new QGroupBox(Q(caption), parent);
        if (name)
            group->setObjectName(name);
        (column ? column : parent->layout())->addWidget(group);
        return new QFormLayout(group);
    }
    QLabel* Label(QFormLayout* form, const char* caption, const char* name)
    {
        auto* label = new QLabel(form->parentWidget());
        label->setObjectName(name);
        form->addRow(Q(caption), label);
        return label;
    }
    QLineEdit* Edit(QFormLayout* form, const char* caption, const char* name, const char* text = "0.0")
    {
        // Every edit starts with the text "0.0" unless one is given. The span target edits pass ""
        // so that they start empty.
        auto* edit = new QLineEdit(Q(text), form->parentWidget());
        edit->setObjectName(name);
        // Room for a coefficient in full: "-1.23456e+10".
        const QFontMetrics metrics = edit->fontMetrics();
        // Two average character widths are added on top of the sample text for the frame and
        // padding.
        edit->setMinimumWidth(metrics.horizontalAdvance("-0.00000e+00") + 2 * metrics.averageCharWidth());
        form->addRow(Q(caption), edit);
        return edit;
    }
    // A layout nested in the page's own, so its widgets belong to the page.
    template <class Layout>
    Layout* Nest(QWidget* page)
    {
        auto* layout = new Layout;
        // The cast is valid only because Page gave every page a QVBoxLayout.
        static_cast<QBoxLayout*>(page->layout())->addLayout(layout);
        return layout;
    }
    QPushButton* Button(QLayout* layout, const char* name, const char* caption)
    {
        // Box layouts get the button appended in line. The QFormLayout overload below adds it as a
        // full-width row instead.
        auto* button = new QPushButton(Q(caption), layout->parentWidget());
        button->setObjectName(name);
        layout->addWidget(button);
        return button;
    }
    QPushButton* Button(QFormLayout* form, const char* name, const char* caption)
    {
        auto* button = new QPushButton(Q(caption), form->parentWidget());
        button->setObjectName(name);
        form->addRow(button);
        return button;
    }
    // Only a named, empty panel. The constructor later finds it by name and places a TfrmStab
    // panel inside it.
    QWidget* Stability(QWidget* page, const char* panelName)
    {
        QFormLayout* group = Group(page, "Gas Stability");
        auto* panel = new QWidget(group->parentWidget());
        panel->setObjectName(panelName);
        group->addRow(panel);
        return panel;
    }
    // The "Span" page (number 1) or the "Span 2" page.
    QWidget* SpanPage(QTabWidget* pages, int number)
    {
        // For number 2 the page is tsSpan2 captioned "Span 2", with panel panSpan2Stability, label
        // lblCO2SpanDate_2, edit txtCO2Conc_2 and button btnSpanCO2_2. Number 1 gives tsSpan1 and
        // drops the other suffixes, giving panSpanStability, txtCO2Conc and btnSpanCO2.
        const std::string digit = std::to_string(number);
        const std::string more = number == 1 ? "" : " " + digit;   // in captions: "Span 2"
        const std::string suffix = number == 1 ? "" : "_" + digit; // in names: "txtCO2Conc_2"
        QWidget* page = Page(pages, ("tsSpan" + digit).c_str(), ("Span" + more).c_str());
        Stability(page, ("panSpan" + (number == 1 ? "" : digit) + "Stability").c_str());
        const std::pair<std::string, const char*> gases[] = {{"CO2", "Span gas concentration (ppm):"},
                                                             {"H2O", "Dew point temperature (C):"}};
        for (const auto& [gas, target] : gases) {
            QFormLayout* group = Group(page, (gas + " Span" + more).c_str());
            Label(group, ("Last " + gas + " span" + more + " performed on:").c_str(),
                  ("lbl" + gas + "SpanDate" + suffix).c_str());
            Edit(group, target, ("txt" + gas + "Conc" + suffix).c_str(), "");
            Button(group, ("btnSpan" + gas + suffix).c_str(), ("Span" + more + " " + gas).c_str());
        }
        return page;
    }

};

} // namespace

TfrmCalibration::TfrmCalibration(QWidget* owner, MainServices* services, xtree* historyTree)
    : QDialog(owner), services(services), liveTree(services->GetTree()), historyTree(historyTree),
      modelKind(services->GetModelKind())
{
    // BuildForm must run first, because sgCalData, the bound controls and the stability hosts all
    // come from it.
    BuildForm();
    calDataCells = std::make_unique<TableGrid>(sgCalData);
    // historyGrid writes through calDataCells, so calDataCells has to outlive it while both exist.
    historyGrid = std::make_unique<GridWriter>(calDataCells.get());
    Bind();
    AdjustToModel();
    // These names must match the panels that BuildForm created with Stability. findChild returns
    // null for a name that has no match.
    const char* hosts[] = {"panZeroStability", "panSpanStability", "panSpan2Stability"};
    for (int i = 0; i < 3; ++i) {
        stabilityPanels[i] = new TfrmStab(findChild<QWidget*>(hosts[i]), liveTree);
        stabilityPanels[i]->show();
    }
    // Shows where backups go: the settings folder followed by old_cals.
    lblBackup->setText(QString::fromStdString("Calibration backups:\n(" + GetSettingsDir() + "old_cals)"));
}

TfrmCalibration::~TfrmCalibration() = default;

void TfrmCalibration::BuildForm()
{
    setObjectName("TfrmCalibration");
    setWindowTitle("Calibration");
    setModal(false);
    FormBuilder build;
    auto* layout = new QVBoxLayout(this);
    pages = new QTabWidget(this);
    pages->setObjectName("PageControl1");
    // Without scroll buttons, the tab bar shows all tab titles at once.
    pages->setUsesScrollButtons(false);
    layout->addWidget(pages);

    QWidget* zero = build.Page(pages, "tsZero", "Zero");
    build.Stability(zero, "panZeroStability");
    QFormLayout* co2Zero = build.Group(zero, "CO2 Zero");
    build.Label(co2Zero, "Last CO2 zero performed on:", "lblCO2ZeroDate");
    build.Button(co2Zero, "btnZeroCO2", "Zero CO2");
    QFormLayout* h2oZero = build.Group(zero, "H2O Zero");
    build.Label(h2oZero, "Last H2O zero performed on:", "lblH2OZeroDate");
    build.Button(h2oZero, "btnZeroH2O", "Zero H2O");

    QWidget* span = build.SpanPage(pages, 1);
    QWidget* span2 = build.SpanPage(pages, 2);

    QWidget* signal = build.Page(pages, "tsSignalStrength", "Signal Strength");
    QFormLayout* reset = build.Group(signal, "Signal Strength Reset");
    build.Label(reset, "Signal Strength reset last performed on:", "lblRSSIResetDate");
    build.Button(reset, "btnResetRSSI", "Reset Signal Strength");

    QWidget* coef = build.Page(pages, "tsCoefficients", "Coefficients");
    auto* serialRow = build.Nest<QFormLayout>(coef);
    auto* serial = new QLineEdit(coef);
    serial->setObjectName("txtSerialNumber");
    // The serial edit gets tag 1 and is checked as text. btnCoefApplyClick number-checks only
    // edits whose ControlTag is 0.
    serial->setProperty("tag", 1);
    serialRow->addRow("Head Serial Number:", serial);
    // Side by side, so that the page is no taller than its longest group.
    auto* columns = build.Nest<QHBoxLayout>(coef);
    // Three vertical columns sit side by side. The third holds the signal-strength, pressure and
    // band groups.
    QBoxLayout* column[3];
    for (QBoxLayout*& one : column) {
        one = new QVBoxLayout;
        columns->addLayout(one);
    }
    QFormLayout* co2 = build.Group(coef, "CO2", "gbCO2Coef", column[0]);
    for (const auto& [caption, name] : {std::pair{"A", "txtCO2A"}, {"B", "txtCO2B"}, {"C", "txtCO2C"},
                                        {"D", "txtCO2D"}, {"E", "txtCO2E"}, {"XS", "txtCO2XS"}, {"Z", "txtCO2Z"},
                                        {"SD1", "txtCO2SD1"}, {"SD2", "txtCO2SD2"}, {"SD3", "txtCO2SD3"}})
        build.Edit(co2, caption, name);
    QFormLayout* h2o = build.Group(coef, "H2O", "gbH2OCoef", column[1]);
    for (const auto& [caption, name] :
         {std::pair{"A", "txtH2OA"}, {"B", "txtH2OB"}, {"C", "txtH2OC"}, {"XS", "txtH2OXS"}, {"Z", "txtH2OZ"},
          {"SD1", "txtH2OSD1"}, {"SD2", "txtH2OSD2"}, {"SD3", "txtH2OSD3"}})
        build.Edit(h2o, caption, name);
    QFormLayout* ss = build.Group(coef, "Signal Strength", "gbSSCoef", column[2]);
    build.Edit(ss, "B", "txtRSSI_B");
    build.Edit(ss, "C", "txtRSSI_C");
    QFormLayout* absolute = build.Group(coef, "Box Pressure (Absolute)", "gbAbsPressureCoef", column[2]);
    build.Edit(absolute, "A0", "txtPressureA0");
    build.Edit(absolute, "A1", "txtPressureA1");
    QFormLayout* differential =
        build.Group(coef, "Head Pressure (Differential)", "gbDifferentialPressure", column[2]);
    build.Edit(differential, "A0", "txtD_PressureA0");
    build.Edit(differential, "A1", "txtD_PressureA1");
    QFormLayout* band = build.Group(coef, "Band Broadening:", "gbBBCoef", column[2]);
    build.Edit(band, "A", "txtBandA");
    // The stretch at the bottom of each column keeps its groups at the top when the columns differ
    // in height.
    for (QBoxLayout* one : column)
        one->addStretch();
    auto* coefButtons = build.Nest<QHBoxLayout>(coef);
    build.Button(coefButtons, "btnCoefApply", "Apply");
    build.Button(coefButtons, "btnCoefCancel", "Cancel");

    QWidget* manual = build.Page(pages, "TabSheet5", "Manual");
    QFormLayout* constants = build.Group(manual, "Calibration Constants");
    for (const auto& [caption, name] :
         {std::pair{"CO2 Zero:", "txtCO2ManZero"}, {"H2O Zero:", "txtH2OManZero"}, {"CO2 Span:", "txtCO2ManSpan"},
          {"H2O Span:", "txtH2OManSpan"}, {"CO2 Span 2:", "txtCO2ManSpan2"}, {"H2O Span 2:", "txtH2OManSpan2"},
          {"CX:", "txtCX"}, {"WX:", "txtWX"}})
        build.Edit(constants, caption, name);
    auto* manualButtons = build.Nest<QHBoxLayout>(manual);
    build.Button(manualButtons, "btnApplyManual", "Apply");
    build.Button(manualButtons, "btnManCancel", "Cancel");

    // The pages keep their groups at their natural height, at the top.
    for (QWidget* page : {zero, span, span2, signal, coef, manual})
        static_cast<QBoxLayout*>(page->layout())->addStretch();

    QWidget* history = build.Page(pages, "tsHistory", "History");
    lblBackup = new QLabel(history);
    lblBackup->setObjectName("lblBackup");
    lblBackup->setWordWrap(true);
    history->layout()->addWidget(lblBackup);
    lbOldCals = new QListWidget(history);
    lbOldCals->setObjectName("lbOldCals");
    history->layout()->addWidget(lbOldCals);
    auto* historyButtons = build.Nest<QHBoxLayout>(history);
    build.Button(historyButtons, "btnRestore", "Restore");
    build.Button(historyButtons, "btnDelete", "Delete");
    auto* detailsRow = build.Nest<QHBoxLayout>(history);
    detailsRow->addWidget(new QLabel("Calibration backup details for: ", history));
    lblFileName = new QLabel("----------", history);
    lblFileName->setObjectName("lblFileName");
    detailsRow->addWidget(lblFileName, 1);
    // Nine rows hold the header plus the eight HistoryRows. Four columns hold the caption, date,
    // target and value.
    sgCalData = new QTableWidget(9, 4, history);
    sgCalData->setObjectName("sgCalData");
    sgCalData->horizontalHeader()->hide();
    sgCalData->verticalHeader()->hide();
    sgCalData->verticalHeader()->setDefaultSectionSize(20);
    sgCalData->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgCalData->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Disabled, so the grid only displays text and takes no editing or selection.
    sgCalData->setEnabled(false);
    // Sized here from the empty cells. lbOldCalsClick sizes it again after filling it.
    FitGridToCells(sgCalData);
    // The columns share the grid's width again whenever it changes.
    sgCalData->viewport()->installEventFilter(this);
    history->layout()->addWidget(sgCalData);

    auto* closeRow = new QHBoxLayout;
    layout->addLayout(closeRow);
    closeRow->addStretch();
    auto* close = new QPushButton("Close", this);
    close->setObjectName("btnCalClose");
    closeRow->addWidget(close);

    // Each name must match an objectName given above. lbOldCals is wired as a click as well, so
    // picking another backup refreshes the details.
    const std::pair<const char*, void (TfrmCalibration::*)()> clicks[] = {
        {"btnCalClose", &TfrmCalibration::btnCalCloseClick},
        {"btnZeroCO2", &TfrmCalibration::btnZeroCO2Click},
        {"btnSpanCO2", &TfrmCalibration::btnSpanCO2Click},
        {"btnZeroH2O", &TfrmCalibration::btnZeroH2OClick},
        {"btnSpanH2O", &TfrmCalibration::btnSpanH2OClick},
        {"btnSpanCO2_2", &TfrmCalibration::btnSpanCO2_2Click},
        {"btnSpanH2O_2", &TfrmCalibration::btnSpanH2O_2Click},
        {"btnResetRSSI", &TfrmCalibration::btnResetRSSIClick},
        {"btnCoefApply", &TfrmCalibration::btnCoefApplyClick},
        {"btnCoefCancel", &TfrmCalibration::btnCoefCancelClick},
        {"btnApplyManual", &TfrmCalibration::btnApplyManualClick},
        {"btnManCancel", &TfrmCalibration::btnManCancelClick},
        {"btnDelete", &TfrmCalibration::btnDeleteClick},
        {"btnRestore", &TfrmCalibration::btnRestoreClick},
        {"lbOldCals", &TfrmCalibration::lbOldCalsClick},
    };
    for (const auto& [name, handler] : clicks)
        ControlEvents::SetOnClick(findChild<QWidget*>(name), [this, handler = handler](QObject*) { (this->*handler)(); });
    for (const char* name : ConstantEdits)
        ControlEvents::SetOnChange(Edit(name), [this](QObject*) { ConstantsChanged(); });
    // Every coefficient edit except the serial one, every manual edit and every target edit gets
    // the key filter in eventFilter.
    for (QLineEdit* edit : coef->findChildren<QLineEdit*>()) {
        if (edit != serial)
            edit->installEventFilter(this);
    }
    for (QLineEdit* edit : manual->findChildren<QLineEdit*>())
        edit->installEventFilter(this);
    for (const char* name : TargetEdits)
        Edit(name)->installEventFilter(this);
}

void TfrmCalibration::Bind()
{
    auto attach = [this](const Binding& binding) {
        xnode* node = liveTree->Query(binding.path);
        // Each listener is registered with its node and then moved into bindings, which keeps it
        // for the window's lifetime.
        std::unique_ptr<nodelistener> listener;
        if (binding.kind == BindText)
            listener = std::make_unique<EditBoxItem>(Edit(binding.control));
        else if (binding.kind == BindNumber)
            listener = std::make_unique<NumericEditBoxItem>(Edit(binding.control), binding.precision, binding.flags);
        else
            listener = std::make_unique<textLabelItem>(findChild<QLabel*>(binding.control));
        node->AddListener(listener.get());
        bindings.push_back(std::move(listener));
    };
    // An xmlError stops the remaining attachments after one message. The listeners already
    // attached stay in place.
    try {
        for (const Binding& binding : CoefBindings)
            attach(binding);
        if (modelKind == Model4410 || modelKind == Model4410Disconnected) {
            for (const Binding& binding : DPressureBindings)
                attach(binding);
        }
        for (const Binding& binding : CalibrateBindings)
            attach(binding);
    } catch (const xmlError& error) {
        MessageService::Show(error.GetMessage(), "Error", MsgButtons::Ok, MsgIcon::Error);
    }
}

void TfrmCalibration::AdjustToModel()
{
    auto* differential = findChild<QWidget*>("gbDifferentialPressure");
    const bool withDifferential = modelKind == Model4410 || modelKind == Model4410Disconnected;
    EnablePanel(withDifferential, differential, false);
    differential->setVisible(withDifferential);
    // The History tab is made visible for every model.
    pages->setTabVisible(pages->indexOf(findChild<QWidget*>("tsHistory")), true);
    // Head-only models hide the absolute pressure group and disable the whole Coefficients page.
    const bool headOnly = modelKind == Model4420DS || modelKind == Model4420DSDisconnected;
    findChild<QWidget*>("gbAbsPressureCoef")->setVisible(!headOnly);
    EnablePanel(!headOnly, findChild<QWidget*>("tsCoefficients"), false);
}

QLineEdit* TfrmCalibration::Edit(const char* name) const
{
    return findChild<QLineEdit*>(name);
}

std::string TfrmCalibration::Text(const char* editName) const
{
    return Edit(editName)->text().toStdString();
}

void TfrmCalibration::Open()
{
    // Clears the minimized and maximized states, returns to the first page, and asks the
    // instrument for its current Coef and Calibrate values.
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    pages->setCurrentIndex(0);
    show();
    raise();
    services->SendCommand("(Coef ?)", false);
    services->SendCommand("(Calibrate ?)", false);
}

void TfrmCalibration::SetOutputRate(int hz)
{
    for (TfrmStab* panel : stabilityPanels)
        panel->SetOutputRate(hz);
}

void TfrmCalibration::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The history list is read from the disk again each time the window is shown.
    LoadHistory();
}

bool TfrmCalibration::eventFilter(QObject* watched, QEvent* event)
{
    // A resize of the grid's viewport splits the widths again, so the columns keep filling the
    // visible width.
    if (sgCalData && watched == sgCalData->viewport() && event->type() == QEvent::Resize)
        AutoSizeGridColumns(sgCalData);
    if (event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Only single printable characters are checked. Backspace, arrow keys and shortcuts give
        // empty text or control characters, so they pass.
        if (text.size() == 1 && text[0] >= ' ') {
            const bool positive = std::find_if(std::begin(TargetEdits), std::end(TargetEdits), [watched](const char* name) {
                                      return watched->objectName() == name;
                                  }) != std::end(TargetEdits);
            // Target edits refuse "-", and every other filtered edit allows it. Returning true
            // swallows the key, so typing "a" in txtCO2A has no effect.
            const QString allowed = positive ? "0123456789.,eE" : "0123456789.,eE-";
            if (!allowed.contains(text[0]))
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmCalibration::btnCalCloseClick()
{
    hide();
}

void TfrmCalibration::btnZeroCO2Click()
{
    RunAction(ZeroCO2);
}

void TfrmCalibration::btnSpanCO2Click()
{
    RunAction(SpanCO2);
}

void TfrmCalibration::btnZeroH2OClick()
{
    RunAction(ZeroH2O);
}

void TfrmCalibration::btnSpanH2OClick()
{
    RunAction(SpanH2O);
}

void TfrmCalibration::btnSpanCO2_2Click()
{
    RunAction(Span2CO2);
}

void TfrmCalibration::btnSpanH2O_2Click()
{
    RunAction(Span2H2O);
}

void TfrmCalibration::btnResetRSSIClick()
{
    RunAction(ResetRSSI);
}

void TfrmCalibration::RunAction(const Action& action)
{
    if (!AskYesNo(action.question, "Continue"))
        return;
    // For Span2H2O with a target of 10 the finished command reads "(Calibrate(Span2H2O(Date
    // <now>)(Tdensity <d>)(Target 10)))". Zero and reset actions are just "(Calibrate(Group(Date
    // <now>)))".
    std::string command = std::string("(Calibrate(") + action.group + "(Date " + NowText(true) + ")";
    if (action.targetEdit) {
        const std::string text = Text(action.targetEdit);
        // A non-empty problem text means the edit does not hold a usable number. The action's own
        // message is shown in its place, and nothing is sent.
        if (!CommandNumberProblem(action.targetEdit, text).empty()) {
            MessageService::Show(action.targetMessage, "Error", MsgButtons::Ok, MsgIcon::Error);
            return;
        }
        float target = 0;
        ReadLeadingNumber(text, target);
        const float temperature = services->GetTemperature();
        // Temperature and, for CO2, pressure are read from the services when the button is
        // clicked.
        const float density = action.co2 ? DensityFromMoleFraction(target, services->GetPressure(), temperature)
                                         : VapourDensityFromDewPoint(target, temperature);
        command += "(Tdensity " + GeneralText(density) + ")(Target " + GeneralText(target) + ")";
    }
    command += "))";
    if (!action.backup) {
        SendCalibration(command);
        return;
    }
    // The command goes only once the backup that undoes it is on the disk.
    services->GetConfigFiles()->QueryAndSave(BackupMask, "", [window = QPointer<TfrmCalibration>(this), command] {
        if (!window)
            return;
        window->LoadHistory();
        window->SendCalibration(command);
    });
}

void TfrmCalibration::SendCalibration(const std::string& command)
{
    // Waits for a reply starting with "(Ack", passing 2000 as the wait limit, and hands the result
    // to OnCalibrationReply.
    services->SendAndWait(command, "(Ack", [this] { OnCalibrationReply(); }, 2000);
}

void TfrmCalibration::OnCalibrationReply()
{
    // The Ack Received node decides success. When ShowFromWindow returns false, nothing more is
    // done: no refresh queries and no history reload.
    if (liveTree->Query("(KV4410(Ack(Received)")->GetBool()) {
        if (!ShowFromWindow(this, "Calibration Complete", "Success", MsgButtons::Ok, MsgIcon::Information))
            return;
        services->SendCommand("(Coef ?)", false);
        services->SendCommand("(Calibrate ?)", false);
    } else if (!ShowFromWindow(this, "Calibration Failed", "Error", MsgButtons::Ok, MsgIcon::Error)) {
        return;
    }
    LoadHistory();
}

void TfrmCalibration::btnCoefApplyClick()
{
    const std::string serial = Text("txtSerialNumber");
    // The serial number is checked as text before any coefficient is checked as a number.
    const std::string serialProblem = CommandTextProblem("Head Serial Number", serial);
    if (!serialProblem.empty()) {
        MessageService::Show(serialProblem, "Error", MsgButtons::Ok, MsgIcon::Error);
        return;
    }
    // Stops at the first bad coefficient with one general message, whichever edit it is.
    for (QLineEdit* edit : findChild<QWidget*>("tsCoefficients")->findChildren<QLineEdit*>()) {
        if (ControlTag(edit) == 0 && !CommandNumberProblem("", edit->text().toStdString()).empty()) {
            MessageService::Show("Enter floating point numbers for the calibration coefficients.", "Error",
                                 MsgButtons::Ok, MsgIcon::Error);
            return;
        }
    }
    // The edit texts go into the command as typed once the checks above pass. Only the serial
    // number is quoted.
    std::string text = "(Coef(Current";
    text += "(SerialNo \"" + serial + "\")";
    text += "(Band(A " + Text("txtBandA") + "))";
    text += "(MaxRef(B " + Text("txtRSSI_B") + ")(C " + Text("txtRSSI_C") + "))";
    text += "(CO2(A " + Text("txtCO2A") + ")(B " + Text("txtCO2B") + ")(C " + Text("txtCO2C") + ")(D "
            + Text("txtCO2D") + ")(E " + Text("txtCO2E") + ")(SD1 " + Text("txtCO2SD1") + ")(SD2 "
            + Text("txtCO2SD2") + ")(SD3 " + Text("txtCO2SD3") + ")(XS " + Text("txtCO2XS") + ")(Z "
            + Text("txtCO2Z") + "))";
    text += "(H2O(A " + Text("txtH2OA") + ")(B " + Text("txtH2OB") + ")(C " + Text("txtH2OC") + ")(SD1 "
            + Text("txtH2OSD1") + ")(SD2 " + Text("txtH2OSD2") + ")(SD3 " + Text("txtH2OSD3") + ")(XS "
            + Text("txtH2OXS") + ")(Z " + Text("txtH2OZ") + "))";
    text += "(Pressure(A0 " + Text("txtPressureA0") + ")(A1 " + Text("txtPressureA1") + "))";
    // The differential pressure pair is sent for the 4410 and 4420A kinds, connected or
    // disconnected.
    if (modelKind == Model4410 || modelKind == Model4420A || modelKind == Model4410Disconnected
        || modelKind == Model4420ADisconnected)
        text += "(DPressure(A0 " + Text("txtD_PressureA0") + ")(A1 " + Text("txtD_PressureA1") + "))";
    text += "))";
    services->SendCommand(text, false);
    services->SendCommand(text, false);
}

void TfrmCalibration::btnCoefCancelClick()
{
    // Cancel does not restore anything locally. It asks the instrument for the Coef values again.
    services->SendCommand("(Coef ?)", false);
}

void TfrmCalibration::btnApplyManualClick()
{
    // Checks all eight edits in ManualEdits order and reports only the first failure.
    for (const char* name : ManualEdits) {
        if (!CommandNumberProblem(name, Text(name)).empty()) {
            MessageService::Show("Enter floating point numbers for the calibration constants.", "Error",
                                 MsgButtons::Ok, MsgIcon::Error);
            return;
        }
    }
    std::string text;
    // The six constants are sent only when one of them changed since the last apply. CX and WX
    // follow every time, as a second Calibrate command in the same text.
    if (constantsChanged) {
        text = "(Calibrate(ZeroCO2(Val " + Text("txtCO2ManZero") + "))(SpanCO2(Val " + Text("txtCO2ManSpan")
               + "))(ZeroH2O(Val " + Text("txtH2OManZero") + "))(SpanH2O(Val " + Text("txtH2OManSpan")
               + "))(Span2CO2(Val " + Text("txtCO2ManSpan2") + "))(Span2H2O(Val " + Text("txtH2OManSpan2") + ")))";
    }
    text += "(Calibrate(MaxRef(CX " + Text("txtCX") + ")(WX " + Text("txtWX") + ")))";
    services->SendCommand(text, false);
    // The flag is cleared after the send, so a repeated apply without new edits sends only CX and
    // WX.
    constantsChanged = false;
}

void TfrmCalibration::btnManCancelClick()
{
    services->SendCommand("(Calibrate ?)", false);
}

void TfrmCalibration::ConstantsChanged()
{
    constantsChanged = true;
}

void TfrmCalibration::LoadHistory()
{
    // An unrecognised model leaves the list and the details grid as they are.
    if (modelKind == ModelUnrecognised)
        return;
    lbOldCals->clear();
    const QDir folder(QString::fromStdString(services->GetConfigFiles()->BackupFolder()));
    // A backup being saved is not listed before it is whole.
    for (const QString& name : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                QDir::Name | QDir::Reversed)) {
        if (!WholeFile::IsTemporary(name.toStdString()))
            lbOldCals->addItem(name);
    }
    // The first entry is selected before the details are refreshed. With an empty list, the grid
    // shows only the header row.
    if (lbOldCals->count() > 0)
        lbOldCals->setCurrentRow(0);
    lbOldCalsClick();
}

void TfrmCalibration::lbOldCalsClick()
{
    // Clear keeps the grid's size and resets the writer to row 0, so the headers go into the first
    // row.
    historyGrid->Clear();
    lblFileName->setText("----------");
    for (const char* header : {"Calibration Constant", "Last Calibration", "Target Concentration", "Value"})
        historyGrid->AddCell(header);
    if (QListWidgetItem* item = lbOldCals->currentItem()) {
        lblFileName->setText(item->text());
        // BackupFolder's text is joined directly to the file name with no separator added.
        std::ifstream in(services->GetConfigFiles()->BackupFolder() + item->text().toStdString(), std::ios::binary);
        std::ostringstream content;
        if (in && content << in.rdbuf()) {
            try {
                // The backup text is wrapped in "(KV4410" and ")" so that the KV4410 paths in
                // HistoryRows find its nodes in the history tree.
                historyTree->ApplyText(("(KV4410" + content.str() + ")").c_str(), true);
                auto value = [this](const char* path) { return historyTree->Query(path)->GetValue(); };
                for (const HistoryRow& row : HistoryRows) {
                    // Each history row starts with NewRow, after the header row written above.
                    historyGrid->NewRow();
                    historyGrid->AddCell(row.caption);
                    historyGrid->AddCell(value(row.date));
                    historyGrid->AddCell(row.target ? value(row.target) : "-");
                    historyGrid->AddCell(value(row.value));
                }
            } catch (const xmlError& error) {
                // On a parse or query error, the rows written before the failure stay in the grid.
                // When ShowFromWindow returns false, the grid is not refitted.
                if (!ShowFromWindow(this, error.GetMessage(), "Error", MsgButtons::Ok, MsgIcon::Error))
                    return;
            }
        }
    }
    // The grid is refitted to the new text and its widths are split again. The selection and
    // current item are cleared so that no cell shows as highlighted.
    FitGridToCells(sgCalData);
    AutoSizeGridColumns(sgCalData);
    sgCalData->clearSelection();
    sgCalData->setCurrentItem(nullptr);
}

void TfrmCalibration::btnDeleteClick()
{
    QListWidgetItem* item = lbOldCals->currentItem();
    if (!item)
        return;
    if (!AskYesNo("Are you sure you want to delete this calibration history record?", "Continue"))
        return;
    // The list is read again after the remove, so it shows whatever is now in the folder.
    QFile::remove(QString::fromStdString(services->GetConfigFiles()->BackupFolder()) + item->text());
    LoadHistory();
}

void TfrmCalibration::btnRestoreClick()
{
    QListWidgetItem* item = lbOldCals->currentItem();
    if (!item)
        return;
    // Restore passes the whole backup file to ReadConfiguration. The window does not refresh
    // itself here.
    services->GetConfigFiles()->ReadConfiguration(services->GetConfigFiles()->BackupFolder()
                                                  + item->text().toStdString());
}
