/*
 * Loads one tagged section of a data file into summaries instead of keeping its records: on the
 * first record line the column headers become column kinds and value slots, and each line's fields
 * are then read and its time fixed, either from SECONDS or from local DATE and TIME. Each record
 * then updates a time-to-offset index, the section's value ranges and four levels of statistics
 * blocks; a closed block leaves a mean, a maximum and a minimum record and is merged into the next
 * longer level. ReadFields is const, so lines can be read ahead and handed over in file order
 * through AddReadRecord or, a whole block at once, AddReadRun, since stamping and summaries depend
 * on that order. GetData serves wide time spans from the block lists and narrow ones by reading
 * records again through Context.
 */
#include "DataFragment.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <ctime>

#include "ColumnUnits.h"
#include "TextFunctions.h"
#include "VariableKey.h"

namespace {

// The whole seconds of t, rounded down, as an index key clamped to the key
// range; NaN gives the lowest key.
std::int64_t IndexKey(double t)
{
    // 9.2e18 stays just under INT64_MAX (about 9.22e18), so any t that passes both tests floors to
    // a value that fits.
    if (t >= 9.2e18)
        return INT64_MAX;
    if (!(t > -9.2e18))
        return INT64_MIN;
    return static_cast<std::int64_t>(std::floor(t));
}

// Whether a record at time still goes to the block that ends at end.
bool WithinBlock(std::int64_t end, TimeValue time)
{
    // A block runs from just after the previous end up to its own end inclusive: with end 120, a
    // record at 120.0 still belongs, while 120.5 or 121 opens the next block.
    return end > time.seconds || (end == time.seconds && time.nanoseconds <= 0);
}

// The points of a slot in a block list between t0 and t1.
void ExtractPoints(std::size_t slot, const std::vector<DataRecord>& list, std::vector<double>& times,
                   std::vector<double>& values, double t0, double t1)
{
    // The list holds one record per closed block in time order, so the scan skips those before t0
    // and stops at the first one after t1; both bounds are inclusive.
    auto record = list.begin();
    while (record != list.end() && record->Seconds() < t0)
        ++record;
    for (; record != list.end() && !(record->Seconds() > t1); ++record) {
        times.push_back(record->Seconds());
        values.push_back(record->values[slot]);
    }
}

}  // namespace

DataFragment::DataFragment() : timezone("Unknown") {}

DataFragment::DataFragment(const std::string& filename, const SubFile& entry,
                           const std::string& instrument, const std::string& serialNumber,
                           const std::string& version, const std::string& zoneName,
                           const std::string& tag, const std::vector<std::string>& columnHeaders)
    : filename(filename),
      entry(entry),
      tag(tag),
      instrument(instrument),
      serialNumber(serialNumber),
      version(version),
      timezone(zoneName),
      columns(columnHeaders)
{
}

// Summaries, index and columnsReady are not copied, so the first record line runs SetupColumns
// again from the copied headers and diag bit names; loadClock is copied so that local times keep
// running forward across entries.
DataFragment::DataFragment(const DataFragment& section, const SubFile& entry)
    : filename(section.filename),
      entry(entry),
      tag(section.tag),
      instrument(section.instrument),
      serialNumber(section.serialNumber),
      version(section.version),
      timezone(section.timezone),
      columns(section.columns),
      diagBitNames(section.diagBitNames),
      loadClock(section.loadClock)
{
}

void DataFragment::AddValueVariable(const std::string& name, const std::string& units)
{
    valueNames.push_back(name);
    valueUnits.push_back(units);
    ++valueCount;
}

void DataFragment::SetupColumns()
{
    InitDefaultUnits();
    for (const std::string& h : columns) {
        // Units in parentheses are stored under the whole header text, so that the LookUpUnits
        // below finds them: "TEMP(C)" gives "C", and with no closing parenthesis the rest of the
        // header is taken.
        const auto open = h.find('(');
        if (open != std::string::npos) {
            const auto close = h.find(')', open + 1);
            const auto length = close == std::string::npos ? std::string::npos : close - open - 1;
            SetColumnUnits(h, h.substr(open + 1, length));
        }
        // Only Value and Diag columns get slots, so slot numbers count value variables, and time,
        // checksum and skipped columns leave no gap.
        ColumnKind kind = ColumnKind::Value;
        if (h.empty() || CompareNoCase(h, "FILENAME") == 0 || CompareNoCase(h, "REMARK") == 0) {
            kind = ColumnKind::Skip;
        } else if (CompareNoCase(h, "SECONDS") == 0) {
            kind = ColumnKind::Seconds;
        } else if (CompareNoCase(h, "NANOSECONDS") == 0) {
            kind = ColumnKind::Nanoseconds;
        } else if (CompareNoCase(h, "DATE") == 0) {
            kind = ColumnKind::Date;
        } else if (CompareNoCase(h, "TIME") == 0) {
            kind = ColumnKind::Time;
        } else if (CompareNoCase(h, "DIAG") == 0) {
            kind = ColumnKind::Diag;
            // A DIAG column takes one slot for its whole value and then one BOOL slot per bit
            // name, so the bit names have to be in place before this set-up.
            AddValueVariable(h, LookUpUnits(h));
            for (const std::string& bit : diagBitNames)
                AddValueVariable("DIAG:" + bit, "BOOL");
        } else if (CompareNoCase(h, "CHK") == 0) {
            kind = ColumnKind::Checksum;
            // The seed grows by the tag's byte sum plus 9, modulo 256: from 0, tag "AB" gives 65 +
            // 66 + 9 = 140.
            unsigned sum = checksumInit;
            for (char c : tag)
                sum += static_cast<unsigned char>(c);
            checksumInit = static_cast<std::uint8_t>((sum + 9) & 0xFFu);
        } else {
            AddValueVariable(h, LookUpUnits(h));
        }
        columnKinds.push_back(kind);
    }
    for (StatAccumulator& level : stats)
        level.Resize(valueCount);
    // Extremes start inverted so that the first value replaces both; a slot that never gets a
    // value keeps its smallest above its largest, and GetValueRange then skips it.
    minimumValues.assign(valueCount, DBL_MAX);
    maximumValues.assign(valueCount, -DBL_MAX);
    loading = DataRecord(valueCount);
    columnsReady = true;
}

void DataFragment::ApplyDiagBitNames(const std::vector<std::string>& names)
{
    // Bit names given after the columns are ready are ignored, since the slots are already laid
    // out.
    if (!columnsReady)
        diagBitNames = names;
}

bool DataFragment::ParseFields(const char* begin, const char* end, DataRecord& record)
{
    return ParseFields(begin, end, record, loadClock);
}

bool DataFragment::ParseFields(const char* begin, const char* end, DataRecord& record, LocalClock& clock)
{
    const FieldsRead read = ReadFields(begin, end, record);
    // Checksum errors are counted, other bad lines are dropped without a count; neither kind
    // stamps a time or moves the clock.
    if (read == FieldsRead::ChecksumError)
        ++checksumErrors;
    if (read != FieldsRead::Good)
        return false;
    StampRecord(record, clock);
    return true;
}

FieldsRead DataFragment::ReadFields(const char* begin, const char* end, DataRecord& record) const
{
    record.flags = 0;
    record.time = TimeValue{0, 0};
    FieldCursor cursor;
    // The checksum covers the line from just after the tag's separator.
    cursor.checksumStart = begin + tag.size() + 1;
    // Every field's reading starts on the separator before it, the first on the tag's TAB.
    cursor.position = begin + tag.size();
    cursor.lineEnd = end;
    cursor.record = &record;
    cursor.diagBitCount = static_cast<std::uint32_t>(diagBitNames.size());
    cursor.checksumInit = checksumInit;
    cursor.ReadFields(columnKinds);
    if (cursor.checksumError)
        return FieldsRead::ChecksumError;
    return cursor.ok ? FieldsRead::Good : FieldsRead::Bad;
}

bool DataFragment::StampsAlone(const DataRecord& record) const
{
    const bool dateAndTime = (record.flags & (DataRecord::DateSet | DataRecord::TimeSet)) ==
                             (DataRecord::DateSet | DataRecord::TimeSet);
    // Local DATE and TIME decide the time only when both were read and SECONDS gave 0 or the zone
    // is unknown: with a known zone a non-zero SECONDS wins, with an unknown zone DATE and TIME
    // win.
    return !(dateAndTime && (record.time.seconds == 0 || timezone.unknownZone));
}

bool DataFragment::ReadsAlike(const DataFragment& other) const
{
    // These are what ReadFields and StampsAlone read, besides the line itself.
    return tag == other.tag && valueCount == other.valueCount && checksumInit == other.checksumInit &&
           diagBitNames.size() == other.diagBitNames.size() && columnKinds == other.columnKinds &&
           timezone.unknownZone == other.timezone.unknownZone;
}

void DataFragment::StampRecord(DataRecord& record, LocalClock& clock)
{
    if (!StampsAlone(record)) {
        Timezone::LocalDetails details;
        struct tm local {};
        local.tm_year = record.year - 1900;
        local.tm_mon = record.month - 1;
        local.tm_mday = record.day;
        local.tm_hour = record.hour;
        local.tm_min = record.minute;
        local.tm_sec = record.second;
        // The previous record's DST state picks which pass of a repeated local hour is meant.
        local.tm_isdst = clock.isDst;
        // fields keeps the local time as read, because the conversion may change local.
        const struct tm fields = local;
        record.time.seconds = timezone.ToUTC(local, &details);
        // With a one-hour shift, a record at 01:10 after one at 01:50 in the repeated hour comes
        // out 40 minutes earlier as summer time, so it is converted again as winter time, 20
        // minutes later; isDst is then 0 for the records that follow.
        if (details.shift != 0 && details.isDst && record.time.seconds < clock.lastSeconds) {
            // Earlier than the record before: the clock went back.
            local = fields;
            local.tm_isdst = 0;
            record.time.seconds = timezone.ToUTC(local, &details);
        }
        clock.isDst = details.isDst;
        clock.lastSeconds = record.time.seconds;
        localKnown = false;  // the zone's latest conversion is no longer the remembered one
        record.utcOffset = details.utcOffset;
    } else {
        // With a complete UTC time, only the date and time fields that were not read are filled in
        // from the zone.
        ToLocal(record.time.seconds);
        if (!(record.flags & DataRecord::DateSet)) {
            record.year = static_cast<std::uint16_t>(localTime.tm_year + 1900);
            record.month = static_cast<std::uint8_t>(localTime.tm_mon + 1);
            record.day = static_cast<std::uint8_t>(localTime.tm_mday);
            record.flags |= DataRecord::DateSet;
        }
        if (!(record.flags & DataRecord::TimeSet)) {
            record.hour = static_cast<std::uint8_t>(localTime.tm_hour);
            record.minute = static_cast<std::uint8_t>(localTime.tm_min);
            record.second = static_cast<std::uint8_t>(localTime.tm_sec);
            record.flags |= DataRecord::TimeSet;
        }
        record.utcOffset = localDetails.utcOffset;
    }
}

void DataFragment::ToLocal(std::int64_t seconds)
{
    // Records of one second are converted once; the result is reused until the second changes or
    // StampRecord clears localKnown.
    if (!localKnown || seconds != localSeconds) {
        timezone.ToLocal(seconds, &localTime, &localDetails);
        localSeconds = seconds;
        localKnown = true;
    }
}

void DataFragment::ParseRecord(std::int64_t offset, const char* begin, const char* end)
{
    // Set-up waits for the first record line, so diag bit names applied after the header still
    // count.
    if (!columnsReady)
        SetupColumns();
    if (ParseFields(begin, end, loading))
        AddRecord(offset, end - begin, loading);
}

void DataFragment::AddReadRecord(std::int64_t offset, std::int64_t length, FieldsRead read, DataRecord& record)
{
    if (read == FieldsRead::ChecksumError)
        ++checksumErrors;
    if (read != FieldsRead::Good)
        return;
    // Stamping stays here, in file order, because loadClock carries the DST state from one record
    // to the next; only the reading of fields can run ahead.
    StampRecord(record, loadClock);
    AddRecord(offset, length, record);
}

void DataFragment::AddRecord(std::int64_t offset, std::int64_t length, const DataRecord& r)
{
    // AddRecordTime first closes any blocks the record lies beyond, so the record goes into the
    // block it belongs to, not into the one just ended.
    AddRecordTime(offset, length, r.time);
    stats[0].Add(r, minimumValues.data(), maximumValues.data());
}

bool DataFragment::AddReadRun(const RecordRun& run, DataRecord& last)
{
    if (!RunStartsBlock(run))
        return false;
    AddRecordTime(run.first.offset, run.first.length, run.first.time);
    // The open block is empty now: summing the run's records into it gives the run's sums.
    StatAccumulator& open = stats[0];
    open = run.sums;
    StampRecord(last, loadClock);
    // The open block takes the stamp of the run's last record, converted through the clock here.
    static_cast<RecordStamp&>(open) = last;
    // The section's extremes widen with the run's lowest and highest value of each slot.
    KeepExtremes(run.lowest.data(), run.highest.data(), minimumValues.data(), maximumValues.data(), valueCount);
    // The later lines stay within the block the first one opened: only the
    // index can move, and only at a line later than all before it.
    for (const RecordRun::Line& line : run.rising)
        AddIndexEntry(line.offset, line.time.seconds);
    lastTime = run.last.time.InSeconds();
    endOffset = run.last.offset + run.last.length;
    // AddRecordTime above has already counted the first line.
    recordCount += static_cast<std::uint32_t>(run.count - 1);
    return true;
}

bool DataFragment::RunStartsBlock(const RecordRun& run) const
{
    // A run whose sums do not cover all of its lines cannot take the block's place.
    if (run.count == 0 || run.sums.count != run.count)
        return false;
    const std::int64_t length = LevelSeconds[0];
    const TimeValue head = run.first.time;
    // Before the first record, the block end is taken as AddRecordTime will first set it.
    std::int64_t end = recordCount == 0 ? MultipleAtOrBefore(head.seconds, length) : blockEnd[0];
    std::uint32_t open = stats[0].count;
    // When the head lies past the current end, AddRecordTime will close that block, so the run
    // starts an empty one: with end 180, a head at 185 gives a block ending at 240, and the run is
    // taken only if its latest time is at most 240.0.
    if (!WithinBlock(end, head)) {
        open = 0;
        end = MultipleAtOrBefore(head.seconds, length) + length;
    }
    return open == 0 && WithinBlock(end, run.latest);
}

void DataFragment::AddRecordTime(std::int64_t offset, std::int64_t length, TimeValue time)
{
    const std::int64_t s = time.seconds;
    const std::int32_t n = time.nanoseconds;
    if (recordCount == 0) {
        // The first record sets the index boundary and the block ends to multiples at or before
        // its second, so it gets an index entry, and CloseBlocks moves each end past it unless it
        // lies exactly on a boundary.
        nextIndexBoundary = MultipleAtOrBefore(s, IndexSpacing);
        for (int level = 0; level < LevelCount; ++level)
            blockEnd[level] = MultipleAtOrBefore(s, LevelSeconds[level]);
    }
    // The first record sets the first time and offset, also when they are 0
    // (a zip entry's first line).
    const double x = time.InSeconds();
    if (recordCount == 0) {
        firstTime = x;
        firstOffset = offset;
    }
    lastTime = x;
    endOffset = offset + length;

    AddIndexEntry(offset, s);
    CloseBlocks(s, n);
    ++recordCount;
}

void DataFragment::AddIndexEntry(std::int64_t offset, std::int64_t s)
{
    // One entry per record at most, keyed by the first boundary it reaches: with boundary 3600 and
    // records at 4000 and then 7300, the entries are 3600 and 5400, the latter holding the 7300
    // record's offset, and the next boundary becomes 9000.
    if (nextIndexBoundary <= s) {
        offsetIndex[nextIndexBoundary] = offset;
        nextIndexBoundary = MultipleAtOrBefore(s, IndexSpacing) + IndexSpacing;
    }
}

void DataFragment::CloseBlocks(std::int64_t s, std::int32_t n)
{
    // Block lengths divide one another and the ends are their multiples, so a record still inside
    // one level's block is inside every longer block, and the loop can stop there.
    for (int level = 0; level < LevelCount; ++level) {
        const std::int64_t b = blockEnd[level];
        if (WithinBlock(b, TimeValue{s, n}))
            return;
        StatAccumulator& open = stats[level];
        // Empty blocks leave no mean, maximum or minimum record.
        if (open.count > 0) {
            // The block is stamped with its end before its mean, maximum and minimum are taken.
            open.time = TimeValue{b, 0};
            means[level].push_back(open.GetMean());
            maxima[level].push_back(open.GetMaximum());
            minima[level].push_back(open.GetMinimum());
            // Merging comes before the next level is checked, so a record at 301 closes both the
            // minute and the five-minute block ending at 300, with the last minute included in
            // both.
            if (level + 1 < LevelCount)
                stats[level + 1].Merge(open);
            open.Reset();
        }
        const std::int64_t length = LevelSeconds[level];
        // The new end is the next multiple after the record's second: a record at 185.2 closing
        // the block that ends at 180 moves the minute end to 240.
        blockEnd[level] = MultipleAtOrBefore(s, length) + length;
    }
}

std::int64_t DataFragment::FindStartOffset(double t) const
{
    // A start time of 0 asks for the section from its first record.
    if (t == 0.0)
        return std::min(endOffset, firstOffset);
    const std::int64_t k = IndexKey(t);
    std::int64_t result = firstOffset;
    // The map is ordered by key, so the last entry at or before t's second is kept: with entries
    // 3600 and 5400, t = 7250 starts at the offset stored under 5400.
    for (const auto& entry : offsetIndex) {
        if (entry.first > k)
            break;
        result = entry.second;
    }
    return std::min(endOffset, result);
}

long DataFragment::FindSlot(const std::string& key) const
{
    const VariableKey parts = VariableKey::Parse(key);
    // A key of another instrument or tag gets no slot even when its name matches; of equal names,
    // the first slot is returned.
    if (parts.instrument != instrument || parts.tag != tag)
        return -1;
    for (std::size_t i = 0; i < valueNames.size(); ++i) {
        if (valueNames[i] == parts.name)
            return static_cast<long>(i);
    }
    return -1;
}

void DataFragment::GetData(const std::string& key, const std::string& statistic,
                           std::vector<double>& times, std::vector<double>& values, double t0,
                           double t1, Source& source)
{
    // The negations make a NaN bound return no points.
    if (!(t1 >= firstTime) || !(lastTime >= t0))
        return;
    const long slot = FindSlot(key);
    if (slot < 0)
        return;
    const double span = t1 - t0;
    int level = -1;
    // Wider spans use longer blocks: over 9,000,000 seconds (about 104 days) two-hour blocks, over
    // 1,500,000 (about 17 days) half-hour blocks, over 300,000 (about 3.5 days) five-minute blocks
    // and over 5000 minute blocks; a one-day span of 86,400 seconds gives minute means, about 1440
    // points.
    if (span > 9000000.0)
        level = 3;
    else if (span > 1500000.0)
        level = 2;
    else if (span > 300000.0)
        level = 1;
    else if (span > 5000.0)
        level = 0;
    // Spans of 5000 seconds or less read the records again from the file, whatever the statistic.
    if (level < 0) {
        ReadPoints(static_cast<std::size_t>(slot), times, values, t0, t1, source);
        return;
    }
    // At block levels, a statistic other than "", "max" or "min" gives no points.
    if (statistic.empty())
        ExtractPoints(static_cast<std::size_t>(slot), means[level], times, values, t0, t1);
    else if (statistic == "max")
        ExtractPoints(static_cast<std::size_t>(slot), maxima[level], times, values, t0, t1);
    else if (statistic == "min")
        ExtractPoints(static_cast<std::size_t>(slot), minima[level], times, values, t0, t1);
}

void DataFragment::ReadPoints(std::size_t slot, std::vector<double>& times,
                              std::vector<double>& values, double t0, double t1, Source& source)
{
    Context cursor(this, t0, t1, source);
    for (; !cursor.AtEnd(); cursor.Next()) {
        times.push_back(cursor.Current().Seconds());
        values.push_back(cursor.Current().values[slot]);
    }
}

void DataFragment::GetValueRange(const std::string& key, double& lo, double& hi) const
{
    const long slot = FindSlot(key);
    if (slot < 0)
        return;
    const double smallest = minimumValues[static_cast<std::size_t>(slot)];
    const double largest = maximumValues[static_cast<std::size_t>(slot)];
    if (smallest > largest)
        return;
    // lo and hi are only ever widened, so calls over several sections give the range of all of
    // them.
    if (smallest < lo)
        lo = smallest;
    if (largest > hi)
        hi = largest;
}

void DataFragment::GetVariableKeys(std::set<std::string>& keys) const
{
    // The set ignores keys it already holds, so sections of one instrument and tag add each
    // variable once.
    for (const std::string& name : valueNames)
        keys.insert(VariableKey::Build(instrument, tag, name));
}
