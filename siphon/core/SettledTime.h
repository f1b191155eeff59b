#pragma once

#include "RemoteSession.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace siphon {

// Whether a copy's remote time shows that its file was not written again
// within that time's second while it was read: a write keeps the size and
// the time of such a file, so its copy may mix two versions. A file's time
// is the instrument's "file clock", which need not be the clock "date"
// tells: a drive written in another clock, a clock stepped by GPS or NTP,
// FAT's 2-second steps (a write in an odd second is stored a second
// earlier). So a time is not settled when it lies near the instrument's
// clock, widened by the drive's step, or after it; near this computer's
// clock, which judges beside it (the file clock may follow either); or,
// within a day either side of the instrument's clock, at or after the newest
// time of its folder's listing, widened by the step: the file clock's
// present is at least that newest time, leaving out the times after both
// clocks (a file dated ahead of them tells no present). A clock more than a
// day off this computer's is not trusted alone: a time after it may be
// settled, this computer's, widened by an hour, judges beside it, and the
// newest of a folder is never settled.
class SettledTime {
public:
    using Now = std::function<std::chrono::steady_clock::time_point()>;

    // The coarsest time step of a drive (FAT's).
    static constexpr std::int64_t Step = 2;
    // How far the file clock may be off the instrument's clock.
    static constexpr std::int64_t Disagreement = 24 * 3600;

    // The times of a folder's listing, the folder's own entries left out;
    // copies share them.
    class Listing {
    public:
        Listing() = default;
        explicit Listing(const std::vector<RemoteSession::RemoteFile>& entries);

    private:
        friend class SettledTime;
        // Sorted.
        std::shared_ptr<const std::vector<std::int64_t>> times;
    };

    // told: the clock that judges alone, read on now's clock; skew: how far
    // it may be off the file clock (this computer's standing in for the
    // instrument's).
    SettledTime(const RemoteSession::ClockReading& told, std::int64_t skew,
                Now now = &std::chrono::steady_clock::now);
    // told: the instrument's clock; computer: this computer's, which judges
    // beside it, read on now's clock too.
    SettledTime(const RemoteSession::ClockReading& told, const RemoteSession::ClockReading& computer,
                Now now = &std::chrono::steady_clock::now);

    // The instrument's clock as session asked it at its connect, else asked
    // now, with this computer's beside it; this computer's alone, widened by
    // an hour, when the instrument does not tell.
    static SettledTime Of(RemoteSession& session);

    // Whether a copy of that remote time is settled, listing its folder's.
    bool Settled(std::int64_t modified, const Listing& listing) const;
    // Whether a copy of that remote time is settled whatever its folder's
    // listing holds.
    bool SettledWhateverTheListing(std::int64_t modified) const;

private:
    // A clock that judges, off the file clock by up to off.
    struct Clock {
        RemoteSession::ClockReading reading;
        std::int64_t off;
    };

    // The earliest and the latest time that clock, off by its off, showed
    // from when it was asked until now.
    std::int64_t Earliest(const Clock& clock) const;
    std::int64_t Latest(const Clock& clock) const;
    // Whether modified lies within widened of what clock showed.
    bool Near(const Clock& clock, std::int64_t modified, std::int64_t widened) const;
    // Whether modified lies within widened of any clock that judges.
    bool NearClock(std::int64_t modified, std::int64_t widened) const;
    // Whether modified lies after the clock told, where that is trusted.
    bool AfterTold(std::int64_t modified) const;
    // The newest time of listing not after every clock that judges; 0 when
    // there is none.
    std::int64_t Newest(const Listing& listing) const;

    Clock told;
    // This computer's clock, judging beside told.
    std::optional<Clock> beside;
    // told is more than a day off this computer's clock.
    bool farOff = false;
    Now now;
};

// The command that tells the instrument's clock, and how long it may take.
constexpr const char* ClockCommand = "date +%s";
constexpr std::chrono::seconds ClockTime{10};

// Runs the clock's command on the instrument, bounded; seconds 0 when it does
// not tell. It counts as read anywhere from its question to its answer. A
// lost session throws RemoteSession::Error.
RemoteSession::ClockReading AskInstrumentClock(RemoteSession& session);
// The reading of the clock's command's output, asked at at and answered took
// later; seconds 0 when the output is no clock.
RemoteSession::ClockReading ClockReadingOf(std::string out, std::chrono::steady_clock::time_point at,
                                           std::chrono::steady_clock::duration took);

} // namespace siphon
