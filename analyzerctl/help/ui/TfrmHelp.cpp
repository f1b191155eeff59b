/*
 * Loads one HTML help file into the read-only viewer and shows the window; relative names resolve
 * under the resources' "help/" folder.
 */
#include "TfrmHelp.h"

#include "ui_TfrmHelp.h"

#include "MessageService.h"
#include "SettingsFolder.h"

#include <QDir>
#include <QFile>

namespace {

// Where ShowFile looks for path.
std::string HelpPath(const std::string& path)
{
    if (QDir::isAbsolutePath(QString::fromStdString(path)))
        return path;
    // For example, "repo.htm" becomes GetResourcePath("help/repo.htm"); an absolute path passes
    // through unchanged.
    return GetResourcePath("help/" + path);
}

} // namespace

TfrmHelp::TfrmHelp(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmHelp>())
{
    ui->setupUi(this);
}

TfrmHelp::~TfrmHelp() = default;

void TfrmHelp::ShowFile(const std::string& path)
{
    QFile file(QString::fromStdString(HelpPath(path)));
    // On failure the message is shown and the window is neither refilled nor shown, so any earlier
    // text stays.
    if (!file.open(QIODevice::ReadOnly)) {
        MessageService::Show("Cannot open help file.", "Error", MsgButtons::Ok, MsgIcon::Error);
        return;
    }
    ui->reHelp->setHtml(QString::fromUtf8(file.readAll()));
    show();
}
