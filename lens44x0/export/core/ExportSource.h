#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DataSet.h"

// What one export reads: the sections of an instrument and tag in the shared
// set's order, held for the length of the export so that loads finishing
// meanwhile neither disturb nor join it, and the columns of the first of them.
struct ExportSource {
    std::string instrument;
    std::string tag;
    std::vector<std::shared_ptr<DataFragment>> sections;
    std::vector<std::string> names;
    std::vector<std::string> units;
    std::vector<std::string> diagBitNames;
    std::string version;

    // The caller holds the set's read lock.
    static ExportSource Take(const DataSet& set, const std::string& instrument, const std::string& tag);
};
