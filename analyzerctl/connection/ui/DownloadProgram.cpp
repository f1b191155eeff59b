/*
 * Launches the siphon downloader from the program folder through a replaceable starter kept in a
 * function-local static, and reports a missing SFTP program or a failed start in error boxes.
 */
#include "DownloadProgram.h"

#include "MessageService.h"
#include "OutsideSftpProgram.h"
#include "RunProgram.h"
#include "SettingsFolder.h"

namespace {

ProgramStarter& Starter()
{
    static ProgramStarter starter;
    return starter;
}

} // namespace

void SetDownloadProgramStarter(ProgramStarter starter)
{
    Starter() = std::move(starter);
}

void StartDownloadProgram(const std::string& address)
{
    if (!OutsideSftpProgramPresent()) {
        MessageService::Show("Download capability requires that WinSCP be installed.", "Error", MsgButtons::Ok,
                             MsgIcon::Error);
        return;
    }
    std::vector<std::string> arguments;
    if (!address.empty())
        arguments.push_back(address);
    const std::string program = GetExeDir() + "siphon";
    // An empty starter, the default or one set to null, falls back to RunProgram.
    const bool started = Starter() ? Starter()(program, arguments) : RunProgram(program, arguments);
    if (!started)
        MessageService::Show("Auto downloader could not be executed.", "Error", MsgButtons::Ok, MsgIcon::Error);
}
