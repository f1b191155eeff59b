/*
 * Finds the outside SFTP program named in siphon's transfer settings, else the suite's script
 * runner, and tells whether that path is a runnable file.
 */
#include "OutsideSftpProgram.h"

#include "IniFile.h"
#include "SettingsFolder.h"

#include <QFileInfo>
#include <QString>

std::string OutsideSftpProgram()
{
    const IniFile ini(GetSettingsDir("siphon") + "siphon_transfer.ini");
    const std::string program = ini.ReadString("Transfer", "OutsideProgram", std::string());
    return program.empty() ? GetHelperPath("sftp-script-runner") : program;
}

bool OutsideSftpProgramPresent()
{
    const QFileInfo program(QString::fromStdString(OutsideSftpProgram()));
    return program.isFile() && program.isExecutable();
}
