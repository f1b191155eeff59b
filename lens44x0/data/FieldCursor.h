#pragma once

#include <cstdint>

#include "DataRecord.h"

// The state of one record line while its fields are read. Each parser starts
// on the TAB before its field (or on the field itself for the first column) and
// leaves the cursor on the byte after its field.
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

    void SkipField();
    void ParseSeconds();
    void ParseNanoseconds();
    void ParseDate();
    void ParseTime();
    void ParseDiag();
    void ParseChecksum();
    void ParseValue();

private:
    // Called before every field: kept inline.
    void StepOverSeparator()
    {
        if (position < lineEnd && *position == '\t')
            ++position;
    }
    bool FieldIsBlank() const;
    std::int64_t ReadInteger(std::int64_t lowest, std::int64_t highest);
    std::int32_t ReadInteger();
    std::int32_t ReadFieldInteger();
    void StepOverByte();
};

using ColumnParser = void (FieldCursor::*)();
