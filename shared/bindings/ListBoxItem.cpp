/*
 * Selects combo box entries from node values, either by text or by number. ParallelListBox selects
 * by position in a separate list of values instead. When GetDouble cannot read a number it throws
 * xmlError, which is logged at once and shown to the user later from the event loop. Only the
 * first failure in a row is shown; the next good value clears errorReported.
 */
#include "ListBoxItem.h"

#include "Application.h"
#include "ControlEvents.h"
#include "NumberFormat.h"
#include "xmlError.h"
#include "xnode.h"

#include <QLoggingCategory>
#include <QTimer>

namespace {

// The category under which unreadable numeric values are logged.
Q_LOGGING_CATEGORY(bindingsLog, "kv.bindings")

float EntryNumber(const QString& entry)
{
    // An entry without a leading number counts as 0, so a value of 0 selects it.
    double number = 0;
    if (!ReadLeadingNumber(entry.toStdString(), number))
        return 0.0f;
    // Narrowed to float, as the node's value is, so both sides round the same way before they are
    // compared with ==.
    return static_cast<float>(number);
}

// Shown after the notification has finished, so no box opens inside the tree's update.
void ReportLater(const std::string& message)
{
    qCWarning(bindingsLog, "%s", message.c_str());
    // Without an application object there is no event loop to show the box, so only the log line
    // is written.
    if (QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), [message] { Application::ShowException(message); });
}

} // namespace

ListBoxItem::ListBoxItem(QComboBox* box, bool numeric, bool freeText)
    : box(box), numeric(numeric), freeText(freeText)
{
}

void ListBoxItem::NodeChanged(xnode* node)
{
    if (!box || muted)
        return;
    if (numeric) {
        if (!SelectNumber(node))
            return;
    } else {
        SelectText(node->GetValue());
    }
    // Rechecked because changing the selection can run handlers that delete the box.
    if (box)
        ControlEvents::CallOnChange(box, box);
}

void ListBoxItem::SelectText(const std::string& value)
{
    const QString text = QString::fromStdString(value);
    bool matched = false;
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemText(i) == text) {
            box->setCurrentIndex(i);
            matched = true;
        }
    }
    // setEditText does nothing on a box that is not editable, so freeText only has an effect on
    // editable boxes.
    if (!matched && freeText)
        box->setEditText(text);
}

bool ListBoxItem::SelectNumber(xnode* node)
{
    float value = 0;
    try {
        value = static_cast<float>(node->GetDouble());
    } catch (const xmlError& e) {
        if (!errorReported)
            ReportLater(e.what());
        errorReported = true;
        return false;
    }
    // A good value re-arms the report, so the next failure is shown again.
    errorReported = false;
    for (int i = 0; i < box->count(); ++i) {
        if (EntryNumber(box->itemText(i)) == value)
            box->setCurrentIndex(i);
    }
    return true;
}

ParallelListBox::ParallelListBox(QComboBox* box, const std::vector<std::string>* values, bool fire)
    : ListBoxItem(box, false, false), values(values), fire(fire)
{
}

void ParallelListBox::NodeChanged(xnode* node)
{
    if (!box || muted)
        return;
    const std::string value = node->GetValue();
    // Starting at 0 means an unknown value, or a null values pointer, selects the first entry.
    int index = 0;
    if (values) {
        for (size_t i = 0; i < values->size(); ++i) {
            if ((*values)[i] == value)
                index = static_cast<int>(i);
        }
    }
    box->setCurrentIndex(index);
    if (fire && box)
        ControlEvents::CallOnChange(box, box);
}
