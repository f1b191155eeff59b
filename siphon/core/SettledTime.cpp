#include "SettledTime.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace siphon {

namespace {

// How far this computer's clock may be off the instrument's, where it
// stands in for it or judges beside it.
constexpr std::int64_t LocalClockSkew = 3600;

} // namespace

SettledTime::SettledTime(const RemoteSession::ClockReading& told, std::int64_t skew, Now now)
    : told(told), skew(skew), now(std::move(now))
{
}

SettledTime::SettledTime(const RemoteSession::ClockReading& told, const RemoteSession::ClockReading& computer, Now now)
    : SettledTime(told, 0, std::move(now))
{
    const auto between = std::chrono::duration_cast<std::chrono::seconds>(computer.at - told.at).count();
    if (std::abs(told.seconds + between - computer.seconds) > Disagreement)
        local = computer;
}

SettledTime SettledTime::Of(RemoteSession& session)
{
    RemoteSession::ClockReading told = session.InstrumentClock();
    if (told.at == std::chrono::steady_clock::time_point())
        told = AskInstrumentClock(session);
    const RemoteSession::ClockReading computer{static_cast<std::int64_t>(std::time(nullptr)),
                                               std::chrono::steady_clock::now()};
    if (told.seconds != 0)
        return SettledTime(told, computer);
    return SettledTime(computer, LocalClockSkew);
}

std::int64_t SettledTime::Newest(const std::vector<RemoteSession::RemoteFile>& listing)
{
    std::int64_t newest = 0;
    for (const RemoteSession::RemoteFile& entry : listing) {
        if (entry.name != "." && entry.name != "..")
            newest = std::max(newest, entry.modified);
    }
    return newest;
}

bool SettledTime::Settled(std::int64_t modified, std::int64_t newest) const
{
    const bool amongNewest = modified >= newest - Step && (local || NearClock(modified, Disagreement));
    return !NearClock(modified, Step) && !amongNewest;
}

bool SettledTime::SettledWhateverTheListing(std::int64_t modified) const
{
    return !local && !NearClock(modified, Disagreement);
}

bool SettledTime::NearClock(std::int64_t modified, std::int64_t widened) const
{
    return Near(told, skew, modified, widened) || (local && Near(*local, LocalClockSkew, modified, widened));
}

bool SettledTime::Near(const RemoteSession::ClockReading& clock, std::int64_t off, std::int64_t modified,
                       std::int64_t widened) const
{
    // The clock has not passed seconds + passed + 1 yet: a write since it
    // was asked set a time up to there. It was read up to took after it was
    // asked: a write since then set a time from that much before seconds on.
    const auto passed = std::chrono::ceil<std::chrono::seconds>(now() - clock.at).count();
    const auto late = std::chrono::ceil<std::chrono::seconds>(clock.took).count();
    return modified >= clock.seconds - late - off - widened && modified <= clock.seconds + passed + 1 + off + widened;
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
