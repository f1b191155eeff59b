/*
 * Runs heap-made dialogs modally and uses QPointer to detect a dialog or window freed during the
 * nested event loop, so callers get no result instead of touching freed objects.
 */
#include "ModalDialog.h"

#include <QFileDialog>
#include <QPointer>

bool RunModal(QDialog* dialog, const std::function<void(int result)>& read)
{
    const QPointer<QDialog> alive(dialog);
    const int result = dialog->exec();
    if (!alive)
        return false;
    read(result);
    delete dialog;
    return true;
}

QString RunFileDialog(QWidget* owner, const QString& caption, const QString& directory, const QString& filter,
                      const std::function<void(QFileDialog&)>& setUp)
{
    auto* dialog = new QFileDialog(owner, caption, directory, filter);
    setUp(*dialog);
    QString path;
    RunModal(dialog, [&](int result) {
        // Read inside the callback, while the dialog still exists; a cancelled or freed dialog
        // leaves path empty.
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            path = dialog->selectedFiles().first();
    });
    return path;
}

std::optional<MsgAnswer> ShowFromWindow(QObject* window, const std::string& text, const std::string& caption,
                                        MsgButtons buttons, MsgIcon icon)
{
    const QPointer<QObject> alive(window);
    const MsgAnswer answer = MessageService::Show(text, caption, buttons, icon);
    // The answer is dropped when window was freed while the box was open.
    if (!alive)
        return std::nullopt;
    return answer;
}
