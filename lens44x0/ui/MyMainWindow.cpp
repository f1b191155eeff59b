/*
 * Builds the viewer's main window around a MyFrame, opens the files named on the command line, and
 * restores the window geometry and the time-column mask from an INI settings file. Closing the
 * window saves both. SaveSettings assembles the whole file text on the user-interface thread, then
 * hands the folder creation and the write to ProgramEnd::RunAside. That work returns a function
 * that shows an error box if the save failed. Geometry is read back in either of two stored forms:
 * Qt's byte array, or base64url text.
 */
#include "MyMainWindow.h"

#include <QByteArray>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <functional>
#include <string>

#include "IniByteArray.h"
#include "MessageService.h"
#include "MyFrame.h"
#include "ProgramEnd.h"
#include "WholeFile.h"

namespace {

// Base64url without trailing '=' padding; the text form of the stored geometry is decoded with
// these flags.
constexpr auto Base64UrlGeometry = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// Where Qt keeps a program's per-user settings, in the form of its settings
// store; the file is written whole, so a power cut leaves the old settings or
// the new ones.
QString SettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Orvan/lens44x0.conf";
}

}  // namespace

MyMainWindow::MyMainWindow(const QString& title, const QString& programPath, int argc, char** argv)
    : frame(new MyFrame(this, programPath))
{
    setCentralWidget(frame);
    setWindowTitle(title);
    QStringList files;
    // Starts at 1 to skip the program's own path; arguments beginning with '-' are skipped rather
    // than opened.
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-')
            files << QFile::decodeName(argv[i]);
    }
    if (!files.isEmpty())
        frame->AddFiles(files);
    // Only read through QSettings here; SaveSettings writes the file itself, as plain text.
    const QSettings settings(SettingsPath(), QSettings::IniFormat);
    // Qt's byte-array form, or the base64url text that one version wrote.
    const QVariant geometry = settings.value("geometry");
    // A missing value is not a byte array and yields an empty string, which decodes to an empty
    // geometry. restoreGeometry then returns false, as it does for any data it rejects, and the
    // window takes FirstStartSize instead.
    if (!restoreGeometry(geometry.type() == QVariant::ByteArray
                             ? geometry.toByteArray()
                             : QByteArray::fromBase64(geometry.toString().toLatin1(), Base64UrlGeometry)))
        resize(FirstStartSize());
    // toUInt gives 0 for a missing or non-numeric value, and 0 falls back to 12, the same mask
    // MyFrame starts with.
    const unsigned timeColumns = settings.value("timecols").toUInt();
    frame->SetTimeColumns(timeColumns != 0 ? timeColumns : 12);
}

QSize MyMainWindow::FirstStartSize() const
{
    const QFontMetrics metrics = fontMetrics();
    return QSize(90 * metrics.horizontalAdvance(QLatin1Char('M')), 40 * metrics.height());
}

void MyMainWindow::closeEvent(QCloseEvent* event)
{
    // Saved before the base class handles the close, while the window still has the geometry to
    // record.
    SaveSettings();
    QMainWindow::closeEvent(event);
}

void MyMainWindow::SaveSettings() const
{
    // Everything that reads the window or the frame happens here on this thread; the lambda
    // captures only plain strings by value.
    const std::string path = SettingsPath().toStdString();
    const std::string folder = QFileInfo(SettingsPath()).path().toStdString();
    // The text is written in INI form by hand: a [General] section with the two keys the
    // constructor reads back through QSettings.
    const std::string text = "[General]\ngeometry=" + IniByteArrayText(saveGeometry().toStdString())
                           + "\ntimecols=" + std::to_string(frame->TimeColumns()) + "\n";
    ProgramEnd::RunAside(path, [path, folder, text] {
        WholeFile::Outcome outcome;
        // Save runs only when the folder exists or could be made; otherwise outcome holds just the
        // error MakeFolders wrote.
        if (WholeFile::MakeFolders(folder, outcome.error))
            outcome = WholeFile::Save(path, text);
        // The outcome travels by value in the returned function, so the message box is opened when
        // ProgramEnd runs that function, not from the work itself.
        return std::function<void()>([path, outcome] {
            if (!outcome.Saved())
                MessageService::Show(outcome.folderNotSynced
                                         ? WholeFile::FolderNotSyncedText(path, outcome)
                                         : "Could not save the viewer's settings to " + path + ": " + outcome.error
                                               + ".",
                                     "Error", MsgButtons::Ok, MsgIcon::Error);
        });
    });
}
