// lens44x0: the data-file viewer.
#include <QCoreApplication>

#include "Application.h"
#include "MyMainWindow.h"
#include "ProgramEnd.h"
#include "ProgramHelp.h"
#include "SettingsFolder.h"
#include "TerminationSignals.h"
#include "Timezone.h"

const char* const Usage =
    "[FILE...]\n"
    "Loads, summarises, plots and exports KV-44x0 data files and archives. Each\n"
    "FILE is loaded as the window opens.\n"
    "\n"
    "Settings are kept in ~/.config/Orvan/lens44x0.conf.\n"
    "\n"
    "  --help     show this help and end\n"
    "  --version  show the version and end\n";

int main(int argc, char** argv)
{
    // Help and version requests end the program with status 0 before the application object is
    // created.
    if (PrintHelpOrVersion(argc, argv, "lens44x0", Usage))
        return 0;
    Application app(argc, argv);
    // The time zone folder is set before the window is built, since the window is handed the
    // command-line files it loads as it opens.
    Timezone::defaultFolder = Timezone::FolderBeside(GetResourceDir("zoneinfo"));
    const char* title = "KV-4410/4420A/4470/46xx File Viewer";
    Application::SetTitle(title);
    int result = 0;
    {
        // The inner scope destroys the window and the signal handler before ProgramEnd::Finish
        // runs.
        MyMainWindow window(title, QCoreApplication::applicationFilePath(), argc, argv);
        // A termination signal closes the window, which ends app.exec() as a normal close does;
        // the handler lives only as long as the window.
        const TerminationSignals endSignals([&window] { window.close(); });
        window.show();
        result = app.exec();
    }
    ProgramEnd::Finish();
    return result;
}
