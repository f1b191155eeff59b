#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "DataFragment.h"
#include "LoadWarning.h"

// The sections of one data file while it loads, or the shared set of every
// loaded file's sections (kept in order of their first record time).
class DataSet {
public:
    // The loading state of a set built for one file.
    class ParseState {
    public:
        ParseState(DataSet* owner, const std::string& filename);

        void ParseLine(std::int64_t offset, const char* begin, const char* end);
        // The section where a record line read by readBy goes, null when
        // that is a section that reads it otherwise (see DataFragment::ReadsAlike).
        DataFragment* ReadTarget(int section, const DataFragment* readBy);
        bool ParseReadRecord(int section, std::int64_t offset, std::int64_t length,
                             const DataFragment* readBy, FieldsRead read, DataRecord& record);
        void AddWarning(LoadWarning warning);
        // Starts the next zip entry: sections read on into it continue as new
        // sections of that entry.
        void StartEntry(const SubFile& next);

        std::string filename;
        SubFile entry;
        DataSet* owner;
        std::string instrument;
        std::string serialNumber = "Unknown";
        std::string version = "Unknown";
        std::string timezone = "Unknown";
        DataFragment* currentData = nullptr;
        DataFragment* currentStat = nullptr;
        DataFragment* currentBio = nullptr;
        std::vector<std::string> diagBitNames;
        std::string errorText;
        // The warnings behind errorText, as long as it grows.
        std::vector<LoadWarning> warnings;
        // Why the file could not be read at all; empty when it could.
        std::string unreadable;

        enum Section { Data, Stat, Bio, SectionCount };

    private:
        bool MatchHeader(std::string_view prefix, const char* begin, const char* end,
                         std::vector<std::string>& fields) const;
        bool MatchKey(std::string_view prefix, const char* begin, const char* end,
                      std::string& value) const;
        void OpenSection(Section section, const std::string& tagText,
                         const std::vector<std::string>& headers);
        void ParseSectionRecord(Section section, std::int64_t offset, const char* begin,
                                const char* end);
        DataFragment*& Current(Section section);

        bool entryChanged[SectionCount] = {false, false, false};
    };

    explicit DataSet(const std::string& filename);
    DataSet();
    ~DataSet();
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;

    // Loading.
    // The zip entry that the following lines come from.
    void SetSubFile(const SubFile& entry);
    void ParseLine(std::int64_t offset, const char* begin, const char* end);

    // Loading on several threads: the sections of the record tags whose lines
    // another thread may read ahead with DataFragment::ReadFields (null where
    // none is ready), and the section index of a record line (-1 for others).
    static constexpr int RecordSections = ParseState::SectionCount;
    using ReadySections = std::array<const DataFragment*, RecordSections>;
    ReadySections GetReadySections() const;
    static int RecordSection(const char* begin, const char* end);
    // ParseLine of a record line of length bytes whose fields readBy read
    // ahead; false, with the line not loaded, when it goes to a section that
    // reads it otherwise (the line is then for ParseLine).
    bool ParseReadLine(int section, std::int64_t offset, std::int64_t length, const DataFragment* readBy,
                       FieldsRead read, DataRecord& record);
    // The lines of a run that readBy read ahead, the record of its last line
    // at hand: Taken when added as a whole, Lines when they are for
    // ParseReadLine one by one, Moved when they go to a section that reads
    // them otherwise.
    enum class RunFed { Taken, Lines, Moved };
    RunFed ParseReadRun(int section, const DataFragment* readBy, const RecordRun& run, DataRecord& last);
    // Drops what a load of this file's set has read so far, to read it again.
    void RestartLoad();
    // Reports a reading failure of the file (damaged file, over-long line) at
    // a byte offset of the current entry (-1 when not known).
    void AddReadError(const std::string& message, std::int64_t offset = -1);
    std::string GetErrorText() const;
    const std::vector<LoadWarning>& GetWarnings() const;
    // Tells that the file cannot be read at all, and why; a load then yields
    // nothing from it.
    void SetUnreadable(const std::string& why);
    // Why the load of this file's set yielded no record; empty when it
    // yielded one.
    std::string GetNoRecordsReason() const;

    // Point and range queries.
    void GetData(const std::string& key, const std::string& statistic, std::vector<double>& times,
                 std::vector<double>& values, double t0, double t1);
    void GetValueRange(const std::string& key, double& lo, double& hi) const;
    std::string GetTimezoneName(const std::string& key) const;

    // Lists and bookkeeping.
    void TakeLoaded(DataSet& loaded);
    void RemoveFile(const std::string& filename);
    std::uint32_t GetChecksumErrors() const;
    void GetInstrumentTimeRange(const std::string& instrument, double& begin, double& end) const;
    void GetVariableKeys(std::set<std::string>& keys) const;
    void GetVariableNames(const std::string& instrument, const std::string& tag,
                          std::vector<std::string>& names) const;
    void GetUnits(const std::string& instrument, const std::string& tag,
                  std::vector<std::string>& units) const;
    void GetDiagBitNames(const std::string& instrument, const std::string& tag,
                         std::vector<std::string>& names) const;
    std::string GetSoftwareVersion(const std::string& instrument) const;

    std::vector<std::shared_ptr<DataFragment>> fragments;
    std::unique_ptr<ParseState> state;

private:
    const DataFragment* FirstSection(const std::string& instrument, const std::string& tag) const;
};

// Default instrument name of a file: its base name up to the second "-".
std::string InstrumentFromFileName(const std::string& filename);
