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

// The program whose settings folder EnsureSettings prepares.
enum class SettingsOwner { Analyzer, Siphon };

// First-run set-up of a program's settings folder: creates it when missing
// and copies each of the program's default ini files from the program
// folder's "defaults/" that is not there yet; an existing file is never
// touched. analyzerctl's folder also gets "old_cals" and six files; siphon's
// gets "siphon_view.ini". False only when the settings folder cannot be made.
bool EnsureSettings(SettingsOwner owner = SettingsOwner::Analyzer);
