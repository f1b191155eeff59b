/*
 * Builds a TOB1 file from header texts set beforehand and from records passed in one at a time.
 * The Set calls fill the environment, name, units and processing lines, each starting with the
 * three leading columns. The first WriteRecord pads those lines to the record's column count,
 * writes the five header lines and fixes the time offset. Every record then goes out as
 * little-endian 32-bit words, so Set calls made after the first record no longer reach the file.
 */
#include "Tob1Writer.h"

#include <cstring>

namespace {

// Seconds from 1970-01-01 to 1990-01-01, where TOB1 times count from.
constexpr std::int32_t Tob1Epoch = 631152000;
// The SECONDS, NANOSECONDS and RECORD columns that come before the values in every header line and
// every record.
constexpr std::size_t LeadingColumns = 3;

// An environment text between double quotes: a double quote becomes an
// apostrophe and control characters are left out.
std::string QuotableText(const std::string& text)
{
    std::string result;
    for (const char c : text) {
        // Bytes are compared as unsigned, so bytes of 128 and above pass through; a, quote, b,
        // tab, c becomes a'bc.
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            continue;
        result += c == '"' ? '\'' : c;
    }
    return result;
}

}  // namespace

Tob1Writer::Tob1Writer(std::ostream& out) : out(out) {}

void Tob1Writer::SetEnvironment(const std::vector<std::string>& texts)
{
    environment = {"TOB1"};
    for (const std::string& text : texts)
        environment.push_back(QuotableText(text));
    // Always eight texts: TOB1 plus the first seven given, padded with empty texts when fewer are
    // given.
    environment.resize(8);
}

void Tob1Writer::SetNames(const std::vector<std::string>& list)
{
    names = {"SECONDS", "NANOSECONDS", "RECORD"};
    for (const std::string& name : list)
        names.push_back(MakeFieldName(name));
}

void Tob1Writer::SetUnits(const std::vector<std::string>& list)
{
    units = {"SECONDS", "NANOSECONDS", "RN"};
    for (const std::string& unit : list)
        units.push_back(MakeFieldName(unit));
}

void Tob1Writer::SetProcessing(const std::vector<std::string>& list)
{
    // Empty processing texts for the three leading columns; WriteHeader later fills any missing
    // value columns with Smp.
    processing.assign(LeadingColumns, std::string());
    for (const std::string& text : list)
        processing.push_back(MakeFieldName(text));
}

std::string Tob1Writer::MakeFieldName(const std::string& text)
{
    std::string result;
    for (const char c : text) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit && c != '_' && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            continue;
        // The added 'n' counts toward the limit: "2nd Temp" becomes "n2ndTemp".
        if (result.empty() && digit)
            result += 'n';
        result += c;
        // Stops once 16 characters are kept, so longer text is cut there.
        if (result.size() > 15)
            break;
    }
    return result;
}

void Tob1Writer::WriteRecord(const DataRecord& record)
{
    if (!headerWritten)
        WriteHeader(record);
    // timeOffset is set by WriteHeader on the first call and moves Unix seconds to the TOB1 epoch
    // plus that record's UTC offset: seconds 631152000 with utcOffset 3600 give 3600.
    WriteWord(static_cast<std::uint32_t>(static_cast<std::int64_t>(record.time.seconds) + timeOffset));
    WriteWord(static_cast<std::uint32_t>(record.time.nanoseconds));
    // RECORD counts from 0 for each writer.
    WriteWord(recordNumber++);
    for (const double value : record.values) {
        // Each value is narrowed to single precision, and its bit pattern is written unchanged.
        const float single = static_cast<float>(value);
        std::uint32_t word;
        std::memcpy(&word, &single, sizeof word);
        WriteWord(word);
    }
}

void Tob1Writer::WriteHeader(const DataRecord& record)
{
    const std::uint32_t count = static_cast<std::uint32_t>(record.values.size()) + LeadingColumns;
    names.resize(count);
    units.resize(count);
    // Resizing pads names and units with empty texts and processing with Smp, or cuts lists that
    // are longer than the record's columns.
    processing.resize(count, "Smp");
    WriteLine(environment);
    WriteLine(names);
    WriteLine(units);
    WriteLine(processing);
    WriteTypes(count);
    headerWritten = true;
    timeOffset = record.utcOffset - Tob1Epoch;
}

void Tob1Writer::WriteLine(const std::vector<std::string>& texts)
{
    std::string line;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            line += ',';
        line += '"';
        line += texts[i];
        line += '"';
    }
    line += "\r\n";
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

void Tob1Writer::WriteTypes(std::uint32_t count)
{
    std::vector<std::string> types(count, "IEEE4");
    // The leading columns are UINT4 and every value column is IEEE4, matching what WriteRecord
    // emits.
    for (std::size_t i = 0; i < LeadingColumns && i < types.size(); ++i)
        types[i] = "UINT4";
    WriteLine(types);
}

void Tob1Writer::WriteWord(std::uint32_t word)
{
    const char bytes[4] = {static_cast<char>(word & 0xFFu), static_cast<char>((word >> 8) & 0xFFu),
                           static_cast<char>((word >> 16) & 0xFFu), static_cast<char>((word >> 24) & 0xFFu)};
    // Writes straight to the stream buffer; a short write marks the stream bad so its state shows
    // the failure.
    if (out.rdbuf()->sputn(bytes, 4) != 4)
        out.setstate(std::ios::badbit);
}
