#pragma once

#include <cstdint>
#include <vector>

#include "DataRecord.h"

// The open statistics block of one level: compensated sums, maxima and minima
// of every value, and the local time fields of the block's latest record.
struct StatAccumulator : RecordStamp {
    std::vector<double> sum;
    std::vector<double> compensation;
    std::vector<double> maximum;
    std::vector<double> minimum;
    std::uint32_t count = 0;
    std::uint32_t diagOr = 0;

    void Resize(unsigned n);
    void Reset();
    // Adds record, and keeps its values in lowest and highest as
    // KeepExtremes does, in the same pass.
    void Add(const DataRecord& record, double* lowest, double* highest);
    void Merge(const StatAccumulator& other);
    DataRecord GetMean() const;
    // Block records of the extremes; a slot that met no number yields NaN.
    DataRecord GetMaximum() const;
    DataRecord GetMinimum() const;

private:
    void AddToSum(std::size_t i, double value);
    DataRecord BlockRecord() const;
};

// lowest[i] becomes low[i] where that is smaller, highest[i] becomes high[i]
// where that is larger: ties and NaN keep what is there, so the first of
// equal extremes stays. low and high are one record's values, or the
// extremes of records that came after those behind lowest and highest.
inline void KeepExtremes(const double* low, const double* high, double* lowest, double* highest, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        lowest[i] = low[i] < lowest[i] ? low[i] : lowest[i];
        highest[i] = high[i] > highest[i] ? high[i] : highest[i];
    }
}
