/*
 * Starts the desktop opener as a QProcess owned by the application, with the file as its only
 * argument, and does not wait for it. A failed start, a crash or a nonzero exit becomes a cause
 * string for the caller's handler, but only while the context object lives. OpenHelpFile builds on
 * this to show one error box.
 */
#include "OpenDocument.h"

#include "MessageService.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace {

// What an exit code of xdg-open tells, in its documented meanings.
QString ExitCause(int exitCode)
{
    switch (exitCode) {
    case 2:
        return QStringLiteral("the file does not exist (xdg-open exit code 2)");
    case 3:
        return QStringLiteral("no application to open it was found (xdg-open exit code 3)");
    case 4:
        return QStringLiteral("the application that opens it failed (xdg-open exit code 4)");
    default:
        return QStringLiteral("xdg-open ended with exit code %1").arg(exitCode);
    }
}

}  // namespace

void OpenDocument(const QString& path, QObject* context, const std::function<void(const QString& cause)>& onFailure)
{
    // findExecutable searches PATH; an empty result means there is no opener, which is reported at
    // once without starting anything.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        onFailure(QStringLiteral("xdg-open is not installed"));
        return;
    }
    // Owned by the application, so that it outlives the window that asked.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener);
    process->setArguments({path});
    process->setStandardInputFile(QProcess::nullDevice());
    // The opener reads nothing from the program's standard input, and its output goes straight to
    // the program's own channels, so nothing needs reading.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    const QPointer<QObject> asker(context);
    // Failures reach onFailure only while the asking object lives, since the process can outlast
    // it.
    const auto fail = [asker, onFailure](const QString& cause) {
        if (asker)
            onFailure(cause);
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [process, fail](QProcess::ProcessError error) {
        // A crash is followed by finished, which reports it and frees the process. A failed start
        // emits no finished, so the process is freed here.
        if (error != QProcess::FailedToStart)
            return;
        fail(QStringLiteral("xdg-open could not be started (%1)").arg(process->errorString()));
        process->deleteLater();
    });
    QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
                     [process, fail](int exitCode, QProcess::ExitStatus status) {
                         // A crash gives one fixed cause, while a nonzero normal exit is
                         // translated; for example, 3 becomes the no-application cause.
                         if (status != QProcess::NormalExit)
                             fail(QStringLiteral("xdg-open stopped unexpectedly"));
                         else if (exitCode != 0)
                             fail(ExitCause(exitCode));
                         process->deleteLater();
                     });
    process->start();
}

void OpenDocument(const QString& path, QObject* context, const std::function<void()>& onFailure)
{
    OpenDocument(path, context, [onFailure](const QString&) { onFailure(); });
}

void OpenHelpFile(const QString& path, QObject* context)
{
    const auto failed = [path](const QString& cause) {
        MessageService::Show(path.toStdString() + ": " + cause.toStdString() + ".\nCould not display help files.",
                             "Error", MsgButtons::Ok, MsgIcon::Error);
    };
    // A missing file is reported before the opener starts, for example as "doc.pdf: the file does
    // not exist." followed by the help line, and this report does not depend on context.
    if (QFileInfo::exists(path))
        OpenDocument(path, context, failed);
    else
        failed(QStringLiteral("the file does not exist"));
}
