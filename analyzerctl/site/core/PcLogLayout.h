#pragma once

#include "ModelKind.h"

#include <string>
#include <vector>

// What the instrument's header lines of a PC log file show, as the live
// tree holds it.
struct InstrumentHeader {
    std::string model;
    std::string serialNo;
    std::string name;
    std::string version;
    std::string date;
    std::string time;
};

// The lines of a PC log file, without their LF: header lines, the "DATAH"
// column line and "DATA" records that end in a byte-sum check field.
class PcLogLayout {
public:
    // Six lines from the instrument for the KV-4410 and KV-4420A kinds, three
    // with the PC's time text for the others; a "Comments:" line follows
    // when comments are given.
    static std::vector<std::string> HeaderLines(ModelKind modelKind, const InstrumentHeader& header,
                                                const std::string& pcTimeText, const std::string& comments);
    // The model kinds (the KV-4410 and KV-4420A, connected or not) whose header
    // comes from the instrument.
    static bool HasInstrumentHeader(ModelKind modelKind);
    // "DATAH", TAB and each label, then TAB and "CHK".
    static std::string ColumnLine(const std::vector<std::string>& labels);
    // "DATA", TAB, each value followed by TAB, then the check field.
    static std::string Record(const std::vector<std::string>& values);
};
