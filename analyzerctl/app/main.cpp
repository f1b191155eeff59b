#include <cstdlib>
#include <exception>

#include "Application.h"
#include "MessageService.h"
#include "ProgramEnd.h"
#include "ProgramHelp.h"
#include "SerialCom.h"
#include "TdlgFactoryReset.h"
#include "TerminationSignals.h"
#include "TfrmAbout.h"
#include "TfrmConnect.h"
#include "TfrmMain.h"

const char* const Usage =
    "[QT-OPTION...]\n"
    "Finds KV-44x0 gas analyzers by DNS-SD, connects to one over TCP or RS-232,\n"
    "mirrors its parameter tree live, configures and calibrates it and logs its\n"
    "data on this computer. It opens on the Connect window.\n"
    "\n"
    "Settings are kept in ~/.orvan/4410-8.9.5/, below $HOMEPATH instead of the\n"
    "home folder when that is set. Qt's own options, such as -platform, are taken\n"
    "as well.\n"
    "\n"
    "  --help     show this help and end\n"
    "  --version  show the version and end\n";

int main(int argc, char** argv)
{
    if (PrintHelpOrVersion(argc, argv, "analyzerctl", Usage))
        return 0;
    // Set before any thread starts: the DNS-SD library reads it.
    setenv("AVAHI_COMPAT_NOWARN", "1", 0);
    Application application(argc, argv);
    SerialCom::SetReporter(&MessageService::ShowForWorker);
    try {
        int result = 0;
        {
            Application::SetTitle("KV-4410");
            // The Connect window is the main form: closing it ends the program,
            // not closing the last visible window.
            Application::setQuitOnLastWindowClosed(false);
            TfrmConnect frmConnect;
            TfrmMain frmMain(&frmConnect);
            frmConnect.SetMainWindow(&frmMain);
            TfrmAbout frmAbout(&frmConnect);
            frmMain.SetAboutWindow(&frmAbout);
            TdlgFactoryReset dlgFactoryReset(nullptr);
            frmMain.SetFactoryResetDialog(&dlgFactoryReset);
            // Closing the main window ends the connection, then the program.
            const TerminationSignals endSignals([&frmMain] { frmMain.close(); });
            frmConnect.show();
            result = Application::exec();
        }
        // The windows have gone, and with them the logs they kept.
        ProgramEnd::Finish();
        return result;
    } catch (const std::exception& e) {
        Application::ShowException(e.what());
    } catch (...) {
        Application::ShowException("");
    }
    return 1;
}
