/*
 * Walks a panel's control tree as ChildControls defines it, either to enable or disable it
 * recursively or to check that its line edits tagged 0 hold numbers. EnablePanel visits children
 * before their parent, leaves windows, tab widgets, tab pages and a fixed list of named buttons
 * alone, and recolours check box and radio captions. Tags are read from the dynamic "tag"
 * property.
 */
#include "PanelControls.h"

#include "ControlEvents.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QVariant>

#include <algorithm>
#include <locale>
#include <sstream>

namespace {

bool IsCompound(const QWidget* control)
{
    // The children of compound controls are internal parts, not panel controls. QScrollArea is
    // excluded because its content is reached through widget() instead.
    return qobject_cast<const QComboBox*>(control) || qobject_cast<const QAbstractSpinBox*>(control)
        || qobject_cast<const QLineEdit*>(control) || qobject_cast<const QAbstractButton*>(control)
        || qobject_cast<const QLabel*>(control) || qobject_cast<const QTabBar*>(control)
        || (qobject_cast<const QAbstractScrollArea*>(control) && !qobject_cast<const QScrollArea*>(control));
}

// A disabled caption in light greyish blue; the palette's own text colour when enabled.
void SetCaptionColour(QWidget* control, bool enabled)
{
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText,
                     enabled ? QApplication::palette(control).color(QPalette::Active, QPalette::WindowText)
                             : QColor(0xBF, 0xCD, 0xDB));
    control->setPalette(palette);
}

bool KeepsItsState(const QWidget* control)
{
    static const char* const kept[] = {"btnCancel",      "btnClose",      "btnNextToData",
                                       "btnPrevToProto", "btnNextToMeas", "btnPrevToData"};
    const QString name = control->objectName();
    // PageControlOf makes every tab page keep its state, not only the tab widget.
    return control->isWindow() || qobject_cast<const QTabWidget*>(control) || PageControlOf(control)
        || std::any_of(std::begin(kept), std::end(kept), [&](const char* k) { return name == QLatin1String(k); });
}

bool StartsWithNumber(const QString& text)
{
    std::istringstream in(text.toStdString());
    in.imbue(std::locale::classic());
    float value = 0;
    in >> value;
    return !in.fail();
}

} // namespace

std::vector<QWidget*> ChildControls(QWidget* control)
{
    std::vector<QWidget*> children;
    if (auto* pages = qobject_cast<QTabWidget*>(control)) {
        for (int i = 0; i < pages->count(); ++i)
            children.push_back(pages->widget(i));
    } else if (auto* scroll = qobject_cast<QScrollArea*>(control)) {
        if (scroll->widget())
            children.push_back(scroll->widget());
    } else if (!IsCompound(control)) {
        for (QObject* child : control->children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (widget && !widget->isWindow())
                children.push_back(widget);
        }
    }
    return children;
}

QTabWidget* PageControlOf(const QWidget* control)
{
    const auto* stack = control ? qobject_cast<const QStackedWidget*>(control->parentWidget()) : nullptr;
    auto* pages = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    // Confirms that control really is a page, not some other child of a stacked widget inside a
    // tab widget.
    return pages && pages->indexOf(const_cast<QWidget*>(control)) >= 0 ? pages : nullptr;
}

int ControlTag(const QWidget* control)
{
    return control->property("tag").toInt();
}

void EnablePanel(bool enable, QWidget* root, bool refire, PanelRules rules)
{
    if (!root)
        return;
    const bool analyzer = rules == PanelRules::Analyzer;
    const auto children = ChildControls(root);
    // Under Analyzer rules, a root tagged 1 is still switched itself but nothing below it is.
    // Descendants are switched first and the root after them.
    if (!children.empty() && (!analyzer || ControlTag(root) != 1)) {
        for (QWidget* child : children)
            EnablePanel(enable, child, refire, rules);
    }
    if (!KeepsItsState(root)) {
        root->setEnabled(enable);
        // Set back after the general rule, so btnRestart ends enabled even when the panel is being
        // disabled.
        if (analyzer && root->objectName() == QLatin1String("btnRestart"))
            root->setEnabled(true);
    }
    if (auto* box = qobject_cast<QCheckBox*>(root)) {
        if (enable && refire) {
            const bool checked = box->isChecked();
            // Flipping and restoring the state emits two state changes, so the check box's OnClick
            // runs twice and its current state is kept.
            box->setChecked(!checked);
            box->setChecked(checked);
        }
        SetCaptionColour(box, enable);
    } else if (auto* radio = qobject_cast<QRadioButton*>(root); radio && analyzer) {
        if (enable && refire && radio->isChecked())
            ControlEvents::CallOnClick(radio, nullptr);
        SetCaptionColour(radio, enable);
    }
}

bool IsNumeric(QWidget* control)
{
    for (QWidget* child : ChildControls(control)) {
        if (!IsNumeric(child))
            return false;
    }
    const auto* edit = qobject_cast<QLineEdit*>(control);
    // Controls that are not line edits pass, and an edit with any nonzero Tag is exempt.
    return !edit || ControlTag(edit) != 0 || StartsWithNumber(edit->text());
}

bool AllNumeric(const std::vector<QWidget*>& controls)
{
    return std::all_of(controls.begin(), controls.end(), [](QWidget* c) { return IsNumeric(c); });
}
