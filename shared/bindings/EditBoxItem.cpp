/*
 * Shows a node's value as the text of a Qt control, passing it first through FormatValue. The base
 * hook leaves the text as it is; the numeric item re-prints it as a number. EventEditBoxItem runs
 * the base and then the control's OnExit. Edits and combo boxes are written only when their text
 * differs.
 */
#include "EditBoxItem.h"

#include "ControlEvents.h"
#include "NumberFormat.h"
#include "xnode.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// Sets the text only when it differs, so an unchanged value leaves the control,
// its cursor and its OnChange alone.
void SetControlText(QWidget* control, const QString& text)
{
    // qobject_cast picks the first branch whose type matches. QTextEdit and QPlainTextEdit are
    // siblings rather than parent and child, so each needs its own branch. A widget of any type
    // not listed here is left unchanged.
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        if (edit->text() != text)
            edit->setText(text);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
        if (memo->toPlainText() != text)
            memo->setPlainText(text);
    } else if (auto* rich = qobject_cast<QTextEdit*>(control)) {
        if (rich->toPlainText() != text)
            rich->setPlainText(text);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // An editable combo shows the text as typed. A non-editable one selects the entry with
        // that text, and setCurrentText keeps the current entry when none matches.
        if (combo->currentText() != text) {
            if (combo->isEditable())
                combo->setEditText(text);
            else
                combo->setCurrentText(text);
        }
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(text);
    }
}

} // namespace

EditBoxItem::EditBoxItem(QWidget* control) : control(control) {}

void EditBoxItem::NodeChanged(xnode* node)
{
    if (!control || muted)
        return;
    std::string text = node->GetValue();
    // Formatting runs before the comparison, so a value that formats to the text already shown
    // changes nothing.
    FormatValue(text);
    SetControlText(control, QString::fromStdString(text));
}

// The base shows the value as it stands.
void EditBoxItem::FormatValue(std::string&) {}

EventEditBoxItem::EventEditBoxItem(QWidget* edit, bool fire) : EditBoxItem(edit), fire(fire) {}

void EventEditBoxItem::NodeChanged(xnode* node)
{
    // Repeats the base's early return so that fire also does nothing in those cases.
    if (!control || muted)
        return;
    EditBoxItem::NodeChanged(node);
    // control is rechecked because setting the text can run handlers that delete it.
    if (fire && control)
        ControlEvents::CallOnExit(control, control);
}

NumericEditBoxItem::NumericEditBoxItem(QLineEdit* edit, int precision, int formatFlags)
    : EditBoxItem(edit), precision(precision), formatFlags(formatFlags)
{
}

void NumericEditBoxItem::FormatValue(std::string& text)
{
    // Re-printed with the precision and flags given at construction; with precision 2 and fixed,
    // "3.14159" shows as "3.14".
    ReformatNumber(text, precision, formatFlags, false);
}
