/*
 * Starts a program detached, or hands a URL or a non-executable file to the desktop's opener, and
 * shows a failure in a box unless silent.
 */
#include "RunProgram.h"

#include "MessageService.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QUrl>

namespace {

bool IsDocument(const QString& file)
{
    // Any text holding "://" counts as a URL, whether or not such a file exists.
    if (file.contains(QLatin1String("://")))
        return true;
    const QFileInfo info(file);
    // A missing file or an executable one falls through to QProcess as a program.
    return info.isFile() && !info.isExecutable();
}

} // namespace

bool RunProgram(const std::string& file, const std::vector<std::string>& arguments, bool silent)
{
    const QString target = QString::fromStdString(file);
    if (IsDocument(target)) {
        // Local paths are turned into file URLs for the opener.
        const QUrl url = target.contains(QLatin1String("://")) ? QUrl(target) : QUrl::fromLocalFile(target);
        if (QDesktopServices::openUrl(url))
            return true;
        if (!silent)
            MessageService::Show("Could not open " + file + ".", "Error", MsgButtons::Ok, MsgIcon::Information);
        return false;
    }
    QStringList list;
    for (const auto& argument : arguments)
        list << QString::fromStdString(argument);
    QProcess process;
    process.setProgram(target);
    process.setArguments(list);
    // The started program reads from the null device rather than from the caller's standard input.
    process.setStandardInputFile(QProcess::nullDevice());
    if (process.startDetached())
        return true;
    if (!silent)
        MessageService::Show(process.errorString().toStdString(), "Error", MsgButtons::Ok, MsgIcon::Information);
    return false;
}
