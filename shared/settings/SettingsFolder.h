#pragma once

#include <string>

// Folders of the programs; every folder ends with "/".

// The folder of the running executable.
std::string GetExeDir();

// The folder that holds `name`, a file or folder the suite ships ("4410tree.dtd",
// "defaults/...", "help/...", "zoneinfo"): the program folder when name is
// there (the build tree), else the suite's installed data folder (share/kv44x0/
// found from the program folder's bin/), else the program folder.
std::string GetResourceDir(const std::string& name, const std::string& programFolder = GetExeDir());

// GetResourceDir(name) + name.
std::string GetResourcePath(const std::string& name);

// The path of a helper program of the suite: beside the program when it is
// there (the build tree), else in the installed libexec/kv44x0/, else beside.
std::string GetHelperPath(const std::string& name);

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
