/*
 * Dialog that chooses what one real-time chart draws: an item, a range, auto-scale and a colour
 * for each axis, plus the time span and units. ShowFor fills the controls from the given settings
 * (mode -1) or from the options file. Every show the program makes reloads the file in FormShow.
 * OK checks the numbers, saves the controls to the file and closes; Cancel and Escape close with
 * cancelled set. Each way of closing emits Closed. ReadSettings turns the controls back into
 * ChartSettings, and an event filter keeps the number edits to number characters.
 */
#include "TfrmChartOptions.h"

#include "ui_TfrmChartOptions.h"

#include "ControlEvents.h"
#include "DataItems.h"
#include "MessageService.h"
#include "ModalDialog.h"
#include "PanelControls.h"
#include "PanelState.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QShowEvent>

namespace {

const char* const OptionsFile = "chartoptions.ini";

// Items offered for charting, but not the record's date, time and number.
bool IsChartChoice(const Item* item)
{
    // Only items with one of these flags are offered; the record's date, time and sequence number
    // are then left out by label.
    if ((item->GetFlags() & (ItemInstrument | ItemPcSide | ItemChartOnly)) == 0)
        return false;
    const std::string label = item->GetLabel();
    return label != "Date" && label != "Time" && label != "Sequence Number";
}

Item* ItemOf(const QComboBox* list, int index)
{
    // Each entry carries its Item pointer as a void* in the item data, as FillList stores it.
    return static_cast<Item*>(list->itemData(index).value<void*>());
}

// The keys a filtered edit takes: its characters, backspace, and the keys
// that type nothing (arrows, Tab, Delete).
bool Accepts(const QKeyEvent* key, const QString& characters)
{
    const QString text = key->text();
    if (text.isEmpty())
        return true;
    // Any text longer than one character is refused.
    return text == QLatin1String("\b") || (text.size() == 1 && characters.contains(text[0]));
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

TfrmChartOptions::TfrmChartOptions(QWidget* owner, DataItems* catalogue)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint),
      ui(std::make_unique<Ui::TfrmChartOptions>()),
      catalogue(catalogue)
{
    ui->setupUi(this);
    FillList(ui->cbChoices);
    FillList(ui->cbChoicesRight);
    ui->cbChoices->setCurrentIndex(0);
    // The right list starts with no selection, which SelectedItem reads as the first entry.
    ui->cbChoicesRight->setCurrentIndex(-1);
    ui->leftColorBox->SetSelected(0x0000FF);
    ui->rightColorBox->SetSelected(0xFF0000);

    // These filters let eventFilter drop keys that cannot be part of a number.
    ui->txtXmax->installEventFilter(this);
    for (QWidget* edit : {ui->txtYmax, ui->txtYmin, ui->txtYmaxRight, ui->txtYminRight})
        edit->installEventFilter(this);
    connect(ui->btnOK, &QPushButton::clicked, this, &TfrmChartOptions::btnOKClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmChartOptions::btnCancelClick);
    ControlEvents::SetOnClick(ui->chkLAutoScale, [this](QObject*) { chkLAutoScaleClick(); });
    ControlEvents::SetOnClick(ui->chkRAutoScale, [this](QObject*) { chkRAutoScaleClick(); });
    // Run once so the range panels start enabled or disabled to match their boxes.
    chkLAutoScaleClick();
    chkRAutoScaleClick();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

TfrmChartOptions::~TfrmChartOptions() = default;

void TfrmChartOptions::FillList(QComboBox* list)
{
    for (int index = 0; index < catalogue->Count(); ++index) {
        Item* item = catalogue->GetItem(index);
        if (IsChartChoice(item))
            list->addItem(QString::fromWCharArray(item->GetWideLabel()), QVariant::fromValue(static_cast<void*>(item)));
    }
}

void TfrmChartOptions::SelectItem(QComboBox* list, const Item* item)
{
    // An item that is not listed, null included, leaves the first entry selected.
    list->setCurrentIndex(0);
    for (int index = 0; index < list->count(); ++index) {
        if (ItemOf(list, index) == item)
            list->setCurrentIndex(index);
    }
}

Item* TfrmChartOptions::SelectedItem(const QComboBox* list) const
{
    const int index = list->currentIndex();
    // No selection counts as the first entry; an empty list gives null.
    if (index < 0)
        return list->count() > 0 ? ItemOf(list, 0) : nullptr;
    return ItemOf(list, index);
}

void TfrmChartOptions::ShowFor(ChartSettings& settings, int mode, bool rightAxisEnabled)
{
    EnablePanel(rightAxisEnabled, ui->gbRightAxis, false);
    // Mode -1 shows the given settings; any other mode shows what the options file last saved and
    // copies it into settings.
    if (mode == -1) {
        SelectItem(ui->cbChoices, settings.left.item);
        SelectItem(ui->cbChoicesRight, settings.right.item);
        ui->chkLAutoScale->setChecked(settings.left.autoScale);
        ui->chkRAutoScale->setChecked(settings.right.autoScale);
        ui->txtYmax->setText(Q(RangeText(settings.left.maximum)));
        ui->txtYmin->setText(Q(RangeText(settings.left.minimum)));
        ui->txtYmaxRight->setText(Q(RangeText(settings.right.maximum)));
        ui->txtYminRight->setText(Q(RangeText(settings.right.minimum)));
        ui->leftColorBox->SetSelected(settings.left.color);
        ui->rightColorBox->SetSelected(settings.right.color);
        ui->txtXmax->setText(QString::number(settings.span));
        if (settings.units == ChartSeconds)
            ui->rbSeconds->setChecked(true);
        else if (settings.units == ChartMinutes)
            ui->rbMinutes->setChecked(true);
        else
            ui->rbDecTime->setChecked(true);
    } else if (LoadPanelState(this, OptionsFile)) {
        ReadSettings(settings);
    } else if (!ShowFromWindow(this, "Could not display form options.", "Error", MsgButtons::Ok, MsgIcon::Error)) {
        return;
    }
    show();
}

void TfrmChartOptions::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only shows the program makes reload the state, not those the window system makes.
    if (!event->spontaneous())
        FormShow();
}

void TfrmChartOptions::FormShow()
{
    // This runs after ShowFor has filled the controls, so whatever the file restores takes
    // precedence.
    LoadPanelState(this, OptionsFile);
    // The ranges follow the auto-scale boxes whatever the file held.
    chkLAutoScaleClick();
    chkRAutoScaleClick();
    QWidget* chart = parentWidget();
    // Centres on the window of the chart's parent, on the chart itself when that has no parent,
    // and does not move at all without a chart.
    QWidget* mainWindow = chart && chart->parentWidget() ? chart->parentWidget()->window() : chart;
    if (mainWindow)
        move(mainWindow->frameGeometry().center() - rect().center());
}

bool TfrmChartOptions::CheckNumbers()
{
    // Checked in order; the first control that IsNumeric rejects shows its message and stops the
    // check.
    const std::pair<QWidget*, const char*> checks[] = {
        {ui->txtXmax, "Enter an integer for x-axis max."},
        {ui->gbLeftAxis, "Enter floating point numbers for the left y-axis min and max values."},
        {ui->gbRightAxis, "Enter floating point numbers for the right y-axis min and max values."},
    };
    for (const auto& [control, message] : checks) {
        if (!IsNumeric(control)) {
            MessageService::Show(message, "Error", MsgButtons::Ok, MsgIcon::Error);
            return false;
        }
    }
    return true;
}

void TfrmChartOptions::btnOKClick()
{
    if (!CheckNumbers())
        return;
    // Set before close, so whoever handles Closed sees it.
    cancelled = false;
    // Only OK saves, so the next show restores the last accepted choice.
    SavePanelState(this, OptionsFile);
    close();
}

void TfrmChartOptions::btnCancelClick()
{
    cancelled = true;
    close();
}

void TfrmChartOptions::reject()
{
    // Escape comes here; it is routed to Cancel so that cancelled is set and Closed is emitted.
    btnCancelClick();
}

void TfrmChartOptions::closeEvent(QCloseEvent* event)
{
    // Not QDialog's: it would take the close button for Cancel.
    event->accept();
    // Closed is emitted for OK, Cancel, Escape and the window's close button alike.
    emit Closed();
}

void TfrmChartOptions::chkLAutoScaleClick()
{
    // The range edits can be used only while auto-scale is off.
    EnablePanel(!ui->chkLAutoScale->isChecked(), ui->panLeft, true);
}

void TfrmChartOptions::chkRAutoScaleClick()
{
    EnablePanel(!ui->chkRAutoScale->isChecked(), ui->panRight, true);
}

bool TfrmChartOptions::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool integer = watched == ui->txtXmax;
        // The span edit takes only digits, while the range edits also take '.', 'e', 'E' and '-';
        // returning true swallows any other key.
        if (!Accepts(key, integer ? QStringLiteral("0123456789") : QStringLiteral("0123456789.eE-")))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmChartOptions::ReadSettings(ChartSettings& settings) const
{
    struct Side {
        const QComboBox* list;
        const QCheckBox* autoScale;
        const QLineEdit* minimum;
        const QLineEdit* maximum;
        const ColorBox* color;
        ChartAxisSettings& axis;
    };
    const Side sides[] = {
        {ui->cbChoices, ui->chkLAutoScale, ui->txtYmin, ui->txtYmax, ui->leftColorBox, settings.left},
        {ui->cbChoicesRight, ui->chkRAutoScale, ui->txtYminRight, ui->txtYmaxRight, ui->rightColorBox,
         settings.right},
    };
    for (const Side& side : sides) {
        // The item is always taken, even at the first entry or with no selection.
        side.axis.item = SelectedItem(side.list);
        // At the first entry or with none, this axis keeps its old auto-scale, range and colour.
        if (side.list->currentIndex() <= 0)
            continue;
        side.axis.autoScale = side.autoScale->isChecked();
        // A range text that does not read as a number leaves the old value.
        ReadRangeText(side.minimum->text().toStdString(), side.axis.minimum);
        ReadRangeText(side.maximum->text().toStdString(), side.axis.maximum);
        side.axis.color = side.color->Selected();
    }
    // A span that is not a whole number becomes 1000.
    settings.span = SpanFromText(ui->txtXmax->text().toStdString());
    // When neither seconds nor minutes is checked, the units are decimal time.
    if (ui->rbSeconds->isChecked())
        settings.units = ChartSeconds;
    else if (ui->rbMinutes->isChecked())
        settings.units = ChartMinutes;
    else
        settings.units = ChartDecimalTime;
}
