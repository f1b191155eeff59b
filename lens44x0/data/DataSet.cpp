/*
 * Loads a data file line by line into sections and answers queries over the loaded sections.
 * ParseState routes each line. Record lines go to the current section of their kind, header lines
 * open a new section, and key lines set the instrument, serial, version and timezone for sections
 * opened after them. SetSubFile must precede the lines of each archive entry, so that records
 * carried on into an entry continue in a new section of that entry. When loading runs on several
 * threads, fields read ahead enter through ParseReadLine and ParseReadRun, and ReadTarget picks
 * their section. TakeLoaded keeps the shared set sorted by first record time, which the queries
 * below rely on.
 */
#include "DataSet.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "VariableKey.h"

namespace {

constexpr std::string_view DataPrefix = "DATA\t";
constexpr std::string_view DataHeaderPrefix = "DATAH\t";
constexpr std::string_view StatPrefix = "DATASTAT\t";
constexpr std::string_view StatHeaderPrefix = "DATASTATH\t";
constexpr std::string_view DiagHeaderPrefix = "DATADIAGH\t";
constexpr std::string_view BioPrefix = "DATABIO\t";
constexpr std::string_view BioHeaderPrefix = "DATABIOH\t";
constexpr std::string_view EventNamePrefix = "DATAEVENT\tNAME\t";
constexpr std::string_view InstrumentPrefix = "Instrument:\t";
constexpr std::string_view EventSerialPrefix = "DATAEVENT\tSN\t";
constexpr std::string_view SerialNumberPrefix = "Serial Number:\t";
constexpr std::string_view SnPrefix = "SN:\t";
constexpr std::string_view VersionPrefix = "Software Version:\t";
constexpr std::string_view TimezonePrefix = "Timezone:\t";

// Checks the length before memcmp, so a short line is never read past its end.
bool StartsWith(const char* begin, const char* end, std::string_view prefix)
{
    return static_cast<std::size_t>(end - begin) >= prefix.size() &&
           std::memcmp(begin, prefix.data(), prefix.size()) == 0;
}

// Once errorText grows past this many characters, AddWarning drops later warnings from both the
// text and the list.
const std::size_t ErrorTextLimit = 9999;

}  // namespace

// The instrument starts as the name taken from the file name, until an instrument line replaces
// it.
DataSet::ParseState::ParseState(DataSet* owner, const std::string& filename)
    : filename(filename), owner(owner), instrument(InstrumentFromFileName(filename))
{
}

// Returns a reference so that callers can replace the current section. Any value other than Data
// or Stat maps to Bio.
DataFragment*& DataSet::ParseState::Current(Section section)
{
    switch (section) {
    case Data:
        return currentData;
    case Stat:
        return currentStat;
    default:
        return currentBio;
    }
}

// Returns null when there is no current section, or when a new entry has started but no record of
// it has been parsed yet; those lines then go through ParseLine. A section opened after readBy
// takes the line only if it reads columns alike.
DataFragment* DataSet::ParseState::ReadTarget(int section, const DataFragment* readBy)
{
    DataFragment* current = Current(static_cast<Section>(section));
    if (!current || entryChanged[section])
        return nullptr;
    if (current == readBy)
        return current;
    // A section opened since by a header line of the same columns, as every
    // archive entry opens its own, takes the lines read ahead as well.
    if (!current->ColumnsReady())
        current->SetupColumns();
    return current->ReadsAlike(*readBy) ? current : nullptr;
}

// Returning false tells the caller to feed the line to ParseLine instead.
bool DataSet::ParseState::ParseReadRecord(int section, std::int64_t offset, std::int64_t length,
                                          const DataFragment* readBy, FieldsRead read, DataRecord& record)
{
    DataFragment* target = ReadTarget(section, readBy);
    if (!target)
        return false;
    target->AddReadRecord(offset, length, read, record);
    return true;
}

// Record prefixes are tested before header prefixes. "DATAH\t" does not match "DATA\t", because
// its fifth character is H, not a tab.
void DataSet::ParseState::ParseLine(std::int64_t offset, const char* begin, const char* end)
{
    if (StartsWith(begin, end, DataPrefix)) {
        ParseSectionRecord(Data, offset, begin, end);
        return;
    }
    if (StartsWith(begin, end, StatPrefix)) {
        ParseSectionRecord(Stat, offset, begin, end);
        return;
    }
    if (StartsWith(begin, end, BioPrefix)) {
        ParseSectionRecord(Bio, offset, begin, end);
        return;
    }
    std::vector<std::string> fields;
    if (MatchHeader(DataHeaderPrefix, begin, end, fields)) {
        OpenSection(Data, "DATA", fields);
        return;
    }
    if (MatchHeader(StatHeaderPrefix, begin, end, fields)) {
        OpenSection(Stat, "DATASTAT", fields);
        return;
    }
    if (MatchHeader(BioHeaderPrefix, begin, end, fields)) {
        OpenSection(Bio, "DATABIO", fields);
        return;
    }
    // The diag bit names apply to the open Data and Stat sections, and are kept for sections
    // opened later; Bio sections never get them.
    if (MatchHeader(DiagHeaderPrefix, begin, end, fields)) {
        diagBitNames = fields;
        if (currentData)
            currentData->ApplyDiagBitNames(diagBitNames);
        if (currentStat)
            currentStat->ApplyDiagBitNames(diagBitNames);
        return;
    }
    std::string value;
    // OpenSection copies these values, so they affect only sections opened after the key line. A
    // key with no value leaves the earlier value in place.
    if (MatchKey(EventNamePrefix, begin, end, value) || MatchKey(InstrumentPrefix, begin, end, value))
        instrument = value;
    else if (MatchKey(EventSerialPrefix, begin, end, value) ||
             MatchKey(SerialNumberPrefix, begin, end, value) || MatchKey(SnPrefix, begin, end, value))
        serialNumber = value;
    else if (MatchKey(VersionPrefix, begin, end, value))
        version = value;
    else if (MatchKey(TimezonePrefix, begin, end, value))
        timezone = value;
}

// Splits the rest of the line at tabs. Example: "DATAH\tA\t\tB" gives A, an empty field, and B; a
// trailing tab adds no empty field. A prefix with nothing after it yields no fields and returns
// false.
bool DataSet::ParseState::MatchHeader(std::string_view prefix, const char* begin,
                                      const char* end, std::vector<std::string>& fields) const
{
    if (!StartsWith(begin, end, prefix))
        return false;
    const char* p = begin + prefix.size();
    while (p < end) {
        const char* tab = static_cast<const char*>(std::memchr(p, '\t', static_cast<std::size_t>(end - p)));
        const char* fieldEnd = tab ? tab : end;
        fields.emplace_back(p, fieldEnd);
        p = tab ? tab + 1 : end;
    }
    return !fields.empty();
}

bool DataSet::ParseState::MatchKey(std::string_view prefix, const char* begin, const char* end,
                                   std::string& value) const
{
    if (!StartsWith(begin, end, prefix) || static_cast<std::size_t>(end - begin) == prefix.size())
        return false;
    value.assign(begin + prefix.size(), end);
    return true;
}

// The limit is checked before appending, so errorText can pass the limit by one warning's text.
// Each warning is stamped with the current entry's name.
void DataSet::ParseState::AddWarning(LoadWarning warning)
{
    if (errorText.size() > ErrorTextLimit)
        return;
    errorText += "ERROR: " + warning.text;
    warning.entry = entry.name;
    warnings.push_back(std::move(warning));
}

// Flags every section kind, so the next record of each kind checks whether its section belongs to
// this entry.
void DataSet::ParseState::StartEntry(const SubFile& next)
{
    entry = next;
    std::fill(std::begin(entryChanged), std::end(entryChanged), true);
}

// The new section takes the current metadata and continues the clock of the previous section of
// its kind. The set owns it through a shared pointer, and Current keeps only a raw pointer.
void DataSet::ParseState::OpenSection(Section section, const std::string& tagText,
                                      const std::vector<std::string>& headers)
{
    auto fragment =
        std::make_shared<DataFragment>(filename, entry, instrument, serialNumber, version, timezone, tagText, headers);
    if (const DataFragment* before = Current(section))
        fragment->ContinueClock(*before);
    if (section != Bio && !diagBitNames.empty())
        fragment->ApplyDiagBitNames(diagBitNames);
    owner->fragments.push_back(fragment);
    Current(section) = fragment.get();
    entryChanged[section] = false;
}

void DataSet::ParseState::ParseSectionRecord(Section section, std::int64_t offset,
                                             const char* begin, const char* end)
{
    DataFragment*& current = Current(section);
    // Records seen before any header of their kind are dropped.
    if (!current)
        return;
    if (entryChanged[section]) {
        // Offsets restart in every entry: records of an entry without its own
        // header line go to a section of that entry.
        entryChanged[section] = false;
        // A continuation is made only when the entry's name or index differs. Otherwise the open
        // section simply goes on.
        if (current->Entry().name != entry.name || current->Entry().index != entry.index) {
            auto continuation = std::make_shared<DataFragment>(*current, entry);
            owner->fragments.push_back(continuation);
            current = continuation.get();
        }
    }
    current->ParseRecord(offset, begin, end);
}

DataSet::DataSet(const std::string& filename)
    : state(std::make_unique<ParseState>(this, filename))
{
}

DataSet::DataSet() = default;
DataSet::~DataSet() = default;

void DataSet::SetSubFile(const SubFile& entry)
{
    state->StartEntry(entry);
}

// Turns an exception from one line into a BadLine warning, so loading goes on with the next line.
void DataSet::ParseLine(std::int64_t offset, const char* begin, const char* end)
{
    try {
        state->ParseLine(offset, begin, end);
    } catch (const std::exception& error) {
        state->AddWarning({LoadWarning::Kind::BadLine, std::string(), offset, error.what()});
    }
}

// The new state is needed because the old one's current pointers refer to the fragments just
// cleared. Metadata, warnings and the unreadable reason are reset too; only the filename is kept.
void DataSet::RestartLoad()
{
    const std::string filename = state->filename;
    fragments.clear();
    state = std::make_unique<ParseState>(this, filename);
}

DataSet::ReadySections DataSet::GetReadySections() const
{
    ReadySections ready{};
    // The array order matches Section: Data, Stat, Bio.
    const DataFragment* current[] = {state->currentData, state->currentStat, state->currentBio};
    for (int section = 0; section < RecordSections; ++section) {
        if (current[section] && current[section]->ColumnsReady())
            ready[static_cast<std::size_t>(section)] = current[section];
    }
    return ready;
}

int DataSet::RecordSection(const char* begin, const char* end)
{
    if (StartsWith(begin, end, DataPrefix))
        return ParseState::Data;
    if (StartsWith(begin, end, StatPrefix))
        return ParseState::Stat;
    if (StartsWith(begin, end, BioPrefix))
        return ParseState::Bio;
    return -1;
}

// After an exception, returns true, so the line counts as handled and is not fed to ParseLine
// again.
bool DataSet::ParseReadLine(int section, std::int64_t offset, std::int64_t length, const DataFragment* readBy,
                            FieldsRead read, DataRecord& record)
{
    try {
        return state->ParseReadRecord(section, offset, length, readBy, read, record);
    } catch (const std::exception& error) {
        state->AddWarning({LoadWarning::Kind::BadLine, std::string(), offset, error.what()});
    }
    return true;
}

// Moved when no section takes the run. After an exception, returns Taken, with the warning at the
// run's first offset.
DataSet::RunFed DataSet::ParseReadRun(int section, const DataFragment* readBy, const RecordRun& run,
                                      DataRecord& last)
{
    try {
        DataFragment* target = state->ReadTarget(section, readBy);
        if (!target)
            return RunFed::Moved;
        return target->AddReadRun(run, last) ? RunFed::Taken : RunFed::Lines;
    } catch (const std::exception& error) {
        state->AddWarning({LoadWarning::Kind::BadLine, std::string(), run.first.offset, error.what()});
    }
    return RunFed::Taken;
}

void DataSet::AddReadError(const std::string& message, std::int64_t offset)
{
    state->AddWarning({LoadWarning::Kind::ReadFailed, std::string(), offset, message});
}

const std::vector<LoadWarning>& DataSet::GetWarnings() const
{
    return state->warnings;
}

std::string DataSet::GetErrorText() const
{
    return state->errorText;
}

void DataSet::SetUnreadable(const std::string& why)
{
    state->unreadable = why;
}

std::string DataSet::GetNoRecordsReason() const
{
    // Any section with a record means there is no reason to report. Otherwise, the unreadable
    // reason comes first, then whether a header or only records were missing.
    if (std::any_of(fragments.begin(), fragments.end(),
                    [](const std::shared_ptr<DataFragment>& fragment) { return fragment->RecordCount() > 0; }))
        return std::string();
    if (!state->unreadable.empty())
        return state->unreadable;
    return fragments.empty() ? "no data header found" : "no data records found";
}

void DataSet::GetData(const std::string& key, const std::string& statistic,
                      std::vector<double>& times, std::vector<double>& values, double t0, double t1)
{
    if (fragments.empty())
        return;
    // A t0 of 0 or a t1 of WholeRangeEnd marks an open end. It is filled from the sections of the
    // key's instrument and tag: t0 from the first matching section and t1 from the last. When
    // nothing matches, it is filled from the first and last sections of the whole set.
    if (t0 == 0.0 || t1 == DataFragment::WholeRangeEnd) {
        const VariableKey parts = VariableKey::Parse(key);
        const DataFragment* latest = nullptr;
        for (const auto& fragment : fragments) {
            if (fragment->Instrument() != parts.instrument || fragment->Tag() != parts.tag)
                continue;
            if (t0 == 0.0)
                t0 = fragment->FirstTime();
            latest = fragment.get();
        }
        if (t0 == 0.0)
            t0 = fragments.front()->FirstTime();
        if (t1 == DataFragment::WholeRangeEnd)
            t1 = latest ? latest->LastTime() : fragments.back()->LastTime();
    }
    // One Source serves every section, so its reader is created at most once per query.
    DataFragment::Source source;
    for (const auto& fragment : fragments)
        fragment->GetData(key, statistic, times, values, t0, t1, source);
}

// Each section only widens lo and hi, so the caller must seed them.
void DataSet::GetValueRange(const std::string& key, double& lo, double& hi) const
{
    for (const auto& fragment : fragments)
        fragment->GetValueRange(key, lo, hi);
}

std::string DataSet::GetTimezoneName(const std::string& key) const
{
    // The instrument is the key up to its first ':', or the whole key when it has none. The zone
    // comes from the first section of that instrument.
    const std::string instrument = key.substr(0, key.find(':'));
    for (const auto& fragment : fragments) {
        if (fragment->Instrument() == instrument)
            return fragment->Zone().GetZone();
    }
    return "Unknown";
}

void DataSet::TakeLoaded(DataSet& loaded)
{
    for (const auto& fragment : loaded.fragments) {
        // Sections without records are not taken. Taken sections are shared with the loaded set,
        // not copied.
        if (fragment->RecordCount() != 0)
            fragments.push_back(fragment);
    }
    // The stable sort keeps sections with equal first times in the order they were loaded.
    std::stable_sort(fragments.begin(), fragments.end(),
                     [](const std::shared_ptr<DataFragment>& a, const std::shared_ptr<DataFragment>& b) {
                         return a->FirstTime() < b->FirstTime();
                     });
}

void DataSet::RemoveFile(const std::string& filename)
{
    fragments.erase(std::remove_if(fragments.begin(), fragments.end(),
                                   [&](const std::shared_ptr<DataFragment>& fragment) {
                                       return fragment->Filename() == filename;
                                   }),
                    fragments.end());
}

std::uint32_t DataSet::GetChecksumErrors() const
{
    std::uint32_t errors = 0;
    for (const auto& fragment : fragments)
        errors += fragment->ChecksumErrors();
    return errors;
}

void DataSet::GetInstrumentTimeRange(const std::string& instrument, double& begin,
                                     double& end) const
{
    // Only widens begin and end, so the caller must seed them.
    for (const auto& fragment : fragments) {
        if (fragment->Instrument() != instrument)
            continue;
        if (fragment->FirstTime() < begin)
            begin = fragment->FirstTime();
        if (fragment->LastTime() > end)
            end = fragment->LastTime();
    }
}

void DataSet::GetVariableKeys(std::set<std::string>& keys) const
{
    for (const auto& fragment : fragments)
        fragment->GetVariableKeys(keys);
}

// Returns the first match in fragments order, which after TakeLoaded is the earliest.
const DataFragment* DataSet::FirstSection(const std::string& instrument,
                                          const std::string& tag) const
{
    for (const auto& fragment : fragments) {
        if (fragment->Instrument() == instrument && fragment->Tag() == tag)
            return fragment.get();
    }
    return nullptr;
}

void DataSet::GetVariableNames(const std::string& instrument, const std::string& tag,
                               std::vector<std::string>& names) const
{
    if (const DataFragment* section = FirstSection(instrument, tag))
        names = section->ValueNames();
}

void DataSet::GetUnits(const std::string& instrument, const std::string& tag,
                       std::vector<std::string>& units) const
{
    if (const DataFragment* section = FirstSection(instrument, tag))
        units = section->ValueUnits();
}

void DataSet::GetDiagBitNames(const std::string& instrument, const std::string& tag,
                              std::vector<std::string>& names) const
{
    if (const DataFragment* section = FirstSection(instrument, tag))
        names = section->DiagBitNames();
}

std::string DataSet::GetSoftwareVersion(const std::string& instrument) const
{
    for (const auto& fragment : fragments) {
        if (fragment->Instrument() == instrument)
            return fragment->Version();
    }
    return "Unknown";
}

// Example: "dir/AB-123-xyz.dat" gives "AB-123". A backslash is looked for only when the name has
// no '/'. Fewer than two '-' after the base gives "Unknown".
std::string InstrumentFromFileName(const std::string& filename)
{
    std::string::size_type base = 0;
    const auto slash = filename.rfind('/');
    if (slash != std::string::npos) {
        base = slash + 1;
    } else {
        const auto backslash = filename.rfind('\\');
        if (backslash != std::string::npos)
            base = backslash + 1;
    }
    const auto first = filename.find('-', base);
    if (first == std::string::npos)
        return "Unknown";
    const auto second = filename.find('-', first + 1);
    if (second == std::string::npos)
        return "Unknown";
    return filename.substr(base, second - base);
}
