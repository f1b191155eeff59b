#pragma once

#include <string>

#include "DataSet.h"

// Loads a plain data file or a ".qgx"/".zip" archive (every entry but the
// ".metadata" ones) into set, line by line, as the viewer's loader does.
void LoadDataFile(DataSet& set, const std::string& path);

// Feeds text (lines separated by LF) to set as one file, offsets included.
void ParseText(DataSet& set, const std::string& text);

// A temporary folder removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string File(const std::string& name) const { return path + "/" + name; }

private:
    std::string path;
};
