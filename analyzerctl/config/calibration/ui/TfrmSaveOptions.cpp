/*
 * Builds the save options window: one checkbox per SaveBoxes entry, a note, and Continue and
 * Cancel buttons. Every close, by button, Escape or close box, goes through closeEvent, which
 * calls the owner's handler. The owner then reads TakeCancelled and SectionMask. For models
 * outside the 4410 and 4420A group, the instrument-section boxes are cleared and disabled.
 */
#include "TfrmSaveOptions.h"

#include "ConfigFileText.h"
#include "ControlEvents.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Object name, caption and section bit of one checkbox; SectionMask finds each box again by this
// name.
struct SaveBox {
    const char* name;
    const char* caption;
    int bit;
};

// Top to bottom as the dialog shows them.
constexpr SaveBox SaveBoxes[] = {
    {"chkInfo", "Version Information", SectionInfo},
    {"chkUSBLog", "Site Setup", SectionLogging},
    {"chkSettings", "Settings*", SectionSettings},
    {"chkInputs", "Inputs", SectionInputs},
    {"chkOutputs", "Outputs", SectionOutputs},
    {"chkCalValues", "Zero/Span Values", SectionCalibrate},
    {"chkCalCoeffs", "Calibration Coefficients", SectionCoef},
};

bool SavesInstrumentSections(ModelKind kind)
{
    return kind == Model4410 || kind == Model4420A || kind == Model4410Disconnected
           || kind == Model4420ADisconnected;
}

} // namespace

TfrmSaveOptions::TfrmSaveOptions(QWidget* owner, ModelKind modelKind) : QWidget(owner, Qt::Dialog)
{
    setObjectName("TfrmSaveOptions");
    setWindowTitle("Save Options");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Select Items to save:", this);
    auto* boxes = new QVBoxLayout(group);
    const bool instrument = SavesInstrumentSections(modelKind);
    for (const SaveBox& box : SaveBoxes) {
        auto* check = new QCheckBox(QString::fromUtf8(box.caption), group);
        check->setObjectName(box.name);
        // Only Inputs, Outputs, Zero/Span Values and Calibration Coefficients are optional. For
        // example, on a 4420 Inputs is unchecked and disabled, while Version Information stays
        // checked and enabled.
        const bool optional = box.bit & (SectionInputs | SectionOutputs | SectionCalibrate | SectionCoef);
        check->setChecked(!optional || instrument);
        check->setEnabled(!optional || instrument);
        boxes->addWidget(check);
    }
    layout->addWidget(group);
    layout->addWidget(new QLabel("* Network settings are not saved", this));
    auto* buttons = new QHBoxLayout;
    auto* btnContinue = new QPushButton("Continue...", this);
    btnContinue->setObjectName("btnContinue");
    auto* btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    // Escape acts as Cancel and sets the cancelled flag.
    btnCancel->setShortcut(Qt::Key_Escape);
    buttons->addWidget(btnContinue);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    ControlEvents::SetOnClick(btnContinue, [this](QObject*) { btnContinueClick(); });
    ControlEvents::SetOnClick(btnCancel, [this](QObject*) { btnCancelClick(); });
}

void TfrmSaveOptions::btnContinueClick()
{
    // Leaves cancelled false, so the owner goes on to the file dialog.
    close();
}

void TfrmSaveOptions::btnCancelClick()
{
    cancelled = true;
    close();
}

// Returns the flag and resets it, so a later close is not read as a cancel.
bool TfrmSaveOptions::TakeCancelled()
{
    const bool was = cancelled;
    cancelled = false;
    return was;
}

int TfrmSaveOptions::SectionMask() const
{
    int mask = 0;
    for (const SaveBox& box : SaveBoxes) {
        // Relies on every box carrying its table name; a renamed box would make findChild return
        // null here.
        if (findChild<QCheckBox*>(box.name)->isChecked())
            mask |= box.bit;
    }
    return mask;
}

void TfrmSaveOptions::closeEvent(QCloseEvent* event)
{
    // The close is always accepted, and the handler runs even for the close box, which is why that
    // box counts as Continue.
    event->accept();
    if (onClose)
        onClose();
}
