#include "RecordRun.h"

#include <cfloat>

void RecordRun::Start(std::uint32_t valueCount)
{
    lines.clear();
    sums.Resize(valueCount);
    lowest.assign(valueCount, DBL_MAX);
    highest.assign(valueCount, -DBL_MAX);
}

void RecordRun::Add(std::int64_t offset, std::int64_t length, const DataRecord& record)
{
    lines.push_back({offset, length, record.time});
    sums.Add(record);
    KeepExtremes(record.values.data(), record.values.data(), lowest.data(), highest.data(), lowest.size());
}
