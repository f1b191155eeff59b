#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "DataFragment.h"
#include "ExportSource.h"

// Reads the records of an export's sections, section after section, through
// each section's read cursor. Every record's values stand in the columns of
// the first section, placed by name (NaN where the record's section has no
// such variable), so one file's columns fit all its records.
class RecordWalk {
public:
    explicit RecordWalk(const ExportSource& source);
    ~RecordWalk();
    RecordWalk(const RecordWalk&) = delete;
    RecordWalk& operator=(const RecordWalk&) = delete;

    // Whether every section is read; exhaustion is final.
    bool AtEnd() const { return !cursor; }
    // The current record, while not at the end.
    const DataRecord& Current() const { return *current; }
    // The section of the current record, while there is one.
    const DataFragment& Section() const { return *source.sections[position]; }
    void Next();

private:
    void OpenFrom(std::size_t first);
    void Place();

    const ExportSource& source;
    std::size_t position = 0;
    // One buffer, and an archive opened once, for every section's cursor.
    DataFragment::Source files;
    std::unique_ptr<DataFragment::Context> cursor;
    // Section slot of each file column (-1: missing); empty when they match.
    std::vector<long> sectionSlots;
    DataRecord placed;
    const DataRecord* current = &placed;
};
