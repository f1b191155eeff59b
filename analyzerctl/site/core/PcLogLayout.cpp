/*
 * Builds the text lines of a PC log file: a header chosen by model kind, a column line of item
 * labels closed by "CHK", and data records that each end in a three-character byte-sum check.
 * Record sums every byte of the line built so far, including the leading "DATA" and the trailing
 * TAB, so the check covers everything before it.
 */
#include "PcLogLayout.h"

#include <cstdio>

namespace {

// The sum of the bytes as unsigned numbers, modulo 256.
unsigned ByteSum(const std::string& text)
{
    // Unsigned overflow wraps modulo a power of two that 256 divides, so even a very long text
    // still gives the right remainder.
    unsigned sum = 0;
    for (const char byte : text)
        sum += static_cast<unsigned char>(byte);
    return sum % 256;
}

// The sum right-aligned in three characters: "  7", " 42", "213".
std::string CheckField(unsigned sum)
{
    char text[8];
    // The modulo keeps the value at three digits at most, so "%3u" always gives exactly three
    // characters, which the eight-byte buffer holds.
    std::snprintf(text, sizeof text, "%3u", sum % 256);
    return text;
}

} // namespace

bool PcLogLayout::HasInstrumentHeader(ModelKind modelKind)
{
    return modelKind == Model4410 || modelKind == Model4420A || modelKind == Model4410Disconnected
           || modelKind == Model4420ADisconnected;
}

std::vector<std::string> PcLogLayout::HeaderLines(ModelKind modelKind, const InstrumentHeader& header,
                                                  const std::string& pcTimeText, const std::string& comments)
{
    std::vector<std::string> lines;
    if (HasInstrumentHeader(modelKind)) {
        lines = {"Model:\t" + header.model,
                 "SN:\t" + header.serialNo,
                 "File Type:\t2",
                 "Instrument:\t" + header.name,
                 "Software Version:\t" + header.version,
                 "Timestamp:\t" + header.date + " " + header.time};
    } else {
        lines = {"Model:\t KV-4420", "SN:\t" + header.serialNo, "Timestamp:\t" + pcTimeText};
    }
    if (!comments.empty())
        lines.push_back("Comments:\t" + comments);
    return lines;
}

std::string PcLogLayout::ColumnLine(const std::vector<std::string>& labels)
{
    std::string line = "DATAH";
    for (const std::string& label : labels)
        line += "\t" + label;
    return line + "\tCHK";
}

std::string PcLogLayout::Record(const std::vector<std::string>& values)
{
    std::string line = "DATA\t";
    for (const std::string& value : values) {
        line += value;
        line += '\t';
    }
    // Example: values {"5"} give "DATA\t5\t", whose bytes sum to 68+65+84+65+9+53+9 = 353; 353 %
    // 256 = 97, so the line ends " 97".
    return line + CheckField(ByteSum(line));
}
