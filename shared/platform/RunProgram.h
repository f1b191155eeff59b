#pragma once

#include <string>
#include <vector>

// Starts a program with an argument list (never through a shell) and does not
// wait for it; a URL, or a file that is not executable, is opened with the
// desktop's handler instead (arguments then play no part). A failure gives
// false and, unless silent, is shown in a box captioned "Error".
bool RunProgram(const std::string& file, const std::vector<std::string>& arguments = {}, bool silent = false);
