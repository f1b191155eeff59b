#pragma once

#include <string>
#include <vector>

#include "DataSet.h"
#include "TempFolder.h"

// Loads a plain data file or a ".qgx"/".zip" archive through the viewer's
// own load path.
void LoadDataFile(DataSet& set, const std::string& path);

// Feeds text (lines separated by LF) to set as one file, offsets included.
void ParseText(DataSet& set, const std::string& text);

// The records of a section between two times, as its read cursor gives them.
std::vector<DataRecord> ReadRecords(DataFragment& section, double t0 = 0.0,
                                    double t1 = DataFragment::WholeRangeEnd);
// The records of every section of an instrument and tag, section after section.
std::vector<DataRecord> ReadRecords(const DataSet& set, const std::string& instrument, const std::string& tag,
                                    double t0 = 0.0, double t1 = DataFragment::WholeRangeEnd);

// Reads every section of set again in the ways the viewer reads records:
// each over the whole time line through a cursor alone, all through one
// shared source in order and in reverse, and each from its middle record's
// time. Expects every way to give the records of the first, the section's
// count of records from its first to its last time, and returns them by
// section. Record times within a section must not go back.
std::vector<std::vector<DataRecord>> ExpectRereadsAgree(const DataSet& set);

// The closed statistics blocks of one level of a section's variable (by
// name), as a query from before the section's first block over a span that
// picks that level gives them; the section spans less than a day.
struct Blocks {
    std::vector<double> times;
    std::vector<double> values;
};
Blocks ReadBlocks(DataFragment& section, const std::string& name, int level, const std::string& statistic);

// Expects the same load warnings, in the same order, of two sets.
void ExpectSameWarnings(const DataSet& a, const DataSet& b);

#include <map>
#include <vector>

#include "DataGenerator.h"

// A generated file and the records the generator wrote into it.
struct GeneratedFile {
    std::string path;
    std::vector<DataGenerator::Record> records;
    // Value names by tag + section number, e.g. "DATA0".
    std::map<std::string, std::vector<std::string>> names;

    // Records that a reader accepts: delivered, CHK right, of the tag and
    // (when not negative) of one section.
    std::vector<DataGenerator::Record> Accepted(const std::string& tag, int section = -1) const;
};

// Writes a file (an archive when path ends with ".qgx") and keeps its records.
GeneratedFile Generate(const DataGenerator::Options& options, const std::string& path);
