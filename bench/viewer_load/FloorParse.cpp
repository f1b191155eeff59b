/*
 * Reads a tab-separated data file once and sums, bounds and checks the columns of its "DATA"
 * lines, in parallel over byte ranges. ReadColumns takes the "DATAH" line from the first block and
 * maps each column name to a Kind. FloorParse cuts the file into one byte range per thread and
 * gives each range its own RangeParse, which reads with pread into its own buffer and fills its
 * own FloorResult. After every thread has joined, Merge folds the results into the first one.
 * Threads share only the descriptor and the read-only kinds.
 */
#include "FloorParse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "TextFunctions.h"

namespace {

// How the floor reads a column of a "DATA" line.
enum class Kind : std::uint8_t {
    Skip,     // text: FILENAME, REMARK
    Value,    // a number with a sum and extremes
    Integer,  // SECONDS, NANOSECONDS: read only
    Parts,    // DATE, TIME: numbers between '-' or ':'
    Check,    // CHK: the sum of the bytes before it
};

constexpr std::size_t BlockBytes = 1024 * 1024;
// Two blocks, so a partial line carried over from the last read plus one full new block always
// fit.
constexpr std::size_t BufferBytes = 2 * BlockBytes;

// The column kinds that the file's "DATAH" line gives, within its first
// block; empty when it has none.
std::vector<Kind> ReadColumns(int fd)
{
    std::string head(BlockBytes, '\0');
    const ssize_t n = pread(fd, head.data(), head.size(), 0);
    // A failed read leaves the text empty, so no header is found and the parse returns an empty
    // result.
    head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    // The +7 below skips these seven characters. A "DATAH" on the file's very first line has no
    // newline before it and is not found.
    const std::size_t header = head.find("\nDATAH\t");
    if (header == std::string::npos)
        return {};
    const std::size_t lineEnd = head.find('\n', header + 1);
    std::string line = head.substr(header + 7, lineEnd == std::string::npos ? std::string::npos : lineEnd - header - 7);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    std::vector<Kind> kinds;
    // The "<=" yields one kind per field, including an empty field after a trailing tab. For
    // "A\tB" it yields A (0..1) and B (2..3); then start is 4 and the loop ends.
    for (std::size_t start = 0; start <= line.size();) {
        const std::size_t tab = std::min(line.find('\t', start), line.size());
        const std::string name = line.substr(start, tab - start);
        Kind kind = Kind::Value;
        if (name.empty() || name == "FILENAME" || name == "REMARK")
            kind = Kind::Skip;
        else if (name == "SECONDS" || name == "NANOSECONDS")
            kind = Kind::Integer;
        else if (name == "DATE" || name == "TIME")
            kind = Kind::Parts;
        else if (name == "CHK")
            kind = Kind::Check;
        kinds.push_back(kind);
        start = tab + 1;
    }
    return kinds;
}

class RangeParse {
public:
    explicit RangeParse(const std::vector<Kind>& kinds) : kinds(kinds)
    {
        const auto values = static_cast<std::size_t>(std::count(kinds.begin(), kinds.end(), Kind::Value));
        // Extremes start at ±DBL_MAX so the first value replaces them. A column with no values
        // keeps them.
        result.sum.assign(values, 0.0);
        result.minimum.assign(values, DBL_MAX);
        result.maximum.assign(values, -DBL_MAX);
        result.ok = true;
    }

    // The lines that start from start up to end.
    void Read(int fd, std::int64_t start, std::int64_t end)
    {
        std::unique_ptr<char[]> buffer(new char[BufferBytes]);
        // One byte early: the line that it ends or lies in belongs to the range before.
        std::int64_t base = std::max<std::int64_t>(start - 1, 0);
        std::int64_t offset = base;
        // The first line found is skipped. If byte start-1 is '\n', that line ends there and
        // belongs to the range before. Otherwise it is the partial line that crosses start.
        bool skip = start > 0;
        std::size_t held = 0;
        while (true) {
            const ssize_t n = pread(fd, buffer.get() + held, std::min(BlockBytes, BufferBytes - held), offset);
            // A full buffer that still holds no newline means a line is longer than BufferBytes,
            // and the range is marked failed.
            if (n < 0 || (n == 0 && held == BufferBytes)) {
                result.ok = false;
                return;
            }
            // At end of file, trailing bytes after the last '\n' are not passed to Line.
            if (n == 0)
                return;
            offset += n;
            const char* p = buffer.get();
            const char* limit = p + held + static_cast<std::size_t>(n);
            while (const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(limit - p)))) {
                // A line that starts before end is parsed here even if it runs past end. The next
                // range skips that line.
                if (base + (p - buffer.get()) >= end)
                    return;
                if (!skip)
                    Line(p, lf > p && lf[-1] == '\r' ? lf - 1 : lf);
                skip = false;
                p = lf + 1;
            }
            // The unfinished tail moves to the front of the buffer. base keeps the file offset of
            // the buffer's first byte.
            held = static_cast<std::size_t>(limit - p);
            base += p - buffer.get();
            std::memmove(buffer.get(), p, held);
        }
    }

    FloorResult result;

private:
    void Line(const char* begin, const char* end)
    {
        if (end - begin < 5 || std::memcmp(begin, "DATA\t", 5) != 0)
            return;
        const char* p = begin + 5;
        std::size_t slot = 0;
        for (const Kind kind : kinds) {
            const char* next = p;
            switch (kind) {
            case Kind::Skip:
                break;
            case Kind::Value: {
                // An empty field gives NaN. The sum becomes NaN, but both comparisons are false,
                // so the extremes stay unchanged.
                const double value = p < end && *p != '\t' ? ReadFloat(p, end, &next) : NAN;
                result.sum[slot] += value;
                result.minimum[slot] = value < result.minimum[slot] ? value : result.minimum[slot];
                result.maximum[slot] = value > result.maximum[slot] ? value : result.maximum[slot];
                ++slot;
                break;
            }
            case Kind::Integer:
                ReadFloat(p, end, &next);
                break;
            case Kind::Parts:
                while (next < end && *next != '\t') {
                    const char* part = next;
                    ReadFloat(part, end, &next);
                    // If nothing was read, the separator is stepped over so the loop moves on.
                    if (next == part)
                        ++next;
                }
                break;
            case Kind::Check: {
                // With or without the TAB before the field, as the viewer takes it.
                const auto expected = static_cast<std::uint64_t>(ReadFloat(p, end, &next)) & 0xFFu;
                // Bytes from the line start up to the CHK field, its leading TAB included. Only
                // the low byte is compared: a sum of 0x1234 matches 0x34.
                const std::uint64_t sum = SumBytes(begin, p);
                if ((sum & 0xFFu) != expected && ((sum - '\t') & 0xFFu) != expected)
                    ++result.checksumErrors;
                break;
            }
            }
            while (next < end && *next != '\t')
                ++next;
            // Past the line's end, p stays at end, so the remaining columns read as empty.
            p = next < end ? next + 1 : end;
        }
        ++result.records;
    }

    const std::vector<Kind>& kinds;
};

void Merge(FloorResult& into, const FloorResult& part)
{
    into.ok = into.ok && part.ok;
    into.records += part.records;
    into.checksumErrors += part.checksumErrors;
    // The vectors have equal sizes because every range was built from the same kinds.
    for (std::size_t i = 0; i < into.sum.size(); ++i) {
        into.sum[i] += part.sum[i];
        into.minimum[i] = std::min(into.minimum[i], part.minimum[i]);
        into.maximum[i] = std::max(into.maximum[i], part.maximum[i]);
    }
}

}  // namespace

FloorResult FloorParse(const std::string& path, int threads)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat status {};
    const std::vector<Kind> kinds = ReadColumns(fd);
    if (fstat(fd, &status) != 0 || kinds.empty()) {
        close(fd);
        return {};
    }
    const std::int64_t size = status.st_size;
    const int count = std::max(threads, 1);
    std::vector<RangeParse> ranges(static_cast<std::size_t>(count), RangeParse(kinds));
    std::vector<std::thread> helpers;
    for (int i = 0; i < count; ++i) {
        // For size 10 and count 3 the ranges are 0..3, 3..6 and 6..10. The last range runs on the
        // calling thread. kinds and fd outlive every thread because the threads are joined first.
        auto read = [&, i] { ranges[static_cast<std::size_t>(i)].Read(fd, size * i / count, size * (i + 1) / count); };
        if (i + 1 < count)
            helpers.emplace_back(read);
        else
            read();
    }
    for (std::thread& helper : helpers)
        helper.join();
    close(fd);
    FloorResult result = ranges.front().result;
    for (std::size_t i = 1; i < ranges.size(); ++i)
        Merge(result, ranges[i].result);
    return result;
}
