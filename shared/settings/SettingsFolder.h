#pragma once

#include <string>

// Folders of the programs; every text ends with "/".

// The folder of the running executable.
std::string GetExeDir();

// $HOMEPATH (or $HOME when HOMEPATH is unset or empty) + ".orvan/" + program
// + "/". analyzerctl uses the default; siphon passes "siphon".
std::string GetSettingsDir(const std::string& program = "4410-8.9.5");

// The user's documents folder.
std::string GetDocumentsDir();

// First-run set-up of analyzerctl's settings folder: creates it and its
// "old_cals" folder when missing and copies each default ini file from the
// program folder's "defaults/" that is not there yet; an existing file is
// never touched. False only when the settings folder cannot be made.
bool EnsureSettings();
