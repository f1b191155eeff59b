/*
 * Reads the outside SFTP program path from the transfer ini, defaulting to the script runner
 * beside the executable.
 */
#include "DownloadProgram.h"

#include "IniFile.h"
#include "SettingsFolder.h"

std::string OutsideSftpProgram()
{
    const IniFile ini(GetSettingsDir("siphon") + "siphon_transfer.ini");
    return ini.ReadString("Transfer", "OutsideProgram", GetExeDir() + "sftp-script-runner");
}
