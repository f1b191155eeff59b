/*
 * Generates instrument data as tab-separated text in one of three column sets, written either to
 * one plain file or to a zip archive split into half-hour entries. Generate writes the header
 * lines, then for each sample a DATA line of time fields, a diagnostic number, smoothly varying
 * values and a checksum, with optional DATASTAT and DATABIO records on their own periods. The
 * Output subclasses hide whether text goes to a file or to a zip entry. For every line it fills a
 * Record with the entry, byte offset, values, names, checksum state and whether the line arrives
 * whole, and passes that Record to the listener. Options add gaps, backward time, bad checksums,
 * NaN and infinity values, an overlong line, a second header and a missing final newline.
 */
#include "DataGenerator.h"

#include <QString>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

#include "Timezone.h"

namespace {

// One generated column: values swing by amplitude around base and print with decimals digits after
// the point.
struct ValueColumn {
    const char* name;
    double base;
    double amplitude;
    int decimals;
};

const ValueColumn AnalyzerValues[] = {
    {"CO2 Absorptance", 0.0912, 0.002, 6},       {"H2O Absorptance", 0.0631, 0.003, 6},
    {"CO2(mmol/m^3)", 16.2, 0.4, 4},             {"CO2(mg/m^3)", 713.0, 17.0, 3},
    {"H2O(mmol/m^3)", 512.0, 40.0, 3},           {"H2O(g/m^3)", 9.22, 0.7, 4},
    {"Temperature(C)", 21.5, 4.0, 3},            {"Pressure(kPa)", 98.6, 0.3, 4},
    {"CO2(umol/mol)", 405.0, 9.0, 3},            {"H2O(mmol/mol)", 12.8, 1.0, 4},
    {"Dew Point(C)", 10.3, 1.5, 3},              {"CO2 Signal Strength", 97.0, 2.0, 2},
    {"H2O Sample", 3100.0, 50.0, 1},             {"H2O Reference", 3400.0, 40.0, 1},
    {"Cooler Voltage(V)", 1.62, 0.05, 4},        {"Chopper Cooler Voltage(V)", 1.31, 0.04, 4},
    {"U(m/s)", 1.2, 2.5, 3},                     {"V(m/s)", -0.4, 2.0, 3},
    {"W(m/s)", 0.02, 0.6, 3},                    {"Ts(C)", 21.9, 4.0, 3},
    {"SOS(m/s)", 344.1, 2.5, 3},                 {"AGC(%)", 56.25, 2.0, 2},
};

// An amplitude of 0 also zeroes the noise, which is scaled by amplitude, so LCTSETPT always prints
// 25.0.
const ValueColumn MethaneValues[] = {
    {"CH4D", 0.0812, 0.003, 6},      {"CH4", 1.95, 0.05, 5},     {"TEMP", 19.0, 5.0, 3},
    {"PRESSURE", 97.8, 0.4, 3},      {"RSSI", 54.0, 6.0, 2},     {"DROPRATE", 0.4, 0.3, 3},
    {"REFRSSI", 61.0, 2.0, 2},       {"LCTSETPT", 25.0, 0.0, 1}, {"LCTACTUAL", 25.0, 0.05, 3},
    {"CHASSISTEMP", 28.0, 3.0, 2},   {"SUPPLYVOLTAGE", 12.4, 0.2, 2},
    {"MOTORRPM", 8000.0, 40.0, 0},
};

const ValueColumn PcLogValues[] = {
    {"CO2D", 16.2, 0.4, 4},  {"H2OD", 512.0, 40.0, 3}, {"CO2MF", 405.0, 9.0, 3},
    {"H2OMF", 12.8, 1.0, 4}, {"Temp", 21.5, 4.0, 3},   {"Pres", 98.6, 0.3, 4},
};

const ValueColumn StatValues[] = {
    {"CO2 Mean(mmol/m^3)", 16.2, 0.4, 4},
    {"H2O Mean(mmol/m^3)", 512.0, 40.0, 3},
};

const ValueColumn BioValues[] = {
    {"TA(C)", 18.0, 6.0, 2},
    {"RH(%)", 63.0, 20.0, 1},
    {"PA(kPa)", 98.4, 0.4, 3},
};

// Copies a fixed table into a vector so the layouts can share one column type.
template <std::size_t N>
std::vector<ValueColumn> Columns(const ValueColumn (&table)[N])
{
    return std::vector<ValueColumn>(table, table + N);
}

// Deterministic noise in [-0.5, 0.5) from a column and a record number.
double Noise(std::uint64_t column, std::uint64_t index)
{
    std::uint64_t x = column * 0x9E3779B97F4A7C15ull ^ (index + 0x632BE59BD9B4E019ull);
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return static_cast<double>(x >> 11) / 9007199254740992.0 - 0.5;
}

std::string FormatNumber(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string TwoDigits(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

struct LocalTime {
    // Broken-down time plus the milliseconds that struct tm has no field for.
    struct tm fields {};
    int milliseconds = 0;
};

// Builds a tab-separated line that starts with its tag. Value also appends each shown value to the
// Record, and with withNames the column name too, which Generate turns on only for the first line
// of each tag in each section.
class LineBuilder {
public:
    LineBuilder(const std::string& tag, bool withNames = false) : text(tag), withNames(withNames) {}
    void Field(const std::string& field)
    {
        text += '\t';
        text += field;
    }
    void Value(const std::string& field, double value, const std::string& name, DataGenerator::Record& record)
    {
        Field(field);
        record.values.push_back(value);
        if (withNames)
            record.names.push_back(name);
    }
    // The low 8 bits of the byte sum of the line, leaving out its last dropTail bytes; for example
    // "AB" sums 65 + 66 = 131.
    unsigned Sum(std::size_t dropTail) const
    {
        unsigned sum = 0;
        for (std::size_t i = 0; i + dropTail < text.size(); ++i)
            sum += static_cast<unsigned char>(text[i]);
        return sum & 0xFFu;
    }
    std::string text;
    bool withNames;
};

}  // namespace

// Where generated text goes. offset counts the bytes written to the current entry, so a Record
// takes it as the position where its line begins, and archive tells Generate to split the output
// into entries.
class DataGenerator::Output {
public:
    virtual ~Output() = default;
    virtual bool StartEntry(const std::string& name) = 0;
    virtual bool Write(const std::string& text) = 0;
    virtual bool Finish() = 0;
    bool archive = false;
    std::int64_t offset = 0;
    std::string entry;
};

namespace {

// A plain file ignores entries, so offset keeps counting from the start of the file.
class FileOutput : public DataGenerator::Output {
public:
    explicit FileOutput(const std::string& path) : file(std::fopen(path.c_str(), "wb")) {}
    ~FileOutput() override
    {
        if (file)
            std::fclose(file);
    }
    bool Opened() const { return file != nullptr; }
    bool StartEntry(const std::string&) override { return true; }
    bool Write(const std::string& text) override
    {
        offset += static_cast<std::int64_t>(text.size());
        return std::fwrite(text.data(), 1, text.size(), file) == text.size();
    }
    bool Finish() override
    {
        // Closing flushes buffered text, so a write error can surface only here; file is nulled so
        // the destructor does not close it a second time.
        const bool ok = std::fclose(file) == 0;
        file = nullptr;
        return ok;
    }

private:
    std::FILE* file;
};

// A zip archive with one entry open at a time: each StartEntry closes the previous entry, opens
// the next and resets offset to 0.
class ArchiveOutput : public DataGenerator::Output {
public:
    explicit ArchiveOutput(const std::string& path) : zip(QString::fromStdString(path))
    {
        archive = true;
        opened = zip.open(QuaZip::mdCreate);
    }
    bool Opened() const { return opened; }
    bool StartEntry(const std::string& name) override
    {
        if (file && !CloseEntry())
            return false;
        file = std::make_unique<QuaZipFile>(&zip);
        entry = name;
        offset = 0;
        return file->open(QIODevice::WriteOnly, QuaZipNewInfo(QString::fromStdString(name)));
    }
    bool Write(const std::string& text) override
    {
        offset += static_cast<std::int64_t>(text.size());
        return file->write(text.data(), static_cast<qint64>(text.size())) ==
               static_cast<qint64>(text.size());
    }
    bool Finish() override
    {
        // Having opened no entry still counts as fine; the archive's own close error decides the
        // rest.
        const bool ok = !file || CloseEntry();
        zip.close();
        return ok && zip.getZipError() == 0;
    }

private:
    bool CloseEntry()
    {
        file->close();
        const bool ok = file->getZipError() == 0;
        file.reset();
        return ok;
    }

    QuaZip zip;
    std::unique_ptr<QuaZipFile> file;
    bool opened = false;
};

}  // namespace

DataGenerator::DataGenerator(Options options) : options(std::move(options)) {}

// The default diagnostic bit names, read from a default-built Options.
std::vector<std::string> DataGenerator::DiagBitNames()
{
    return Options().diagBitNames;
}

bool DataGenerator::WriteFile(const std::string& path, const Listener& listener) const
{
    // Opening with "wb" empties an existing file before anything is generated.
    FileOutput out(path);
    if (!out.Opened())
        return false;
    Generate(out, listener);
    return out.Finish();
}

bool DataGenerator::WriteArchive(const std::string& path, const Listener& listener) const
{
    ArchiveOutput out(path);
    if (!out.Opened())
        return false;
    Generate(out, listener);
    return out.Finish();
}

void DataGenerator::Generate(Output& out, const Listener& listener) const
{
    const Options& o = options;
    const std::string lineEnd = o.crlf ? "\r\n" : "\n";
    const std::vector<std::string>& diagNames = o.diagBitNames;
    std::unique_ptr<Timezone> zone;
    try {
        // An empty zone is looked up under the name "Unknown"; a zone that cannot be loaded leaves
        // zone null, and times then print in UTC.
        zone = std::make_unique<Timezone>(o.zone.empty() ? "Unknown" : o.zone);
    } catch (const Timezone::Error&) {
        zone.reset();
    }
    auto localTime = [&](std::int64_t seconds, std::int32_t nanoseconds) {
        LocalTime local;
        // PcLog always prints UTC, whatever the zone.
        if (zone && o.layout != Layout::PcLog) {
            zone->ToLocal(seconds, &local.fields, nullptr);
        } else {
            const time_t t = seconds;
            gmtime_r(&t, &local.fields);
        }
        // Milliseconds truncate, so 999999999 ns gives 999.
        local.milliseconds = nanoseconds / 1000000;
        return local;
    };
    auto dateText = [](const LocalTime& local) {
        return std::to_string(local.fields.tm_year + 1900) + "-" + TwoDigits(local.fields.tm_mon + 1) +
               "-" + TwoDigits(local.fields.tm_mday);
    };
    // Analyzer and PcLog pass ':' and Methane passes '.', giving "13:05:09:250" or "13:05:09.250".
    auto timeText = [](const LocalTime& local, char fractionMark) {
        char text[32];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%03d", local.fields.tm_hour,
                      local.fields.tm_min, local.fields.tm_sec, fractionMark, local.milliseconds);
        return std::string(text);
    };

    // Any layout other than Analyzer or Methane takes the PcLog columns.
    std::vector<ValueColumn> values = o.layout == Layout::Analyzer  ? Columns(AnalyzerValues)
                                      : o.layout == Layout::Methane ? Columns(MethaneValues)
                                                                    : Columns(PcLogValues);
    auto dataHeader = [&](int section) {
        LineBuilder line("DATAH");
        // Section n drops the last n value columns, so after the second header the 22 Analyzer
        // columns become 21, the 12 Methane columns 11 and the 6 PcLog columns 5.
        const std::size_t count = values.size() - static_cast<std::size_t>(section);
        if (o.layout == Layout::Analyzer) {
            for (const char* name : {"SECONDS", "NANOSECONDS", "SEQUENCE", "DIAG", "REMARK", "DATE", "TIME"})
                line.Field(name);
        } else if (o.layout == Layout::Methane) {
            for (const char* name : {"DATE", "TIME", "MSEC", "DIAG"})
                line.Field(name);
        } else {
            for (const char* name : {"Date", "Time"})
                line.Field(name);
        }
        for (std::size_t c = 0; c < count; ++c)
            line.Field(values[c].name);
        // Only PcLog puts its diagnostic column after the values; the other layouts carry DIAG
        // among the leading fields.
        if (o.layout == Layout::PcLog)
            line.Field("Diag");
        line.Field("CHK");
        return line.text;
    };
    auto headerLines = [&](std::int64_t firstSeconds) {
        std::vector<std::string> lines;
        // The PcLog header stamps the first record's time and has no timezone or DATADIAGH line.
        // The other layouts list the diag bit names and name the zone whenever one was given, even
        // if it failed to load.
        if (o.layout == Layout::PcLog) {
            const LocalTime first = localTime(firstSeconds, 0);
            lines = {"Model:\tKV-4410", "SN:\t" + o.serialNumber, "File Type:\t2",
                     "Instrument:\t" + o.instrument, "Software Version:\t" + o.version,
                     "Timestamp:\t" + dateText(first) + " " + timeText(first, ':'),
                     "Comments:\tgenerated"};
        } else {
            lines = {"Model:\tKV-4410", "SN:\t" + o.serialNumber, "Instrument:\t" + o.instrument,
                     "Software Version:\t" + o.version};
            if (!o.zone.empty())
                lines.push_back("Timezone:\t" + o.zone);
            std::string diag = "DATADIAGH";
            for (const std::string& name : diagNames)
                diag += "\t" + name;
            lines.push_back(diag);
        }
        // The first DATAH line always announces section 0's full set of columns.
        lines.push_back(dataHeader(0));
        if (o.statSection) {
            LineBuilder line("DATASTATH");
            for (const char* name : {"SECONDS", "NANOSECONDS", "DIAG"})
                line.Field(name);
            for (const ValueColumn& column : StatValues)
                line.Field(column.name);
            line.Field("CHK");
            lines.push_back(line.text);
        }
        if (o.bioSection) {
            LineBuilder line("DATABIOH");
            for (const char* name : {"SECONDS", "NANOSECONDS", "DIAG"})
                line.Field(name);
            for (const ValueColumn& column : BioValues)
                line.Field(column.name);
            lines.push_back(line.text);
        }
        return lines;
    };

    // Turns false for good once the overlong line is written, so every later record is flagged as
    // not delivered.
    bool delivered = true;
    int section = 0;
    std::set<std::string> named;  // tag + section of the records that carried the names
    // True only the first time a tag is seen in the current section, so names are recorded once
    // per tag per section, and again after the second header opens section 1.
    auto firstOf = [&](const std::string& tag) { return named.insert(tag + std::to_string(section)).second; };
    std::int64_t currentEntry = -1;
    // Counts every sample slot; samples inside a gap are skipped within this count, not removed
    // from it.
    const std::int64_t total = o.seconds * o.rateHz;
    auto writeRecord = [&](Record& record, LineBuilder& line, bool last) {
        record.entry = out.entry;
        // Entry and offset are taken before the write, so they point at the line's first byte.
        // With noFinalNewline the last line goes out without its line end and is flagged as not
        // delivered.
        record.offset = out.offset;
        record.delivered = delivered && !(last && o.noFinalNewline);
        out.Write(last && o.noFinalNewline ? line.text : line.text + lineEnd);
        if (listener)
            listener(record);
    };
    auto newRecord = [&](const char* tag, std::int64_t seconds, std::int32_t nanoseconds) {
        Record record;
        record.tag = tag;
        record.section = section;
        record.seconds = seconds;
        record.nanoseconds = nanoseconds;
        return record;
    };
    // Adds the diag number as a value, then, when named, one value per bit name: a set bit b gives
    // b + 1 and a clear one gives 0. For example, diag 5 with four names gives 1, 0, 3, 0.
    auto diagValue = [&](Record& record, LineBuilder& line, std::uint32_t diag, const char* name, bool named) {
        record.diag = diag;
        line.Value(std::to_string(diag), diag, name, record);
        if (!named)
            return;
        for (std::size_t b = 0; b < diagNames.size(); ++b) {
            if (line.withNames)
                record.names.push_back("DIAG:" + diagNames[b]);
            // The field holds 32 bits: names beyond them read 0.
            record.values.push_back(b < 32 && ((diag >> b) & 1u) ? b + 1.0 : 0.0);
        }
    };
    auto writeValues = [&](Record& record, LineBuilder& line, const std::vector<ValueColumn>& columns,
                           std::size_t count, std::int64_t index, std::uint64_t columnSeed) {
        for (std::size_t c = 0; c < count; ++c) {
            const ValueColumn& column = columns[c];
            // Each column gets its own sine period: 600 samples for the first, 97 more for each
            // next one, shifted by columnSeed for the extra records. Column 2 with seed 0 has a
            // period of 794.
            const double period = 600.0 + 97.0 * static_cast<double>(c + columnSeed);
            const double raw = column.base +
                               column.amplitude * std::sin(6.283185307179586 * static_cast<double>(index) / period) +
                               column.amplitude * 0.1 * Noise(c + columnSeed, static_cast<std::uint64_t>(index));
            std::string text = FormatNumber(raw, column.decimals);
            // At index 5 and every 97th sample after it, the first main column cycles through four
            // spellings of NaN and infinity (index 5 gives "nan", 102 gives "NaN"). strtod reads
            // each, so the record holds the matching double.
            if (o.nanInf && c == 0 && columnSeed == 0 && index % 97 == 5) {
                static const char* const special[] = {"nan", "NaN", "inf", "-INF"};
                text = special[(index / 97) % 4];
            }
            // nanColumn makes the last main column shown on each line nan; after the second header
            // that is one column further left.
            if (o.nanColumn && c == count - 1 && columnSeed == 0)
                text = "nan";
            line.Value(text, std::strtod(text.c_str(), nullptr), column.name, record);
        }
    };

    for (std::int64_t i = 0; i < total; ++i) {
        // elapsed is in whole seconds; at 10 Hz, sample 25 is 2 s in with nanoseconds 5 ×
        // 100000000 = 500000000.
        const std::int64_t elapsed = i / o.rateHz;
        // Samples whose second falls in [gapAt, gapAt + gapSeconds) are skipped entirely: no line
        // and no record.
        if (o.gapAt >= 0 && elapsed >= o.gapAt && elapsed < o.gapAt + o.gapSeconds)
            continue;
        std::int64_t seconds = o.start + elapsed;
        const std::int32_t nanoseconds = static_cast<std::int32_t>((i % o.rateHz) * (1000000000 / o.rateHz));
        // From backwardsAt on, time stamps step back by backwardsSeconds, while entries still
        // follow the unshifted time.
        if (o.backwardsAt >= 0 && elapsed >= o.backwardsAt)
            seconds -= o.backwardsSeconds;
        const bool last = i == total - 1;

        // A plain file is a single entry 0; an archive starts a new entry each time the unshifted
        // time crosses a multiple of 1800 s.
        const std::int64_t entryNumber = out.archive ? (o.start + elapsed) / 1800 : 0;
        if (entryNumber != currentEntry) {
            const bool firstEntry = currentEntry < 0;
            currentEntry = entryNumber;
            if (out.archive) {
                // The metadata entry comes only before the first data entry. Each data entry is
                // named after its first record's local date, hour and minute, with seconds written
                // as 00.
                if (firstEntry) {
                    out.StartEntry(o.instrument + ".metadata");
                    out.Write("[Site]\nsite_name=generated\n");
                }
                const LocalTime stamp = localTime(seconds, 0);
                out.StartEntry(dateText(stamp) + "T" + TwoDigits(stamp.fields.tm_hour) +
                               TwoDigits(stamp.fields.tm_min) + "00_" + o.instrument + ".data");
            }
            // Headers head the first entry, and every later entry only when entryHeaders is set.
            if (firstEntry || o.entryHeaders) {
                for (const std::string& header : headerLines(seconds))
                    out.Write(header + lineEnd);
            }
        }
        // Halfway through, the second header switches to section 1, so from there on DATA lines
        // carry one value column fewer.
        if (i == total / 2 && o.secondHeader) {
            section = 1;
            out.Write(dataHeader(1) + lineEnd);
        }
        if (i == total / 2 && o.overlongLine) {
            // A 10 MiB DATA line of digits; every record after it is flagged as not delivered.
            out.Write("DATA\t" + std::string(10 * 1024 * 1024, '7') + lineEnd);
            delivered = false;
        }

        const LocalTime local = localTime(seconds, nanoseconds);
        Record record = newRecord("DATA", seconds, nanoseconds);
        LineBuilder line("DATA", firstOf("DATA"));
        // diag steps through 0 to 63, changing every 7 samples: samples 0 to 6 have 0, 7 to 13
        // have 1, and sample 448 comes back to 0.
        const std::uint32_t diag = static_cast<std::uint32_t>((i / 7) % 64);
        const std::size_t count = values.size() - static_cast<std::size_t>(section);
        if (o.layout == Layout::Analyzer) {
            line.Field(std::to_string(seconds));
            line.Field(std::to_string(nanoseconds));
            line.Value(std::to_string(i), static_cast<double>(i), "SEQUENCE", record);
            diagValue(record, line, diag, "DIAG", true);
            // Every 50th sample from index 3 carries a remark; the others leave the field empty
            // but keep its tab.
            line.Field(i % 50 == 3 ? "zero CO2" : "");
            line.Field(dateText(local));
            line.Field(timeText(local, ':'));
        } else if (o.layout == Layout::Methane) {
            line.Field(dateText(local));
            line.Field(timeText(local, '.'));
            // Milliseconds since local midnight: 01:00:02.500 gives (60 + 0) × 60 + 2 = 3602 s, so
            // 3602500.
            const double msec = ((local.fields.tm_hour * 60.0 + local.fields.tm_min) * 60.0 + local.fields.tm_sec) * 1000.0 +
                                local.milliseconds;
            line.Value(FormatNumber(msec, 0), msec, "MSEC", record);
            diagValue(record, line, diag, "DIAG", true);
        } else {
            line.Field(dateText(local));
            line.Field(timeText(local, ':'));
        }
        writeValues(record, line, values, count, i, 0);
        if (o.layout == Layout::PcLog)
            diagValue(record, line, diag, "Diag", false);
        // The tab before the checksum is part of the summed text.
        line.text += '\t';
        // badChecksumEvery n spoils samples n - 1, 2n - 1 and so on; with n = 4, samples 3, 7 and
        // 11 get 1 added to their sum.
        const bool bad = o.badChecksumEvery > 0 && i % o.badChecksumEvery == o.badChecksumEvery - 1;
        // For Analyzer, samples 6, 19, 32 and every 13th after leave that final tab out of the
        // sum, yet their checksum is still marked good.
        unsigned sum = line.Sum(o.layout == Layout::Analyzer && i % 13 == 6 ? 1 : 0);
        if (bad)
            sum = (sum + 1) & 0xFFu;
        record.checksumGood = !bad;
        char chk[8];
        // PcLog pads the checksum to three characters, so 7 prints as "  7".
        std::snprintf(chk, sizeof chk, o.layout == Layout::PcLog ? "%3u" : "%u", sum);
        line.text += chk;
        writeRecord(record, line, last);

        // A statistics or biomet record every period seconds.
        const auto extraRecord = [&](const char* tag, int period, const auto& columns, int slot, int seed,
                                     bool diagBits, bool checksum) {
            // Extra records come only on samples that start a period, never on the last sample; at
            // 10 Hz, DATASTAT comes every 300 samples.
            if (last || i % (period * o.rateHz) != 0)
                return;
            Record extra = newRecord(tag, seconds, nanoseconds);
            // Extra records always belong to section 0, even after the second header.
            extra.section = 0;
            LineBuilder extraLine(tag, firstOf(tag));
            extraLine.Field(std::to_string(seconds));
            extraLine.Field(std::to_string(nanoseconds));
            diagValue(extra, extraLine, diag, "DIAG", diagBits);
            // slot is how many of the table's columns to write. The index is the count of periods,
            // so values advance once per record, and seed gives these columns their own periods
            // and noise.
            writeValues(extra, extraLine, columns, slot, i / (period * o.rateHz), seed);
            if (checksum) {
                extraLine.text += '\t';
                extraLine.text += std::to_string(extraLine.Sum(0));
            }
            writeRecord(extra, extraLine, false);
        };
        // DATASTAT comes every 30 s with diag bits and a checksum; DATABIO comes every 60 s with
        // neither.
        if (o.statSection)
            extraRecord("DATASTAT", 30, Columns(StatValues), 2, 40, true, true);
        if (o.bioSection)
            extraRecord("DATABIO", 60, Columns(BioValues), 3, 50, false, false);
    }
}
