#pragma once

#include "SettingsFolder.h"

#include <string>

class IniFile;
class QWidget;

// A panel's state in an ini file of the settings folder: one section named
// after the root's objectName, one key per stored control named after its
// objectName. Stored: a tab widget page (the tab widget's current index, under
// each page's name), ColorBox (colour), combo box (index), line edit (text),
// check box and radio button (1 or 0), spin box (value), time picker
// (QTimeEdit, "HH:mm:ss"; "HH:mm" also reads). Other controls and controls
// without a name are not stored. The file lies in the given settings folder,
// analyzerctl's unless another is named.

// Sets every value, then writes the file once. A file that cannot be written
// is left as it is, and one box says so with the cause, shown once the caller
// has finished and not again until a save of that file succeeds; false then.
bool SavePanelState(QWidget* root, const std::string& iniName, const std::string& folder = GetSettingsDir());
// Writes the batch begun on ini to its file; a failure is said as by
// SavePanelState.
bool CommitPanelFile(IniFile& ini);

// Restores every stored control; a missing file or key gives the control's
// default (page 0, index 0, empty text, unchecked, black, 0, 00:30). False
// when the file exists but cannot be read (the defaults are applied all the
// same).
bool LoadPanelState(QWidget* root, const std::string& iniName, const std::string& folder = GetSettingsDir());
