#pragma once

#include <cstdint>
#include <vector>

#include "DataRecord.h"

// How the field of a column reads.
enum class ColumnKind : std::uint8_t { Skip, Seconds, Nanoseconds, Date, Time, Diag, Checksum, Value };

// The state of one record line while its fields are read. Each field's
// reading starts on the TAB before its field (or on the field itself for the
// first column) and leaves the cursor on the byte after its field.
struct FieldCursor {
    const char* checksumStart = nullptr;
    const char* lineEnd = nullptr;
    const char* position = nullptr;
    DataRecord* record = nullptr;
    std::uint32_t valueIndex = 0;
    std::uint32_t diagBitCount = 0;
    std::uint8_t checksumInit = 0;
    bool ok = true;
    bool checksumError = false;

    // Reads one field per column kind, in one loop, until a field is bad.
    void ReadFields(const std::vector<ColumnKind>& kinds);

private:
    void StepOverSeparator()
    {
        if (position < lineEnd && *position == '\t')
            ++position;
    }
    bool FieldIsBlank() const;
    std::int64_t ReadInteger(std::int64_t lowest, std::int64_t highest);
    std::int64_t ReadSignedInteger(std::int64_t lowest, std::int64_t highest);
    std::int32_t ReadInteger();
    std::int32_t ReadFieldInteger();
    void StepOverByte();

    void SkipField();
    void ParseSeconds();
    void ParseNanoseconds();
    bool ParsePlainDate();
    void ParseDate();
    bool ParsePlainTime();
    void ParseTime();
    void ParseDiag();
    void ParseChecksum();
    void ParseValue();
};
