/*
 * Runs a heap-made QFileDialog modally and returns its first chosen file, checking through
 * QPointer that neither the dialog nor a given owner was freed inside the loop before reading it.
 */
#include "FileDialog.h"

#include <QFileDialog>
#include <QPointer>

QString RunFileDialog(QWidget* owner, const QString& caption, const QString& directory, const QString& filter,
                      const std::function<void(QFileDialog&)>& setUp)
{
    const QPointer<QWidget> ownerAlive(owner);
    const QPointer<QFileDialog> dialog = new QFileDialog(owner, caption, directory, filter);
    setUp(*dialog);
    const int result = dialog->exec();
    if ((owner && !ownerAlive) || !dialog)
        return QString();
    const QStringList files = dialog->selectedFiles();
    delete dialog.data();
    return result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString();
}
