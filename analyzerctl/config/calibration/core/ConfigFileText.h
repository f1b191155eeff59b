#pragma once

#include <ctime>
#include <string>
#include <string_view>

class xtree;

// Sections of a configuration file; the bits of a section mask.
enum ConfigSection {
    SectionInputs = 1,
    SectionOutputs = 2,
    SectionSettings = 4,
    SectionCalibrate = 8,
    SectionCoef = 16,
    SectionLogging = 32,
    SectionInfo = 64,
};

// A calibration backup holds the Calibrate and Coef subtrees.
constexpr int BackupMask = SectionCalibrate | SectionCoef;

// The one-line file text of the sections in mask, read from the tree now.
// Throws xmlError when the tree lacks a node the format names.
std::string ConfigurationText(const xtree& tree, int mask);

// Whether content reads as configuration text: one or more nodes, each "("
// with a name, an optional blank and value, its child nodes and ")", with
// only blanks and line ends between nodes; nothing outside printable ASCII.
bool IsConfigurationText(std::string_view content);

// The text to apply when a file is loaded: the first "Outputs(RS232" becomes
// "OrigCfg(RS232", so the file's output settings found at connection go back
// where they came from.
std::string LoadedText(std::string content);

// "name_YYYY-MM-DD_hh-mm-ss"; "/" and control characters in the instrument's
// name become "_" so the file stays in the backup folder.
std::string BackupName(const std::string& networkName, const std::tm& local);
