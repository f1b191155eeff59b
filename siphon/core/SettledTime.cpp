#include "SettledTime.h"

#include <algorithm>
#include <ctime>

namespace siphon {

namespace {

// How far this computer's clock may be off the instrument's, where it
// stands in for it.
constexpr std::int64_t LocalClockSkew = 3600;

} // namespace

SettledTime::SettledTime(const RemoteSession::ClockReading& told, std::int64_t skew, Now now)
    : told(told), skew(skew), now(std::move(now))
{
}

SettledTime SettledTime::Of(RemoteSession& session)
{
    RemoteSession::ClockReading told = session.InstrumentClock();
    if (told.at == std::chrono::steady_clock::time_point())
        told = AskInstrumentClock(session);
    if (told.seconds != 0)
        return SettledTime(told, 0);
    return SettledTime({static_cast<std::int64_t>(std::time(nullptr)), std::chrono::steady_clock::now()},
                       LocalClockSkew);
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
    // The instrument's clock has not passed told + passed + 1 yet: a write
    // since it was asked set a time up to there. It was read up to took
    // after it was asked: a write since then set a time from that much
    // before told on.
    const auto passed = std::chrono::ceil<std::chrono::seconds>(now() - told.at).count();
    const auto late = std::chrono::ceil<std::chrono::seconds>(told.took).count();
    const auto near = [&](std::int64_t before, std::int64_t after) {
        return modified >= told.seconds - late - skew - before && modified <= told.seconds + passed + 1 + skew + after;
    };
    const bool nearClock = near(Step, Step);
    const bool amongNewest = modified >= newest - Step && near(Disagreement, Disagreement);
    return !nearClock && !amongNewest;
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
    // Nothing is read while it is asked: it counts as read when asked.
    return ClockReadingOf(std::move(out), asked, {});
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
