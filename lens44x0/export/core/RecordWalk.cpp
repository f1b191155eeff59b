/*
 * Walks records section by section. OpenFrom opens a cursor on the next section that has records
 * and, when its value names differ from the source's, builds sectionSlots mapping each export
 * column to a section column. Place then exposes either the cursor's own record or a rearranged
 * copy in placed. With no section left, the cursor is dropped and current points at an empty
 * placed record.
 */
#include "RecordWalk.h"

#include <limits>

namespace {

// The whole time line: records before 1970 and after 2038 are exported too.
constexpr double AllFrom = -std::numeric_limits<double>::max();
constexpr double AllTo = std::numeric_limits<double>::max();

}  // namespace

RecordWalk::RecordWalk(const ExportSource& source) : source(source)
{
    OpenFrom(0);
}

RecordWalk::~RecordWalk() = default;

void RecordWalk::Next()
{
    if (!cursor)
        return;
    cursor->Next();
    if (cursor->AtEnd())
        OpenFrom(position + 1);
    else
        Place();
}

void RecordWalk::OpenFrom(std::size_t first)
{
    for (position = first; position < source.sections.size(); ++position) {
        DataFragment* section = source.sections[position].get();
        // The cursor before gives the source up first.
        cursor.reset();
        cursor = std::make_unique<DataFragment::Context>(section, AllFrom, AllTo, files);
        // A section with no records is passed over.
        if (cursor->AtEnd())
            continue;
        sectionSlots.clear();
        if (section->ValueNames() != source.names) {
            // The k-th column of a name takes the section's k-th variable of that name.
            for (std::size_t column = 0; column < source.names.size(); ++column) {
                const std::string& name = source.names[column];
                std::size_t skip = 0;
                // Duplicate names match in order: with columns A, B, A and section names A, A, B,
                // column 2 skips one A and takes section index 1.
                for (std::size_t before = 0; before < column; ++before)
                    skip += source.names[before] == name ? 1 : 0;
                long slot = -1;
                for (std::size_t i = 0; i < section->ValueNames().size() && slot < 0; ++i) {
                    if (section->ValueNames()[i] == name && skip-- == 0)
                        slot = static_cast<long>(i);
                }
                sectionSlots.push_back(slot);
            }
        }
        Place();
        return;
    }
    cursor.reset();
    placed = DataRecord();
    current = &placed;
}

void RecordWalk::Place()
{
    const DataRecord& record = cursor->Current();
    // When the layouts match, current points into the cursor's own record, which stays valid only
    // until the cursor moves.
    if (sectionSlots.empty() && record.values.size() == source.names.size()) {
        current = &record;
        return;
    }
    static_cast<RecordStamp&>(placed) = record;
    placed.diag = record.diag;
    // Each column starts as NaN and keeps it when its slot is -1 or lies past the record's values.
    placed.values.assign(source.names.size(), std::numeric_limits<double>::quiet_NaN());
    for (std::size_t column = 0; column < placed.values.size(); ++column) {
        const long slot = sectionSlots.empty() ? static_cast<long>(column) : sectionSlots[column];
        if (slot >= 0 && static_cast<std::size_t>(slot) < record.values.size())
            placed.values[column] = record.values[static_cast<std::size_t>(slot)];
    }
    current = &placed;
}
