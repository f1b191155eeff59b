/*
 * Runs the Inputs window: temperature and pressure source groups with user values, up to four
 * auxiliary input editors and the input bandwidth list, all bound to live tree nodes. Tree changes
 * come in through listeners and inform callbacks. User clicks write the source nodes silently and
 * enable Apply. Apply reads and validates the controls and editors, builds one inputs command and
 * applies it to the tree through ApplyReply. Only if that succeeds is the command sent and Apply
 * disabled. The model kind read at construction decides between one editor without bandwidth and
 * four editors with it.
 */
#include "TfrmInputs.h"

#include "ui_TfrmInputs.h"

#include "CommandInput.h"
#include "ControlEvents.h"
#include "EditBoxItem.h"
#include "FloatKeys.h"
#include "InputsCommand.h"
#include "ListBoxItem.h"
#include "MainServices.h"
#include "MessageService.h"
#include "NodeInform.h"
#include "TfrmAuxInput.h"
#include "xmlError.h"
#include "xnode.h"
#include "xtree.h"

#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>

#include <ios>
#include <sstream>
#include <stdexcept>

namespace {

// Kinds with four auxiliary inputs, a sonic type per input and an input
// bandwidth: the closed-path and the open-path analyzers without the DS head.
bool FullInputs(ModelKind kind)
{
    // Any other kind gets a single aux editor and no bandwidth binding.
    return kind == Model4410 || kind == Model4420A || kind == Model4410Disconnected || kind == Model4420ADisconnected;
}

} // namespace

TfrmInputs::TfrmInputs(QWidget* owner, MainServices* mainServices)
    : QWidget(owner, Qt::Window), ui(std::make_unique<Ui::TfrmInputs>()), main(mainServices),
      modelKind(main->GetModelKind())
{
    ui->setupUi(this);
    // Each group pairs its three radios with its value edit and the message ReadSource shows, so
    // ShowSource, SourceClick and ReadSource serve both groups.
    temperature = {ui->rbTempMeasured, ui->rbTempAux, ui->rbTempUser, ui->txtTempVal,
                   "Enter a floating point number for the user entered temperature source."};
    pressure = {ui->rbPresMeasured, ui->rbPresAux, ui->rbPresUser, ui->txtPresVal,
                "Enter a floating point number for the user entered pressure source."};
    bandwidthItem = std::make_unique<ListBoxItem>(ui->cbBandwidth, true, false);
    ui->pcAuxCoef->setCurrentIndex(0);

    for (QRadioButton* button : {ui->rbTempMeasured, ui->rbTempAux, ui->rbTempUser})
        ControlEvents::SetOnClick(button, [this](QObject*) { TempSourceClick(); });
    for (QRadioButton* button : {ui->rbPresMeasured, ui->rbPresAux, ui->rbPresUser})
        ControlEvents::SetOnClick(button, [this](QObject*) { PressureSourceClick(); });
    for (QWidget* control : {static_cast<QWidget*>(ui->txtTempVal), static_cast<QWidget*>(ui->txtPresVal),
                             static_cast<QWidget*>(ui->cbBandwidth)})
        ControlEvents::SetOnChange(control, [this](QObject*) { InputChanged(); });
    // Only the two user value edits are filtered here; each aux editor filters its own fields.
    ui->txtTempVal->installEventFilter(this);
    ui->txtPresVal->installEventFilter(this);
    ControlEvents::SetOnClick(ui->btnOK, [this](QObject*) { btnOKClick(); });
    ControlEvents::SetOnClick(ui->btnCancel, [this](QObject*) { btnCancelClick(); });
    ControlEvents::SetOnClick(ui->btnApply, [this](QObject*) { btnApplyClick(); });

    // Runs last because binding uses temperature, pressure and bandwidthItem, which must already
    // be set.
    BindControls(!FullInputs(modelKind));
}

TfrmInputs::~TfrmInputs() = default;

xnode* TfrmInputs::SchemaNode(const char* path) const
{
    xnode* node = main->GetTree()->Find(path);
    if (!node)
        qWarning("Inputs: the schema lacks %s; its control stays unbound", path);
    return node;
}

void TfrmInputs::BindControls(bool hideSonic)
{
    // bind returns the node so the source nodes can be kept for SourceClick; a null node leaves
    // that listener unattached.
    auto bind = [this](const char* path, nodelistener* listener) {
        xnode* node = SchemaNode(path);
        if (node)
            node->AddListener(listener);
        return node;
    };
    tempSourceInform = std::make_unique<GeneralInform>(
        [this](QWidget* form, std::string& value) { OnTempSourceChanged(form, value); }, this);
    tempSourceNode = bind("(KV4410(Inputs(Temperature(Source)", tempSourceInform.get());
    tempValueItem = std::make_unique<NumericEditBoxItem>(ui->txtTempVal, 1, std::ios::fixed | std::ios::showpoint);
    bind("(KV4410(Inputs(Temperature(UserVal)", tempValueItem.get());

    presSourceInform = std::make_unique<GeneralInform>(
        [this](QWidget* form, std::string& value) { OnPressureSourceChanged(form, value); }, this);
    presSourceNode = bind("(KV4410(Inputs(Pressure(Source)", presSourceInform.get());
    presValueItem = std::make_unique<NumericEditBoxItem>(ui->txtPresVal, 1, std::ios::fixed | std::ios::showpoint);
    bind("(KV4410(Inputs(Pressure(UserVal)", presValueItem.get());

    QWidget* displays[] = {ui->formAux1Display, ui->formAux2Display, ui->formAux3Display, ui->formAux4Display};
    const char* paths[] = {"(KV4410(Inputs(Aux)", "(KV4410(Inputs(Aux2)", "(KV4410(Inputs(Aux3)",
                           "(KV4410(Inputs(Aux4)"};
    // Without sonic types only Aux is created, otherwise Aux to Aux4, each added to its display's
    // layout. A missing node leaves its slot null, and ApplyChanges skips it.
    for (int i = 0; i < (hideSonic ? 1 : 4); ++i) {
        if (xnode* node = SchemaNode(paths[i])) {
            // Parented to its display, so Qt deletes it with the window; auxEditors holds only
            // plain pointers.
            auxEditors[i] = new TfrmAuxInput(displays[i], node, hideSonic, [this] { AuxInputChanged(); });
            displays[i]->layout()->addWidget(auxEditors[i]);
        }
    }
    if (!hideSonic)
        bind("(KV4410(Outputs(InputBW)", bandwidthItem.get());
}

void TfrmInputs::Open()
{
    showNormal();
    raise();
    activateWindow();
    // The QPointer makes the callback do nothing if this window has been destroyed by the time it
    // runs.
    QPointer<TfrmInputs> self(this);
    main->SendAndWait("(Inputs ?)", "Inputs",
                      [self] {
                          if (self)
                              self->OnInputsRefreshed();
                      },
                      2000);
    ui->pcAuxCoef->setCurrentIndex(0);
    const bool full = FullInputs(modelKind);
    // Pages 1 to 3, Aux2 to Aux4, and the two labels show only for full kinds; page 0 is selected
    // and never hidden here.
    for (int page = 1; page < 4; ++page)
        ui->pcAuxCoef->setTabVisible(page, full);
    ui->lbl1->setVisible(full);
    ui->lbl2->setVisible(full);
}

void TfrmInputs::OnInputsRefreshed()
{
    ui->btnApply->setEnabled(false);
}

void TfrmInputs::ShowSource(const SourceControls& controls, const std::string& value)
{
    // Any value other than Measured or UserEntered, empty included, checks the aux radio.
    if (value == "Measured")
        controls.measured->setChecked(true);
    else if (value == "UserEntered")
        controls.user->setChecked(true);
    else
        controls.aux->setChecked(true);
}

void TfrmInputs::OnTempSourceChanged(QWidget*, std::string& value)
{
    ShowSource(temperature, value);
}

void TfrmInputs::OnPressureSourceChanged(QWidget*, std::string& value)
{
    ShowSource(pressure, value);
}

void TfrmInputs::SourceClick(const SourceControls& controls, xnode* node)
{
    // The checked radio decides the value, and with none checked it is Aux. The value edit is
    // enabled only for UserEntered, and a null node, from a missing path, is left alone.
    const char* value = controls.measured->isChecked() ? "Measured"
                        : controls.user->isChecked()   ? "UserEntered"
                                                       : "Aux";
    controls.value->setEnabled(controls.user->isChecked());
    if (node)
        node->SetValueSilently(value);
    ui->btnApply->setEnabled(true);
}

void TfrmInputs::TempSourceClick()
{
    SourceClick(temperature, tempSourceNode);
}

void TfrmInputs::PressureSourceClick()
{
    SourceClick(pressure, presSourceNode);
}

void TfrmInputs::InputChanged()
{
    ui->btnApply->setEnabled(true);
}

void TfrmInputs::AuxInputChanged()
{
    ui->btnApply->setEnabled(true);
}

bool TfrmInputs::ReadSource(const SourceControls& controls, InputSource& input) const
{
    if (controls.measured->isChecked()) {
        input.source = "Measured";
    } else if (controls.user->isChecked()) {
        input.source = "UserEntered";
        input.userValue = controls.value->text().toStdString();
        // The value is sent as typed: the whole of it must be a number.
        if (!CommandNumberProblem("", input.userValue).empty()) {
            // On failure ApplyChanges stops before anything is built or sent.
            MessageService::Show(controls.message, "Error", MsgButtons::Ok, MsgIcon::Error);
            return false;
        }
    } else {
        input.source = "Aux";
    }
    return true;
}

int TfrmInputs::EditorCount() const
{
    return FullInputs(modelKind) ? 4 : 1;
}

void TfrmInputs::ApplyChanges()
{
    InputSource temperatureInput;
    InputSource pressureInput;
    // Temperature is read first; if it fails, pressure is not read, so only one message shows.
    if (!ReadSource(temperature, temperatureInput) || !ReadSource(pressure, pressureInput))
        return;
    std::ostringstream auxPieces;
    try {
        // Editors are validated and appended in order, Aux first, with null slots skipped. The
        // first failure shows its message and nothing is sent.
        for (int i = 0; i < EditorCount(); ++i) {
            if (!auxEditors[i])
                continue;
            auxEditors[i]->Validate();
            auxEditors[i]->AppendCommand(auxPieces);
        }
    } catch (const std::runtime_error& error) {
        MessageService::Show(error.what(), "Error", MsgButtons::Ok, MsgIcon::Error);
        return;
    }
    const std::string text =
        InputsCommand(temperatureInput, pressureInput, auxPieces.str(), ui->cbBandwidth->currentText().toStdString());
    // ApplyReply gets its own copy, so whatever it does to its argument, the text sent below is
    // the text built above.
    std::string local = text;
    try {
        // The command runs through ApplyReply before it is sent; an xmlError there shows its
        // message and nothing goes to the instrument.
        main->ApplyReply(local, false);
    } catch (const xmlError& error) {
        MessageService::Show(error.GetMessage(), "Error", MsgButtons::Ok, MsgIcon::Error);
        return;
    }
    main->SendCommand(text, false);
    // Apply turns off only after a send; every failure above returns with it still enabled.
    ui->btnApply->setEnabled(false);
}

void TfrmInputs::btnApplyClick()
{
    ApplyChanges();
}

void TfrmInputs::btnOKClick()
{
    ApplyChanges();
    close();
}

void TfrmInputs::btnCancelClick()
{
    close();
}

bool TfrmInputs::FilterForFloat(const QKeyEvent* key) const
{
    // The same key rule as the aux editors: a refused key press is swallowed before the edit sees
    // it.
    return !IsFloatKey(key);
}

bool TfrmInputs::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && FilterForFloat(static_cast<QKeyEvent*>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}
