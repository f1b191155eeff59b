#pragma once

#include <string>

// The outside SFTP program that the download program drives: the path kept in
// the download program's transfer settings, by default the script runner
// built beside the programs.
std::string OutsideSftpProgram();
