/*
 * Tracks one file's ranged reads, so that answers coming out of order or short still give writes
 * in order. Next hands out ranges and Data takes the answers. Bytes at the write point go straight
 * to write, later ones wait in held by offset, and what an answer left out is queued in again. Eof
 * and SetEnd lower the end in force, and Forget trims what lies past it.
 */
#include "FileBlocks.h"

#include <algorithm>

namespace siphon {

bool FileBlocks::Next(std::uint32_t most, bool fresh, Range& range)
{
    // Left-out ranges go first, in pieces of at most most bytes: 10000 left with most 4096 gives
    // 4096 and leaves 5904 at offset+4096.
    if (!again.empty()) {
        range = again.front();
        if (range.length > most) {
            again.front().offset += most;
            again.front().length -= most;
            range.length = most;
        } else {
            again.pop_front();
        }
        return true;
    }
    const std::uint64_t last = std::min(end, endSeen);
    // Without fresh, only left-out ranges are given.
    if (!fresh || asked >= last)
        return false;
    range = {asked, static_cast<std::uint32_t>(std::min<std::uint64_t>(most, last - asked))};
    asked += range.length;
    return true;
}

bool FileBlocks::Data(const Range& range, std::string_view bytes, const Write& write)
{
    if (bytes.empty() || bytes.size() > range.length)
        return false;
    const std::uint64_t after = range.offset + bytes.size();
    // A short answer queues its tail unless it reaches the known end: for 100 to 200 with 60 bytes
    // back, 160 to 200 goes to again.
    if (bytes.size() < range.length && after < std::min(end, endSeen))
        again.push_back({after, range.length - static_cast<std::uint32_t>(bytes.size())});
    const std::uint64_t stop = std::min(after, end);
    // A duplicate wholly before written, or nothing left once clipped to end.
    if (stop <= written || stop <= range.offset)
        return true;
    if (range.offset > written) {
        // Ahead of written: kept until the gap before it fills.
        held.emplace(range.offset, bytes.substr(0, stop - range.offset));
        return true;
    }
    const std::uint64_t skip = written - range.offset;
    write(bytes.data() + skip, stop - written);
    written = stop;
    // Held pieces starting at or before written are drained in offset order; a piece already
    // covered is only erased.
    for (auto next = held.begin(); next != held.end() && next->first <= written; next = held.erase(next)) {
        const std::uint64_t heldEnd = next->first + next->second.size();
        if (heldEnd > written) {
            write(next->second.data() + (written - next->first), heldEnd - written);
            written = heldEnd;
        }
    }
    // A read asked before the end moved nearer may bring bytes past what is
    // asked since it moved farther again.
    asked = std::max(asked, written);
    return true;
}

void FileBlocks::Eof(const Range& range)
{
    if (range.offset >= std::min(end, endSeen))
        return;
    // Lowers endSeen; a later Eof farther on is then ignored by the check above.
    endSeen = range.offset;
    Forget(endSeen);
}

void FileBlocks::SetEnd(std::uint64_t to)
{
    end = to;
    // The bytes past a nearer end are asked again should it move farther.
    asked = std::max(std::min(asked, end), written);
    Forget(end);
}

void FileBlocks::Forget(std::uint64_t from)
{
    held.erase(held.lower_bound(from), held.end());
    if (!held.empty()) {
        std::string& last = std::prev(held.end())->second;
        last.resize(std::min<std::uint64_t>(last.size(), from - std::prev(held.end())->first));
    }
    std::deque<Range> kept;
    for (const Range& range : again) {
        if (range.offset < from)
            kept.push_back(
                {range.offset, static_cast<std::uint32_t>(std::min<std::uint64_t>(range.length, from - range.offset))});
    }
    again.swap(kept);
}

} // namespace siphon
