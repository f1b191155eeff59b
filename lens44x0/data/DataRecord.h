#pragma once

#include <cstdint>
#include <vector>

#include "TimeValue.h"

// When a record was taken: UTC time and the local date and time in the
// section's zone.
struct RecordStamp {
    enum : std::uint8_t { DateSet = 1, TimeSet = 2 };

    TimeValue time{0, 0};
    std::int32_t utcOffset = 0;
    std::uint16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint8_t flags = 0;
};

// One parsed record of a section: its stamp and one value per variable.
struct DataRecord : RecordStamp {
    std::vector<double> values;
    std::uint32_t diag = 0;

    DataRecord() = default;
    explicit DataRecord(std::size_t valueCount) : values(valueCount, 0.0) {}

    double Seconds() const { return time.InSeconds(); }
};

// How the fields of a record line read: a bad field or a wrong checksum
// leave the record out.
enum class FieldsRead : std::uint8_t { Good, Bad, ChecksumError };
