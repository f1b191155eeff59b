/*
 * Starts the desktop program. A help or version request is answered and the program ends;
 * otherwise it builds the application, a password store and the main window from the command-line
 * arguments, then runs the event loop until it quits. An exception that escapes the setup or the
 * loop goes to Application::ShowException and ends the program with 1.
 */
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "Application.h"
#include "KeychainPasswordStore.h"
#include "ProgramHelp.h"
#include "TfrmMain.h"

const char* const Usage =
    "[ADDRESS [PORT]]\n"
    "Copies a KV-44x0 analyzer's data folders to this computer over SSH/SFTP,\n"
    "once a day at the time set on the window, from when Start Timer is pressed\n"
    "(to copy now, set that time to the coming minute and press Start Timer).\n"
    "The Launch WinSCP button opens the sftp client on the instrument's data\n"
    "folder in a terminal.\n"
    "ADDRESS and PORT, when given, fill in the instrument's address and SSH port\n"
    "on the window.\n"
    "\n"
    "Settings are kept in ~/.orvan/siphon/, below $HOMEPATH instead of the home\n"
    "folder when that is set; saved passwords in the desktop's keyring.\n"
    "\n"
    "  --help     show this help and end\n"
    "  --version  show the version and end\n";

int main(int argc, char** argv)
{
    if (PrintHelpOrVersion(argc, argv, "siphon", Usage))
        return 0;
    // Set before any thread starts: the DNS-SD library reads it.
    setenv("AVAHI_COMPAT_NOWARN", "1", 0);
    Application application(argc, argv);
    try {
        Application::SetTitle("");
        // Hidden in the tray, the window is not shown, yet the program runs on.
        Application::setQuitOnLastWindowClosed(false);
        // The first entry is the program's own name, so the loop starts at 1 and the window gets
        // only what the user typed.
        std::vector<std::string> arguments;
        const QStringList list = Application::arguments();
        for (int i = 1; i < list.size(); ++i)
            arguments.push_back(list[i].toStdString());
        // Declared before the window it is passed to, so it is destroyed after that window.
        siphon::KeychainPasswordStore passwords;
        siphon::TfrmMain frmMain(passwords, arguments);
        frmMain.showNormal();
        // The loop's exit code becomes the program's.
        return Application::exec();
    } catch (const std::exception& e) {
        Application::ShowException(e.what());
    } catch (...) {
        Application::ShowException("");
    }
    // Reached only after an exception was shown.
    return 1;
}
