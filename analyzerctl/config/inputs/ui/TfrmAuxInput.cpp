/*
 * Edits one auxiliary input node inside the inputs window. The constructor binds the slope and
 * offset edits to the node's A and B children through EditBoxItem listeners. Unless hideSonic is
 * set, it also follows the Name and Units children through NodeInform callbacks that set the label
 * and combo boxes. Each user edit calls changeCallback so the owner can react. The owner calls
 * Validate before AppendCommand, and both read the controls, not the node.
 */
#include "TfrmAuxInput.h"

#include "ui_TfrmAuxInput.h"

#include "AuxInputLists.h"
#include "CommandInput.h"
#include "ControlEvents.h"
#include "EditBoxItem.h"
#include "FloatKeys.h"
#include "InputsCommand.h"
#include "MessageService.h"
#include "ModalDialog.h"
#include "NodeInform.h"
#include "PanelControls.h"
#include "xnode.h"

#include <QKeyEvent>

#include <ostream>
#include <stdexcept>

namespace {

const char* const AuxNumbersMessage = "Enter floating point numbers for the auxiliary input slope and offset values";

std::string Text(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

} // namespace

TfrmAuxInput::TfrmAuxInput(QWidget* owner, xnode* node, bool hide, std::function<void()> callback)
    : QWidget(owner), ui(std::make_unique<Ui::TfrmAuxInput>()), auxNode(node), hideSonic(hide),
      changeCallback(std::move(callback))
{
    ui->setupUi(this);
    // Each number field gets a change handler, a leave check and this widget's key filter;
    // eventFilter drops refused keys before the field sees them.
    for (QLineEdit* edit : {ui->txtVinA, ui->txtVinB}) {
        ControlEvents::SetOnChange(edit, [this](QObject*) { auxInputsChanged(); });
        ControlEvents::SetOnExit(edit, [this, edit](QObject*) { checkForFloat(edit); });
        edit->installEventFilter(this);
    }
    ControlEvents::SetOnChange(ui->cbSonicOut, [this](QObject*) { cbSonicOutChange(); });
    ControlEvents::SetOnChange(ui->cbUnits, [this](QObject*) { auxInputsChanged(); });
    ControlEvents::SetOnChange(ui->txtAuxLabel, [this](QObject*) { auxInputsChanged(); });

    // A child the schema lacks gets no binding.
    if (xnode* slope = auxNode->FindChild("A")) {
        slopeItem = std::make_unique<EditBoxItem>(ui->txtVinA);
        slope->AddListener(slopeItem.get());
    }
    if (xnode* offset = auxNode->FindChild("B")) {
        offsetItem = std::make_unique<EditBoxItem>(ui->txtVinB);
        offset->AddListener(offsetItem.get());
    }
    // With hideSonic set, Name and Units get no listener, and the label is neither checked by
    // Validate nor sent.
    EnablePanel(!hideSonic, ui->panSonic, true);
    if (!hideSonic) {
        if (xnode* name = auxNode->FindChild("Name")) {
            nameInform = std::make_unique<NodeInform>(
                [this](QWidget* form, xnode* changed) { OnNameChanged(form, changed); }, this);
            name->AddListener(nameInform.get());
        }
        if (xnode* units = auxNode->FindChild("Units")) {
            unitsInform = std::make_unique<NodeInform>(
                [this](QWidget* form, xnode* changed) { OnUnitsChanged(form, changed); }, this);
            units->AddListener(unitsInform.get());
        }
    }
    // The list Validate walks; it holds only the slope and offset edits.
    numericEdits = {ui->txtVinA, ui->txtVinB};
}

TfrmAuxInput::~TfrmAuxInput() = default;

void TfrmAuxInput::Validate() const
{
    for (const QLineEdit* edit : numericEdits) {
        // CommandNumberProblem gives an empty string for acceptable text; anything else fails the
        // whole editor with one shared message.
        if (!CommandNumberProblem("", Text(edit)).empty())
            throw std::runtime_error(AuxNumbersMessage);
    }
    if (!hideSonic) {
        // The node name prefixes the field name given to the check, so node Aux3 is checked as
        // "Aux3 label".
        const std::string problem = CommandTextProblem(auxNode->GetName() + " label", Text(ui->txtAuxLabel));
        if (!problem.empty())
            throw std::runtime_error(problem);
    }
}

void TfrmAuxInput::AppendCommand(std::ostream& out) const
{
    // withType is !hideSonic, so a hidden sonic panel sends "(Aux(A 1)(B 0))" with no Name or
    // Units, whatever the controls hold.
    out << AuxPiece({auxNode->GetName(), !hideSonic, Text(ui->txtAuxLabel), ui->cbUnits->currentText().toStdString(),
                     Text(ui->txtVinA), Text(ui->txtVinB)});
}

void TfrmAuxInput::cbSonicOutChange()
{
    const int index = ui->cbSonicOut->currentIndex();
    // Units are rebuilt for the chosen type and the first one is selected. Index -1 (nothing
    // chosen) and 0 (Other) both give allUnits.
    ui->cbUnits->clear();
    for (const std::string& units : UnitsForType(index))
        ui->cbUnits->addItem(QString::fromStdString(units));
    ui->cbUnits->setCurrentIndex(0);
    // The label takes the sonic type's text and stays editable only for Other or no selection.
    ui->txtAuxLabel->setText(ui->cbSonicOut->currentText());
    ui->txtAuxLabel->setEnabled(index <= 0);
    if (changeCallback)
        changeCallback();
}

void TfrmAuxInput::OnNameChanged(QWidget*, xnode* node)
{
    const QString value = QString::fromStdString(node->GetValue());
    ui->txtAuxLabel->setText(value);
    // An exact, case-sensitive match selects that sonic type, and cbSonicOutChange then rebuilds
    // the units and rewrites the label with the same text. A name that is no sonic type, such as a
    // custom label, selects Other and keeps the label editable.
    const int index = ui->cbSonicOut->findText(value, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index >= 0) {
        ui->cbSonicOut->setCurrentIndex(index);
        ui->txtAuxLabel->setEnabled(false);
        cbSonicOutChange();
    } else {
        ui->cbSonicOut->setCurrentIndex(0);
        ui->txtAuxLabel->setEnabled(true);
    }
}

void TfrmAuxInput::OnUnitsChanged(QWidget*, xnode* node)
{
    const int index =
        ui->cbUnits->findText(QString::fromStdString(node->GetValue()), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    // A value not in the current units list is ignored, and the selection stays as it was.
    if (index >= 0)
        ui->cbUnits->setCurrentIndex(index);
}

void TfrmAuxInput::auxInputsChanged()
{
    if (changeCallback)
        changeCallback();
}

void TfrmAuxInput::checkForFloat(QLineEdit* edit)
{
    // A field left by closing the window, or by the focus coming back here
    // after a box, is not checked.
    if (refocusing || !edit->isVisible() || CommandNumberProblem("", Text(edit)).empty())
        return;
    // If the box reports false, focus is left wherever it went.
    if (!ShowFromWindow(this, "Enter a floating point number.", "Error", MsgButtons::Ok, MsgIcon::Error))
        return;
    // refocusing brackets setFocus, so any leave check that the focus move triggers returns at
    // once instead of raising another box.
    refocusing = true;
    edit->setFocus();
    refocusing = false;
}

bool TfrmAuxInput::FilterForFloat(const QKeyEvent* key) const
{
    // True means the key is swallowed.
    return !IsFloatKey(key);
}

bool TfrmAuxInput::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses are judged; a refused one returns true and never reaches the field, and all
    // other events go to the base filter.
    if (event->type() == QEvent::KeyPress && FilterForFloat(static_cast<QKeyEvent*>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}
