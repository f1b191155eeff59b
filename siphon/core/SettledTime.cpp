#include "SettledTime.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <iterator>

namespace siphon {

namespace {

// How far this computer's clock may be off the instrument's, where it
// stands in for it or judges beside one too far off to trust.
constexpr std::int64_t LocalClockSkew = 3600;
// How far it may be off a file clock that follows it, beside the
// instrument's: clocks kept by NTP or GPS agree within that.
constexpr std::int64_t BesideSkew = 60;

} // namespace

SettledTime::Listing::Listing(const std::vector<RemoteSession::RemoteFile>& entries)
{
    std::vector<std::int64_t> sorted;
    for (const RemoteSession::RemoteFile& entry : entries) {
        if (entry.name != "." && entry.name != "..")
            sorted.push_back(entry.modified);
    }
    std::sort(sorted.begin(), sorted.end());
    times = std::make_shared<const std::vector<std::int64_t>>(std::move(sorted));
}

SettledTime::SettledTime(const RemoteSession::ClockReading& told, std::int64_t skew, Now now)
    : told{told, skew}, now(std::move(now))
{
}

SettledTime::SettledTime(const RemoteSession::ClockReading& told, const RemoteSession::ClockReading& computer, Now now)
    : SettledTime(told, 0, std::move(now))
{
    const auto between = std::chrono::duration_cast<std::chrono::seconds>(computer.at - told.at).count();
    farOff = std::abs(told.seconds + between - computer.seconds) > Disagreement;
    beside = Clock{computer, farOff ? LocalClockSkew : BesideSkew};
}

SettledTime SettledTime::Of(RemoteSession& session)
{
    RemoteSession::ClockReading told = session.InstrumentClock();
    if (told.at == std::chrono::steady_clock::time_point())
        told = AskInstrumentClock(session);
    // This computer's clock as it was when the instrument's was asked: the
    // files were read from then on.
    const auto since = std::chrono::ceil<std::chrono::seconds>(std::chrono::steady_clock::now() - told.at);
    const RemoteSession::ClockReading computer{static_cast<std::int64_t>(std::time(nullptr)) - since.count(),
                                               told.at};
    if (told.seconds != 0)
        return SettledTime(told, computer);
    return SettledTime(computer, LocalClockSkew);
}

bool SettledTime::Settled(std::int64_t modified, const Listing& listing) const
{
    if (NearClock(modified, Step) || AfterTold(modified))
        return false;
    const bool amongNewest = modified >= Newest(listing) - Step && (farOff || Near(told, modified, Disagreement));
    return !amongNewest;
}

bool SettledTime::SettledWhateverTheListing(std::int64_t modified) const
{
    // Before the day around the instrument's clock, where no newest time counts.
    return !farOff && modified < Earliest(told) - Disagreement && !NearClock(modified, Step);
}

std::int64_t SettledTime::Earliest(const Clock& clock) const
{
    // It was read up to took after it was asked: a write since then set a
    // time from that much before seconds on.
    return clock.reading.seconds - std::chrono::ceil<std::chrono::seconds>(clock.reading.took).count() - clock.off;
}

std::int64_t SettledTime::Latest(const Clock& clock) const
{
    // The clock has not passed seconds + passed + 1 yet: a write since it
    // was asked set a time up to there.
    const auto passed = std::chrono::ceil<std::chrono::seconds>(now() - clock.reading.at).count();
    return clock.reading.seconds + passed + 1 + clock.off;
}

bool SettledTime::Near(const Clock& clock, std::int64_t modified, std::int64_t widened) const
{
    return modified >= Earliest(clock) - widened && modified <= Latest(clock) + widened;
}

bool SettledTime::NearClock(std::int64_t modified, std::int64_t widened) const
{
    return Near(told, modified, widened) || (beside && Near(*beside, modified, widened));
}

bool SettledTime::AfterTold(std::int64_t modified) const
{
    return !farOff && modified > Latest(told) + Step;
}

std::int64_t SettledTime::Newest(const Listing& listing) const
{
    if (!listing.times)
        return 0;
    std::int64_t last = Latest(told);
    if (beside)
        last = std::max(last, Latest(*beside));
    const auto after = std::upper_bound(listing.times->begin(), listing.times->end(), last + Step);
    return after == listing.times->begin() ? 0 : *std::prev(after);
}

RemoteSession::ClockReading AskInstrumentClock(RemoteSession& session)
{
    const auto asked = std::chrono::steady_clock::now();
    std::string out;
    try {
        out = session.RunBounded(ClockCommand, ClockTime).out;
    } catch (const RemoteSession::Error&) {
        if (!session.IsConnected())
            throw;
    }
    return ClockReadingOf(std::move(out), asked, std::chrono::steady_clock::now() - asked);
}

RemoteSession::ClockReading ClockReadingOf(std::string out, std::chrono::steady_clock::time_point at,
                                           std::chrono::steady_clock::duration took)
{
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    if (out.empty() || out.size() >= 19 || out.find_first_not_of("0123456789") != std::string::npos)
        return {0, at, took};
    return {std::stoll(out), at, took};
}

} // namespace siphon
