#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DataRecord.h"
#include "FieldCursor.h"
#include "RecordRun.h"
#include "StatAccumulator.h"
#include "SubFile.h"
#include "Timezone.h"

class EntryReader;
class LineReader;

// One section of a data file: the records after one header line of a tag.
// Keeps only summaries of its records (index, ranges, statistics blocks);
// records are read again from the file through Context.
class DataFragment {
public:
    // Block levels: one minute, five minutes, half an hour, two hours.
    static constexpr int LevelCount = 4;
    static constexpr std::array<std::int64_t, LevelCount> LevelSeconds{60, 300, 1800, 2 * 3600};
    static constexpr std::int64_t IndexSpacing = 1800;
    // The end time that stands for "up to the last record".
    static constexpr double WholeRangeEnd = 2147483648.0;

    // The multiple of length at or before s, also for times before 1970.
    static constexpr std::int64_t MultipleAtOrBefore(std::int64_t s, std::int64_t length)
    {
        const std::int64_t q = s / length;
        return (q - (s % length < 0 ? 1 : 0)) * length;
    }

    // What reading local DATE and TIME keeps from one record to the next so
    // that time runs forward through a repeated autumn hour: its first pass
    // is summer time, the pass after the clock went back winter time.
    struct LocalClock {
        std::int32_t isDst = 1;
        std::int64_t lastSeconds = INT64_MIN;
    };

    class Context;

    // What cursors read their files with, one cursor after another: one
    // buffer, and the archive read last kept open for its next entry.
    class Source {
    public:
        Source();
        ~Source();
        Source(const Source&) = delete;
        Source& operator=(const Source&) = delete;

    private:
        friend class Context;
        // The reader on the section's file or archive entry from offset.
        LineReader& Open(const DataFragment& fragment, std::int64_t offset);

        std::unique_ptr<EntryReader> reader;
    };

    // Reads the section's records between two times again from its file or
    // archive entry, through source, which serves one cursor at a time.
    class Context {
    public:
        Context(DataFragment* fragment, double t0, double t1, Source& source);
        ~Context();
        Context(const Context&) = delete;
        Context& operator=(const Context&) = delete;

        void Next();
        // Whether every record in range was read; exhaustion is final.
        bool AtEnd() const;
        // The current record without a copy, while not at the end.
        const DataRecord& Current() const;

    private:
        struct State;
        void ReadNext();
        std::unique_ptr<State> state;
    };

    DataFragment();
    DataFragment(const std::string& filename, const SubFile& entry,
                 const std::string& instrument, const std::string& serialNumber,
                 const std::string& version, const std::string& zoneName, const std::string& tag,
                 const std::vector<std::string>& columnHeaders);
    // A section that goes on in another zip entry: the identity and columns
    // of section, with its own entry and empty summaries.
    DataFragment(const DataFragment& section, const SubFile& entry);
    DataFragment& operator=(const DataFragment&) = delete;

    // Column set-up and record parsing.
    void SetupColumns();
    void ApplyDiagBitNames(const std::vector<std::string>& names);
    bool ColumnsReady() const { return columnsReady; }
    // A record line read as loading reads it, its time through loadClock.
    bool ParseFields(const char* begin, const char* end, DataRecord& record);
    // The fields of a record line, without its time conversion and without
    // touching the section: safe on any thread once the columns are ready.
    FieldsRead ReadFields(const char* begin, const char* end, DataRecord& record) const;

    // Loading: one record line of the section, tag included.
    void ParseRecord(std::int64_t offset, const char* begin, const char* end);
    // Loading a record line whose fields ReadFields has read already.
    void AddReadRecord(std::int64_t offset, std::int64_t length, FieldsRead read, DataRecord& record);
    // Whether a record's UTC time is complete without the section's local
    // clock (its stamp then only adds the local fields).
    bool StampsAlone(const DataRecord& record) const;
    // Whether ReadFields and StampsAlone of other give what they give here
    // for every line, so that lines read ahead by one serve the other.
    bool ReadsAlike(const DataFragment& other) const;
    // Loading the lines of run, the record of its last line at hand, as
    // AddReadRecord loads them one by one; done only where the run fills a
    // statistics block of its own from the block's start, else false with
    // nothing done.
    bool AddReadRun(const RecordRun& run, DataRecord& last);

    // Points of the key's variable between t0 and t1 ("", "max" or "min");
    // records read again go through source.
    void GetData(const std::string& key, const std::string& statistic, std::vector<double>& times,
                 std::vector<double>& values, double t0, double t1, Source& source);
    void GetValueRange(const std::string& key, double& lo, double& hi) const;

    void GetVariableKeys(std::set<std::string>& keys) const;

    // What the section holds, for its readers.
    const std::string& Filename() const { return filename; }
    const SubFile& Entry() const { return entry; }
    const std::string& Tag() const { return tag; }
    const std::string& Instrument() const { return instrument; }
    const std::string& SerialNumber() const { return serialNumber; }
    const std::string& Version() const { return version; }
    const Timezone& Zone() const { return timezone; }
    std::uint32_t ValueCount() const { return valueCount; }
    const std::vector<std::string>& ValueNames() const { return valueNames; }
    const std::vector<std::string>& ValueUnits() const { return valueUnits; }
    const std::vector<std::string>& DiagBitNames() const { return diagBitNames; }
    std::uint32_t ChecksumErrors() const { return checksumErrors; }
    double FirstTime() const { return firstTime; }
    double LastTime() const { return lastTime; }
    std::uint32_t RecordCount() const { return recordCount; }

    // Local times go on from where the records of before left off.
    void ContinueClock(const DataFragment& before) { loadClock = before.loadClock; }

private:
    // Identity, set at construction.
    const std::string filename;
    // Its archive entry; the position tells entries of one name apart.
    const SubFile entry;
    const std::string tag;
    const std::string instrument;
    const std::string serialNumber;
    const std::string version;
    Timezone timezone;

    // Set with the headers; threads that read lines ahead read them for every
    // line, so they start a cache line of their own: the time zone's
    // conversions write its state just above.
    alignas(64) std::uint8_t checksumInit = 0;
    std::uint32_t valueCount = 0;
    std::vector<std::string> columns;
    std::vector<std::string> valueNames;
    std::vector<std::string> valueUnits;
    std::vector<std::string> diagBitNames;
    std::vector<ColumnKind> columnKinds;
    // Changed with the records, on cache lines of their own so that those
    // threads' reads above do not miss at every change.
    alignas(64) std::uint32_t checksumErrors = 0;
    std::int64_t firstOffset = 0;
    std::int64_t endOffset = 0;
    std::map<std::int64_t, std::int64_t> offsetIndex;
    double firstTime = 0.0;
    double lastTime = 0.0;
    std::uint32_t recordCount = 0;
    std::array<StatAccumulator, LevelCount> stats;
    std::array<std::vector<DataRecord>, LevelCount> means;
    std::array<std::vector<DataRecord>, LevelCount> maxima;
    std::array<std::vector<DataRecord>, LevelCount> minima;
    std::vector<double> minimumValues;
    std::vector<double> maximumValues;
    std::int64_t nextIndexBoundary = 0;
    std::array<std::int64_t, LevelCount> blockEnd{};
    LocalClock loadClock;

    // The offset from which a reader meets the records of a time.
    std::int64_t FindStartOffset(double t) const;
    bool RunStartsBlock(const RecordRun& run) const;
    // The time, index and block part of adding a record.
    void AddRecordTime(std::int64_t offset, std::int64_t length, TimeValue time);
    // An entry of the offset index when the record passes the next boundary.
    void AddIndexEntry(std::int64_t offset, std::int64_t s);

    bool ParseFields(const char* begin, const char* end, DataRecord& record, LocalClock& clock);
    // Points of a slot read again from the file.
    void ReadPoints(std::size_t slot, std::vector<double>& times, std::vector<double>& values,
                    double t0, double t1, Source& source);
    // The time conversion of a record whose fields were read.
    void StampRecord(DataRecord& record, LocalClock& clock);
    // The record's share of the summaries.
    void AddRecord(std::int64_t offset, std::int64_t length, const DataRecord& r);
    void AddValueVariable(const std::string& name, const std::string& units);
    void CloseBlocks(std::int64_t s, std::int32_t n);
    // Slot of the key's variable when the key names this section, else -1.
    long FindSlot(const std::string& key) const;
    // The zone's local time of UTC seconds into localTime and localDetails;
    // the latest second is remembered, since the records of one second share it.
    void ToLocal(std::int64_t seconds);

    bool columnsReady = false;
    // The record being loaded, kept between lines to spare an allocation per line.
    DataRecord loading;
    bool localKnown = false;
    std::int64_t localSeconds = 0;
    struct tm localTime {};
    Timezone::LocalDetails localDetails;
};
