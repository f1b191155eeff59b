#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "Application.h"
#include "KeychainPasswordStore.h"
#include "TfrmMain.h"

int main(int argc, char** argv)
{
    // Set before any thread starts: the DNS-SD library reads it.
    setenv("AVAHI_COMPAT_NOWARN", "1", 0);
    Application application(argc, argv);
    try {
        Application::SetTitle("");
        // Hidden in the tray, the window is not shown, yet the program runs on.
        Application::setQuitOnLastWindowClosed(false);
        std::vector<std::string> arguments;
        const QStringList list = Application::arguments();
        for (int i = 1; i < list.size(); ++i)
            arguments.push_back(list[i].toStdString());
        siphon::KeychainPasswordStore passwords;
        siphon::TfrmMain frmMain(passwords, arguments);
        frmMain.showNormal();
        return Application::exec();
    } catch (const std::exception& e) {
        Application::ShowException(e.what());
    } catch (...) {
        Application::ShowException("");
    }
    return 1;
}
