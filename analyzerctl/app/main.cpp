#include <cstdlib>
#include <exception>

#include "Application.h"
#include "MessageService.h"
#include "SerialCom.h"
#include "TdlgFactoryReset.h"
#include "TfrmAbout.h"
#include "TfrmConnect.h"
#include "TfrmMain.h"

int main(int argc, char** argv)
{
    // Set before any thread starts: the DNS-SD library reads it.
    setenv("AVAHI_COMPAT_NOWARN", "1", 0);
    Application application(argc, argv);
    SerialCom::SetReporter(&MessageService::ShowForWorker);
    try {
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
        frmConnect.show();
        return Application::exec();
    } catch (const std::exception& e) {
        Application::ShowException(e.what());
    } catch (...) {
        Application::ShowException("");
    }
    return 1;
}
