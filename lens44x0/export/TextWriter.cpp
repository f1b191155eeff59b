/*
 * Writes records as tab-separated text lines: first the time columns chosen by the bits in mask,
 * in TimeColumns order, then one field per value. SetColumns reads mask, so mask must be set
 * before it is called. The header line is written by the first WriteRecord. Put sends raw bytes to
 * the stream buffer and marks the stream bad on a short write.
 */
#include "TextWriter.h"

#include <charconv>
#include <cmath>

namespace {

struct TimeColumn {
    std::uint32_t bit;
    const char* name;
};

const TimeColumn TimeColumns[] = {
    {TextWriter::Seconds, "SECONDS"}, {TextWriter::Nanoseconds, "NANOSECONDS"}, {TextWriter::Date, "DATE"},
    {TextWriter::Time, "TIME"},       {TextWriter::Timestamp, "TIMESTAMP"},
};

// Writes value zero-filled to width digits at text; returns the end.
char* Digits(char* text, unsigned value, int width)
{
    // Fills from the right and drops higher digits: Digits(t, 12345, 4) writes "2345" and
    // Digits(t, 7, 2) writes "07".
    for (int i = width - 1; i >= 0; --i) {
        text[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return text + width;
}

char* DateText(char* text, const DataRecord& record)
{
    text = Digits(text, record.year, 4);
    *text++ = '-';
    text = Digits(text, record.month, 2);
    *text++ = '-';
    return Digits(text, record.day, 2);
}

char* TimeText(char* text, const DataRecord& record)
{
    text = Digits(text, record.hour, 2);
    *text++ = ':';
    text = Digits(text, record.minute, 2);
    *text++ = ':';
    return Digits(text, record.second, 2);
}

}  // namespace

TextWriter::TextWriter(std::ostream& out) : out(out) {}

void TextWriter::SetColumns(const std::vector<std::string>& names)
{
    columns.clear();
    for (const TimeColumn& column : TimeColumns) {
        if (mask & column.bit)
            columns.push_back(column.name);
    }
    columns.insert(columns.end(), names.begin(), names.end());
}

std::size_t TextWriter::FormatValue(double value, char* text)
{
    if (!std::isfinite(value)) {
        const char* name = std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
        const std::size_t size = std::char_traits<char>::length(name);
        std::char_traits<char>::copy(text, name, size);
        return size;
    }
    constexpr std::size_t Room = 32;
    std::to_chars_result written{};
    // Tries precisions 6 to 17 and stops at the first whose text reads back as exactly value; 0.1
    // stops at 6 with "0.1". If none matches, the text of precision 17 is kept.
    for (int precision = 6; precision <= 17; ++precision) {
        written = std::to_chars(text, text + Room, value, std::chars_format::general, precision);
        double back = 0.0;
        std::from_chars(text, written.ptr, back);
        if (back == value)
            break;
    }
    return static_cast<std::size_t>(written.ptr - text);
}

void TextWriter::WriteRecord(const DataRecord& record)
{
    if (!headerWritten)
        WriteHeader(record);
    // One scratch buffer holds each field in turn; field writes it from the start up to end, with
    // a tab before every field but the first.
    char text[64];
    bool first = true;
    auto field = [&](char* end) {
        if (!first)
            Put("\t", 1);
        first = false;
        Put(text, static_cast<std::size_t>(end - text));
    };
    if (mask & Seconds)
        field(std::to_chars(text, text + sizeof text, record.time.seconds).ptr);
    if (mask & Nanoseconds)
        field(std::to_chars(text, text + sizeof text, record.time.nanoseconds).ptr);
    if (mask & Date)
        field(DateText(text, record));
    if (mask & Time)
        field(TimeText(text, record));
    if (mask & Timestamp) {
        char* end = DateText(text, record);
        *end++ = 'T';
        end = TimeText(end, record);
        // UtcOffset only extends the TIMESTAMP field; to_chars writes the minus of a negative
        // offset, so only zero and positive offsets get an explicit plus.
        if (mask & UtcOffset) {
            if (record.utcOffset >= 0)
                *end++ = '+';
            end = std::to_chars(end, text + sizeof text, record.utcOffset).ptr;
        }
        field(end);
    }
    for (const double value : record.values)
        field(text + FormatValue(value, text));
    Put("\n", 1);
}

void TextWriter::WriteHeader(const DataRecord& record)
{
    std::size_t count = record.values.size();
    for (const TimeColumn& column : TimeColumns)
        count += (mask & column.bit) ? 1 : 0;
    // The header width follows the first record: names beyond the time columns plus its value
    // count are dropped, and missing names become empty fields.
    columns.resize(count);
    WriteHeaderLine();
    headerWritten = true;
}

void TextWriter::WriteHeaderLine()
{
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            Put("\t", 1);
        WriteField(columns[i]);
    }
    Put("\n", 1);
}

void TextWriter::WriteField(const std::string& name)
{
    if (name.find(' ') == std::string::npos) {
        Put(name.data(), name.size());
        return;
    }
    Put("\"", 1);
    Put(name.data(), name.size());
    Put("\"", 1);
}

void TextWriter::Put(const char* text, std::size_t size)
{
    if (out.rdbuf()->sputn(text, static_cast<std::streamsize>(size)) != static_cast<std::streamsize>(size))
        out.setstate(std::ios::badbit);
}
