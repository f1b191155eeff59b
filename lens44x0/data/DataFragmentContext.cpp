/*
 * Gives a forward cursor over one section's records between two times. Source opens the section's
 * file, or its archive entry, at a byte offset and hands back a LineReader. Each Context keeps
 * that reader by reference in its State. The constructor seeks to the indexed offset for t0 and
 * then skips records earlier than t0. ReadNext scans lines that carry the section's tag and lie
 * before its end offset, and parses them into the current record. The cursor is marked exhausted
 * at the first record past the end time, or at the end of the section.
 */
#include <QString>

#include <cmath>

#include "DataFragment.h"
#include "EntryReader.h"
#include "LineReader.h"
#include "ZipEntry.h"

DataFragment::Source::Source() = default;
DataFragment::Source::~Source() = default;

// Returns the reader positioned at offset. A plain file is read directly; a section inside an
// archive is read through a ZipEntry built from its SubFile.
LineReader& DataFragment::Source::Open(const DataFragment& fragment, std::int64_t offset)
{
    // Set up at the first cursor: queries that read no records need none.
    if (!reader)
        reader = std::make_unique<EntryReader>();
    const QString file = QString::fromStdString(fragment.Filename());
    const SubFile& entry = fragment.Entry();
    if (!entry.InArchive())
        return reader->Read(file, offset);
    // Copies the entry's name, index and record from the SubFile and marks it readable for
    // ReadEntry.
    ZipEntry place;
    place.name = QString::fromStdString(entry.name);
    place.index = entry.index;
    place.record = entry.record;
    place.readable = true;
    return reader->ReadEntry(file, place, offset);
}

struct DataFragment::Context::State {
    // A t1 equal to WholeRangeEnd becomes HUGE_VAL, so the end test in ReadNext then accepts every
    // record. The prefix is the tag plus a tab, matching record lines such as "DATA\t...". current
    // is sized to the section's value count before any line is parsed.
    State(DataFragment* fragment, double t0, double t1, LineReader& reader)
        : fragment(fragment),
          startTime(t0),
          endTime(t1 == WholeRangeEnd ? HUGE_VAL : t1),
          prefix(fragment->Tag() + "\t"),
          reader(reader),
          current(fragment->ValueCount())
    {
        // The records from an index entry on are not earlier than its time.
        for (const auto& entry : fragment->offsetIndex) {
            if (entry.second == fragment->FindStartOffset(t0)) {
                // Seeds the clock with the index time of the entry where reading starts; if no
                // index entry matches, the clock keeps its default state.
                clock.lastSeconds = entry.first;
                break;
            }
        }
    }

    DataFragment* fragment;
    double startTime;
    double endTime;
    std::string prefix;
    LineReader& reader;
    DataRecord current;
    bool atEnd = false;
    LocalClock clock;
};

// The start offset can lie before t0, so records are read and dropped until one reaches t0.
// Example: if the index entry is at 100 s and t0 is 130 s, records from 100 s to 129 s are
// skipped.
DataFragment::Context::Context(DataFragment* fragment, double t0, double t1, Source& source)
    : state(std::make_unique<State>(fragment, t0, t1, source.Open(*fragment, fragment->FindStartOffset(t0))))
{
    while (!state->atEnd) {
        ReadNext();
        if (state->atEnd || state->current.Seconds() >= t0)
            break;
    }
}

DataFragment::Context::~Context() = default;

void DataFragment::Context::Next()
{
    if (!state->atEnd)
        ReadNext();
}

bool DataFragment::Context::AtEnd() const
{
    return state->atEnd;
}

const DataRecord& DataFragment::Context::Current() const
{
    return state->current;
}

// Clears the time first, so when no line parses, current holds a zero time rather than the
// previous record's time.
void DataFragment::Context::ReadNext()
{
    State& s = *state;
    s.current.time = TimeValue{0, 0};
    const std::size_t prefixLength = s.prefix.size();
    while (s.reader.ReadLine()) {
        // The section ends with its last record: later lines of the tag
        // belong to later sections.
        if (s.reader.LineOffset() >= s.fragment->endOffset)
            break;
        const char* begin = s.reader.LineBegin();
        const char* end = s.reader.LineEnd();
        // Skips lines shorter than the prefix and lines of other tags.
        if (static_cast<std::size_t>(end - begin) < prefixLength ||
            s.prefix.compare(0, prefixLength, begin, prefixLength) != 0)
            continue;
        // Lines whose fields fail to parse are skipped, not ended on.
        if (!s.fragment->ParseFields(begin, end, s.current, s.clock))
            continue;
        // The first record past endTime ends the cursor. Example: with endTime 200, a record at
        // 200 s is returned and one at 200.5 s marks the cursor exhausted.
        if (s.endTime >= s.current.Seconds())
            return;
        break;
    }
    s.atEnd = true;
}
