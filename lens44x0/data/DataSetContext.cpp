/*
 * Gives a cursor over the records of one instrument and tag across a DataSet's sections, in
 * fragments order. It opens a DataFragment::Context on each matching section in turn and copies
 * each record into its own current record. An empty values vector marks the cursor as exhausted.
 * Next moves to the following section when the open one runs out.
 */
#include "DataSet.h"

struct DataSet::Context::State {
    DataSet* set = nullptr;
    std::string instrument;
    std::string tag;
    double startTime = 0.0;
    double endTime = 0.0;
    // Equals fragments.size() once the cursor is exhausted.
    std::size_t sectionPosition = 0;
    std::shared_ptr<DataFragment::Context> fragmentCursor;
    DataRecord current;
};

DataSet::Context::Context(DataSet* set, const std::string& instrument, const std::string& tag,
                           double t0, double t1)
    : state(std::make_unique<State>())
{
    state->set = set;
    state->instrument = instrument;
    state->tag = tag;
    state->startTime = t0;
    state->endTime = t1;
    // Without a matching section the cursor starts exhausted.
    OpenFrom(0);
}

DataSet::Context::~Context() = default;

// Opens the first matching section at or after position that has a record in
// range; exhausted when there is none.
void DataSet::Context::OpenFrom(std::size_t position)
{
    State& s = *state;
    const auto& fragments = s.set->fragments;
    for (; position < fragments.size(); ++position) {
        DataFragment* section = fragments[position].get();
        if (section->Instrument() != s.instrument || section->Tag() != s.tag)
            continue;
        s.sectionPosition = position;
        // Releases the previous section's cursor before opening the next.
        s.fragmentCursor.reset();
        s.fragmentCursor = std::make_shared<DataFragment::Context>(section, s.startTime, s.endTime);
        s.current = s.fragmentCursor->Current();
        // Sections whose first record has no values are passed over.
        if (!s.current.values.empty())
            return;
    }
    s.sectionPosition = fragments.size();
    s.fragmentCursor.reset();
    s.current = DataRecord();
}

// Does nothing once the cursor is exhausted.
void DataSet::Context::Next()
{
    State& s = *state;
    if (s.current.values.empty())
        return;
    s.fragmentCursor->Next();
    const DataRecord& next = s.fragmentCursor->Current();
    if (!next.values.empty()) {
        s.current = next;
        return;
    }
    OpenFrom(s.sectionPosition + 1);
}

const DataRecord& DataSet::Context::Current() const
{
    return state->current;
}

// Two exhausted cursors on the same set compare equal, even for different instruments or tags.
// Otherwise, the section cursors decide.
bool DataSet::Context::operator==(const Context& other) const
{
    const State& a = *state;
    const State& b = *other.state;
    if (a.set != b.set || a.sectionPosition != b.sectionPosition ||
        a.current.values.size() != b.current.values.size())
        return false;
    return a.current.values.empty() || *a.fragmentCursor == *b.fragmentCursor;
}
