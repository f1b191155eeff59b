/*
 * Writes one tab-separated file with a row for each record at which any of five watched DIAG bits
 * changes. Run walks every record with RecordWalk and looks the bit positions up again whenever
 * the walk enters another section. Each record is handed to ExportProgress, which may stop the
 * walk; Close still follows. A row holds the UTC timestamp, the seconds since the first record,
 * the raw DIAG word and the five bits.
 */
#include "DiagnosticsExport.h"

#include <algorithm>
#include <cstdio>

#include "ExportFile.h"
#include "RecordWalk.h"

namespace {

const char* const Header = "TIMESTAMP\tSECONDS\tDIAG\tNOSIGNAL\tMOTOR\tPUMP\tTOPHEATER\tBOTTOMHEATER\n";

// Civil date of days since 1970-01-01 (proleptic Gregorian).
void CivilDate(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day)
{
    // Counts days in 400-year eras of 146097 days, with years starting in March, so shifted 0 is
    // March and January and February fall in the next year. For days = 0: era 4, dayOfEra 135080,
    // yearOfEra 369, dayOfYear 306, shifted 10, giving day 1, month 1, year 369 + 1600 + 1 = 1970.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shifted = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    month = shifted < 10 ? shifted + 3 : shifted - 9;
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

const std::array<const char*, 5> DiagnosticsExport::WatchedBits = {"NOSIGNAL", "MOTORSPINNING", "PUMPON",
                                                                   "TOPHEATERON", "BOTTOMHEATERON"};

DiagnosticsExport::DiagnosticsExport(const ExportSource& source, ExportProgress& progress)
    : source(source), progress(progress)
{
}

std::array<unsigned, 5> DiagnosticsExport::BitPositions(const std::vector<std::string>& names)
{
    std::array<unsigned, 5> positions;
    positions.fill(ReadBits);
    for (std::size_t w = 0; w < WatchedBits.size(); ++w) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == WatchedBits[w])
                positions[w] = static_cast<unsigned>(i);
        }
    }
    return positions;
}

std::string DiagnosticsExport::Timestamp(std::int64_t seconds, std::int32_t nanoseconds)
{
    // Times before 1970 count from the floored second.
    if (nanoseconds < 0) {
        --seconds;
        nanoseconds += 1000000000;
    }
    std::int64_t days = seconds / 86400;
    std::int64_t inDay = seconds % 86400;
    // Floors the day count: seconds = -1 gives days 0 and inDay -1, corrected to days -1 and
    // 86399, which prints as 1969-12-31 23:59:59.
    if (inDay < 0) {
        inDay += 86400;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilDate(days, year, month, day);
    char text[64];
    // The fraction is printed in tenths of a second: nanoseconds 500000000 prints ".5".
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u.%u", static_cast<long long>(year), month,
                  day, static_cast<unsigned>(inDay / 3600), static_cast<unsigned>(inDay / 60 % 60),
                  static_cast<unsigned>(inDay % 60), static_cast<unsigned>(nanoseconds / 100000000));
    return text;
}

void DiagnosticsExport::NoticeUnnamedBits(const std::string& fileName)
{
    const auto unnamed = std::count_if(source.sections.begin(), source.sections.end(),
                                       [](const auto& section) { return section->DiagBitNames().empty(); });
    if (unnamed == 0)
        return;
    const auto all = static_cast<std::ptrdiff_t>(source.sections.size());
    const std::string columns = "NOSIGNAL, MOTOR, PUMP, TOPHEATER and BOTTOMHEATER read 0";
    if (unnamed == all)
        notice = fileName + ": the data names no DIAG bits, so the watched bits cannot be told: " + columns + ".";
    else
        notice = fileName + ": " + std::to_string(unnamed) + " of the " + std::to_string(all) +
                 " sections of the data name no DIAG bits, so the watched bits cannot be told in their records: " +
                 columns + " there.";
}

void DiagnosticsExport::Run(const std::string& fileName)
{
    if (source.sections.empty())
        return;
    NoticeUnnamedBits(fileName);
    progress.Start(fileName);
    ExportFile file;
    if (!file.Open(fileName)) {
        progress.Fail(file.Error());
        return;
    }
    std::ostream& out = file.Stream();
    out << Header;
    out.flush();
    RecordWalk walk(source);
    // Elapsed times count from the first record of the walk, read before the loop moves it.
    const TimeValue start = walk.Current().time;
    // previous starts all zero, so a first record whose watched bits are all 0 writes no row.
    std::array<unsigned, 5> previous{};
    const DataFragment* section = nullptr;
    std::array<unsigned, 5> positions{};
    for (; !walk.AtEnd(); walk.Next()) {
        const DataRecord& record = walk.Current();
        // Positions depend on each section's own DIAG bit names, so they are rebuilt whenever the
        // section's address changes.
        if (section != &walk.Section()) {
            section = &walk.Section();
            positions = BitPositions(section->DiagBitNames());
        }
        const std::uint32_t diag = record.diag;
        std::array<unsigned, 5> bits{};
        for (std::size_t w = 0; w < bits.size(); ++w)
            bits[w] = positions[w] < ReadBits ? (diag >> positions[w]) & 1u : 0u;
        if (bits != previous) {
            TimeValue elapsed = record.time;
            elapsed -= start;
            out << Timestamp(record.time.seconds, record.time.nanoseconds) << '\t' << elapsed.ToString() << '\t'
                << record.diag;
            for (const unsigned bit : bits)
                out << '\t' << bit;
            out << '\n';
            out.flush();
        }
        previous = bits;
        // Count may stop the walk on cancel or a failed write; Close still runs to report the
        // file.
        if (!progress.Count(record, file))
            break;
    }
    progress.Close(file);
}
