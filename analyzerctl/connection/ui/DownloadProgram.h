#pragma once

#include <functional>
#include <string>
#include <vector>

// Starts the download program siphon from the program folder for an
// instrument address, passed as its one argument when not empty. Nothing is
// started while the outside SFTP program is missing; the failures are shown
// in boxes captioned "Error".
void StartDownloadProgram(const std::string& address);

// What starts a program with an argument list: RunProgram unless replaced
// (tests, whose program folder holds the real siphon). Null restores it.
using ProgramStarter = std::function<bool(const std::string& program, const std::vector<std::string>& arguments)>;
void SetDownloadProgramStarter(ProgramStarter starter);
