#pragma once

#include "RemoteSession.h"

#include <chrono>
#include <cstdint>
#include <functional>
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
// clock, widened by the drive's step, or, within a day either side of that
// clock, at or after the newest time of its folder's listing, widened by the
// step: the file clock's present is at least that newest time. A clock more
// than a day off this computer's is not trusted alone: this computer's,
// widened, judges beside it, and the newest of a folder is never settled.
class SettledTime {
public:
    using Now = std::function<std::chrono::steady_clock::time_point()>;

    // The coarsest time step of a drive (FAT's).
    static constexpr std::int64_t Step = 2;
    // How far the file clock may be off the instrument's clock.
    static constexpr std::int64_t Disagreement = 24 * 3600;

    // told: the instrument's clock and when it was read on now's clock;
    // skew: how far it may be off the instrument's (this computer's clock
    // standing in).
    SettledTime(const RemoteSession::ClockReading& told, std::int64_t skew,
                Now now = &std::chrono::steady_clock::now);
    // told: the instrument's clock, checked against computer, this
    // computer's clock read on now's clock too.
    SettledTime(const RemoteSession::ClockReading& told, const RemoteSession::ClockReading& computer,
                Now now = &std::chrono::steady_clock::now);

    // The instrument's clock as session asked it at its connect, else asked
    // now; this computer's, widened by an hour, when the instrument does not
    // tell.
    static SettledTime Of(RemoteSession& session);
    // The newest time of a listing, 0 for an empty one.
    static std::int64_t Newest(const std::vector<RemoteSession::RemoteFile>& listing);

    // Whether a copy of that remote time is settled, newest the newest time
    // of its folder's listing.
    bool Settled(std::int64_t modified, std::int64_t newest) const;
    // Whether a copy of that remote time is settled whatever its folder's
    // listing holds.
    bool SettledWhateverTheListing(std::int64_t modified) const;

private:
    // Whether modified lies within widened of what clock, off the
    // instrument's by up to off, showed from when it was read until now.
    bool Near(const RemoteSession::ClockReading& clock, std::int64_t off, std::int64_t modified,
              std::int64_t widened) const;
    // Whether modified lies within widened of any clock that judges.
    bool NearClock(std::int64_t modified, std::int64_t widened) const;

    RemoteSession::ClockReading told;
    std::int64_t skew;
    // This computer's clock, when told is too far off it to judge alone.
    std::optional<RemoteSession::ClockReading> local;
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
