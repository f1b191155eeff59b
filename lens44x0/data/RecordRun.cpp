/*
 * Start empties a run and sizes its sums and extremes for valueCount values; Add then records each
 * line's position and time and sums its values.
 */
#include "RecordRun.h"

#include <cfloat>

void RecordRun::Start(std::uint32_t valueCount)
{
    count = 0;
    rising.clear();
    sums.Resize(valueCount);
    lowest.assign(valueCount, DBL_MAX);
    highest.assign(valueCount, -DBL_MAX);
}

void RecordRun::Add(std::int64_t offset, std::int64_t length, const DataRecord& record)
{
    const Line line{offset, length, record.time};
    if (count == 0) {
        first = line;
        latest = line.time;
    } else if (line.time.seconds > latest.seconds) {
        // Times 5.0, 5.3, 7.0, 6.9 in seconds: only 7.0 enters rising, and 5.3 only moves latest.
        rising.push_back(line);
        latest = line.time;
    } else if (line.time.seconds == latest.seconds && line.time.nanoseconds > latest.nanoseconds) {
        latest = line.time;
    }
    last = line;
    ++count;
    sums.Add(record, lowest.data(), highest.data());
}
