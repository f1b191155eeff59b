#include "RecordRun.h"

#include <cfloat>

void RecordRun::Start(std::uint32_t valueCount)
{
    lines.clear();
    rising.clear();
    sums.Resize(valueCount);
    lowest.assign(valueCount, DBL_MAX);
    highest.assign(valueCount, -DBL_MAX);
}

void RecordRun::Add(std::int64_t offset, std::int64_t length, const DataRecord& record)
{
    const TimeValue time = record.time;
    if (lines.empty() || time.seconds > latest.seconds) {
        rising.push_back(lines.size());
        latest = time;
    } else if (time.seconds == latest.seconds && time.nanoseconds > latest.nanoseconds) {
        latest = time;
    }
    lines.push_back({offset, length, time});
    sums.Add(record, lowest.data(), highest.data());
}
