/*
 * Keeps the main window's value panels, each a SingleItemView over a value label and a name label,
 * and filters mouse events on those labels and the frames. Moving over a frame records the screen
 * position at which a click on a value label opens the picker; hovering over a value shades it.
 * Load and Save map each panel to a label in a "viewN" section of a per-model INI file, and Load
 * needs a picker set by SetPicker first.
 */
#include "ValuePanels.h"

#include "IniFile.h"
#include "PanelState.h"
#include "SettingsFolder.h"
#include "SingleItemView.h"
#include "TfrmDataItemView.h"

#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>

namespace {

// The model's view file.
std::string ViewIniPath(ModelKind modelKind)
{
    // Kinds without a file of their own, such as the disconnected ones, use view.ini.
    const char* file = "view.ini";
    if (modelKind == Model4420DS)
        file = "4420DSview.ini";
    else if (modelKind == Model4410)
        file = "4410view.ini";
    else if (modelKind == Model4420A)
        file = "4420Aview.ini";
    return GetSettingsDir() + file;
}

} // namespace

ValuePanels::ValuePanels(const std::array<QLabel*, Count>& values, const std::array<QLabel*, Count>& names,
                         const std::array<QFrame*, Count>& frames, LiveRefresh& refresh)
{
    // Frames get mouse tracking so that MouseMove arrives without a button held; the value labels
    // are filtered for clicks and hover.
    for (std::size_t i = 0; i < views.size(); ++i) {
        views[i] = std::make_unique<SingleItemView>(values[i], names[i], refresh);
        values[i]->installEventFilter(this);
        frames[i]->setMouseTracking(true);
        frames[i]->installEventFilter(this);
    }
}

ValuePanels::~ValuePanels() = default;

void ValuePanels::SetPicker(TfrmDataItemView* itemPicker)
{
    picker = itemPicker;
}

void ValuePanels::Reset()
{
    for (auto& view : views)
        view->Reset();
}

void ValuePanels::Release()
{
    for (auto& view : views)
        view->Release();
}

void ValuePanels::ResetValues()
{
    for (auto& view : views)
        view->ResetValue();
}

void ValuePanels::Load(ModelKind modelKind)
{
    if (!picker)
        return;
    std::string path = ViewIniPath(modelKind);
    // Falls back to the common file when the model's file is missing. Save still writes the
    // model's own file, so after the first save the fallback is no longer read.
    if (!QFile::exists(QString::fromStdString(path)))
        path = GetSettingsDir() + "view.ini";
    const IniFile ini(path);
    for (std::size_t i = 0; i < views.size(); ++i) {
        // Sections run from view1 to view7. A missing label reads as empty, which SelectByLabel
        // turns into the second entry.
        const std::string label = ini.ReadString("view" + std::to_string(i + 1), "label", "");
        picker->SelectByLabel(views[i].get(), label);
    }
}

void ValuePanels::Save(ModelKind modelKind) const
{
    IniFile ini(ViewIniPath(modelKind));
    ini.BeginBatch();
    for (std::size_t i = 0; i < views.size(); ++i)
        ini.WriteString("view" + std::to_string(i + 1), "label", views[i]->GetName());
    CommitPanelFile(ini);
}

void ValuePanels::ShowPickerFor(QLabel* valueLabel)
{
    if (!picker)
        return;
    // Finds the view that owns the clicked label and opens the picker at the last recorded frame
    // position; the picker ignores this while it is already open.
    for (auto& view : views) {
        if (view->GetValueLabel() == valueLabel)
            picker->ShowFor(view.get(), mouse.x(), mouse.y());
    }
}

bool ValuePanels::eventFilter(QObject* watched, QEvent* event)
{
    auto* label = qobject_cast<QLabel*>(watched);
    const bool isValueLabel = label && label->objectName().startsWith("lblView");
    const bool pickerOpen = picker && picker->isVisible();
    switch (event->type()) {
    case QEvent::MouseMove:
        // Only moves over frames update the position; moves over labels do not.
        if (!label)
            mouse = static_cast<QMouseEvent*>(event)->globalPos();
        break;
    case QEvent::MouseButtonRelease:
        if (isValueLabel)
            ShowPickerFor(label);
        break;
    case QEvent::Enter:
    case QEvent::Leave:
        // Hovering shades the value gray on Enter and black on Leave, and leaves it alone while
        // the picker is open.
        if (isValueLabel && !pickerOpen) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, event->type() == QEvent::Enter ? Qt::gray : Qt::black);
            label->setPalette(palette);
        }
        break;
    default:
        break;
    }
    // The base filter returns false, so every event still reaches its widget.
    return QObject::eventFilter(watched, event);
}
