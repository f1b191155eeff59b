#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <string_view>

namespace siphon {

// The reads of one remote file's bytes, from where its local copy stands to
// the end copied, answered in any order and with fewer bytes than asked:
// bytes are written in order, those that come before the bytes ahead of them
// are held until these have come, and what an answer left out is asked
// again. Everything held lies in the span asked ahead of the bytes written,
// which the caller bounds before it asks for more.
class FileBlocks {
public:
    struct Range {
        std::uint64_t offset;
        std::uint32_t length;
    };
    using Write = std::function<void(const char* bytes, std::size_t length)>;

    FileBlocks(std::uint64_t from, std::uint64_t end) : written(from), asked(from), end(end) {}

    std::uint64_t Written() const { return written; }
    std::uint64_t End() const { return end; }
    // The bytes asked for ahead of those written, held ones included.
    std::uint64_t Span() const { return std::min(asked, end) - std::min(written, end); }
    // The next range to ask for, at most most bytes long: what an answer
    // left out first, then, when fresh, the bytes after those asked.
    bool Next(std::uint32_t most, bool fresh, Range& range);
    // Whether every byte up to the end is asked for.
    bool AllAsked() const { return again.empty() && asked >= std::min(end, endSeen); }
    // The answer to a read of range; false when it gives no bytes or more
    // than asked for. Throws what write throws.
    bool Data(const Range& range, std::string_view bytes, const Write& write);
    // The read of range found the file's end.
    void Eof(const Range& range);
    // Every byte up to the end is written.
    bool Complete() const { return written >= end; }
    // The file ended at Written(), before the end.
    bool CutShort() const { return endSeen < end && written >= endSeen; }
    // Moves the end; bytes past a nearer end are no longer taken, and are
    // asked again when it moves farther.
    void SetEnd(std::uint64_t to);

private:
    // Drops the bytes held and the ranges to ask again from an offset on.
    void Forget(std::uint64_t from);

    std::uint64_t written;
    std::uint64_t asked;
    std::uint64_t end;
    // The least offset at which a read found the end of the file.
    std::uint64_t endSeen = std::numeric_limits<std::uint64_t>::max();
    std::deque<Range> again;
    std::map<std::uint64_t, std::string> held;
};

} // namespace siphon
