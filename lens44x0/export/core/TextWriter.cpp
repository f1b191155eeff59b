/*
 * Writes records as tab-separated lines: first the time columns chosen by mask, in TimeColumns
 * order, then each value. SetColumns builds the header names and reads mask, so mask must be set
 * first. The first WriteRecord writes the header line, sized to that record. Put sends raw bytes
 * to the stream buffer and marks the stream bad on a short write.
 */
#include "TextWriter.h"

#include <algorithm>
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
    // The shortest digits that read back as value, laid out as "%.*g" lays
    // out the same digits with a precision of at least 6.
    char shortest[32];
    // Without a precision, scientific form gives the shortest digits, such as "1.2345e+02" for
    // 123.45; the loop below keeps them without the point.
    const char* end = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific).ptr;
    const char* at = shortest;
    char* out = text;
    if (*at == '-')
        *out++ = *at++;
    char digits[20];
    int count = 0;
    for (; *at != 'e'; ++at) {
        if (*at != '.')
            digits[count++] = *at;
    }
    int exponent = 0;
    std::from_chars(at[1] == '+' ? at + 2 : at + 1, end, exponent);
    // A value goes to exponent form when its exponent is below -4 or at least max(6, digit count):
    // 1500000 becomes "1.5e+06", while 100000 stays "100000".
    const int precision = std::max(6, count);
    if (exponent < -4 || exponent >= precision) {
        *out++ = digits[0];
        if (count > 1) {
            *out++ = '.';
            out = std::copy(digits + 1, digits + count, out);
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        const unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
        // The exponent has at least two digits, as in e+07, and three from 100 on.
        out = Digits(out, magnitude, magnitude >= 100 ? 3 : 2);
    } else if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        // 0.001 has digit 1 and exponent -3, so it gets "0.", two zeros, then "1".
        out = std::fill_n(out, -exponent - 1, '0');
        out = std::copy(digits, digits + count, out);
    } else {
        // 123.45 has digits 12345 and exponent 2: whole is 3, giving "123" then ".45"; 1200 has
        // digits 12 and gets two filled zeros.
        const int whole = exponent + 1;
        out = std::copy(digits, digits + std::min(count, whole), out);
        out = std::fill_n(out, std::max(0, whole - count), '0');
        if (count > whole) {
            *out++ = '.';
            out = std::copy(digits + whole, digits + count, out);
        }
    }
    return static_cast<std::size_t>(out - text);
}

void TextWriter::WriteRecord(const DataRecord& record)
{
    if (!headerWritten)
        WriteHeader(record);
    char text[64];
    bool first = true;
    // field writes the scratch buffer up to end, with a tab before every field but the first.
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
        // The offset belongs to the TIMESTAMP field only; to_chars supplies the minus of a
        // negative offset, so only zero and positive offsets get a plus.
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
    // A name holding a space is written in double quotes; any other name is written bare.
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
