/*
 * Helpers for the export tests: LoadedFiles loads each data file into a DataSet of its own and
 * moves it into the shared set, from which export sources are taken. ProgressLog records the file
 * names and progress values an export reports and can answer one chosen update as cancelled, and
 * FileBytes reads a written file back whole.
 */
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DataFileLoad.h"
#include "DataSet.h"
#include "ExportProgress.h"
#include "ExportSource.h"

// The viewer's shared set over files loaded as the loader loads them.
class LoadedFiles {
public:
    void Add(const std::string& path)
    {
        DataSet own(path);
        LoadDataFile(own, path);
        shared.TakeLoaded(own);
    }
    ExportSource Source(const std::string& instrument, const std::string& tag = "DATA") const
    {
        return ExportSource::Take(shared, instrument, tag);
    }
    DataSet shared;
};

// What an export told its caller.
struct ProgressLog {
    std::vector<std::string> files;
    std::vector<double> updates;
    int cancelAt = -1;  // the update whose answer is "cancelled"

    ExportProgress Progress()
    {
        return ExportProgress([this](const std::string& name) { files.push_back(name); },
                              [this](double t) {
                                  updates.push_back(t);
                                  // Update n, counted from 0, answers false only when n equals
                                  // cancelAt, so the default of -1 never cancels.
                                  return static_cast<int>(updates.size()) - 1 != cancelAt;
                              });
    }
};

inline std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
