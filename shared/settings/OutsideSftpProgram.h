#pragma once

#include <string>

// The outside SFTP program that siphon drives: the path kept in siphon's
// transfer settings (siphon_transfer.ini, [Transfer] OutsideProgram), when
// absent or empty the suite's script runner (GetHelperPath).
std::string OutsideSftpProgram();

// Whether that program is there: an existing, executable regular file.
bool OutsideSftpProgramPresent();
