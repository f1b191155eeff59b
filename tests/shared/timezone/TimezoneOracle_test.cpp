/*
 * Builds a request file holding one line per zone, the zone name followed by the instants chosen
 * for it. It then pipes that file through the script named by KV_ZONE_ORACLE and reads the whole
 * reply, expecting one line per zone with four values per instant. Each instant is converted with
 * ToLocal and checked three ways: against the reply, against gmtime_r of the instant shifted by
 * our offset, and by converting the local fields back with ToUTC. The reply must give each zone's
 * values in the order the instants were asked.
 */
#include "TempFolder.h"
#include "Timezone.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Compares every zone of the system's tz data with python3's zoneinfo module:
// offsets, DST flags, abbreviations and repeat shifts at a spread of instants in 1901..2037
// and around each transition, and round trips through ToUTC.
namespace {

// kLowest is the lowest signed 32-bit time. kFirst and kLast keep the regular spread one day
// inside that 32-bit range.
const std::string kZones = "/usr/share/zoneinfo";
constexpr int64_t kLowest = -2147483648LL;
constexpr int64_t kFirst = kLowest + 86400;
constexpr int64_t kLast = 2147483647LL - 86400;

// Takes zone names from the "Z" lines (second field) and link names from the "L" lines (third
// field) of tzdata.zi. The set removes duplicates and sorts the names. If the file is missing, the
// list is empty and the size check in the test fails.
std::vector<std::string> ZoneNames()
{
    std::set<std::string> names;
    std::ifstream in(kZones + "/tzdata.zi");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind, a, b;
        fields >> kind >> a >> b;
        if (kind == "Z")
            names.insert(a);
        else if (kind == "L")
            names.insert(b);
    }
    return {names.begin(), names.end()};
}

// Instants worth asking about: a spread over the whole range, plus both sides
// of every change of offset, DST flag or abbreviation between neighbouring
// spread points (found by bisection), including the hour after a change, and
// the lowest 32-bit time, where version-1 files put a placeholder transition.
std::vector<int64_t> Instants(Timezone& tz)
{
    std::vector<int64_t> out{kLowest, kLowest + 3600};
    // The step is 17 days and 3613 seconds, so successive spread points drift through different
    // times of day.
    for (int64_t t = kFirst; t <= kLast; t += 86400 * 17 + 3613)
        out.push_back(t);
    std::vector<int64_t> changes;
    struct tm tm {};
    Timezone::LocalDetails a, b;
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        tz.ToLocal(out[i], &tm, &a);
        tz.ToLocal(out[i + 1], &tm, &b);
        if (a.utcOffset == b.utcOffset && a.isDst == b.isDst && std::string(a.abbreviation) == b.abbreviation)
            continue;
        // Bisection keeps lo showing a's details and hi showing different ones, and stops when
        // they are one second apart. hi is then the first second of the change.
        int64_t lo = out[i], hi = out[i + 1];
        while (hi - lo > 1) {
            const int64_t mid = lo + (hi - lo) / 2;
            Timezone::LocalDetails m;
            tz.ToLocal(mid, &tm, &m);
            if (m.utcOffset == a.utcOffset && m.isDst == a.isDst && std::string(m.abbreviation) == a.abbreviation)
                lo = mid;
            else
                hi = mid;
        }
        changes.push_back(hi);
    }
    for (int64_t c : changes) {
        // These are an hour and a second before the change, the change itself, one second after
        // it, half an hour after it and an hour after it.
        for (int64_t d : {-3601, -1, 0, 1, 1799, 3600})
            out.push_back(c + d);
    }
    return out;
}

// Holds one instant's reply from the script: offset in seconds, DST flag, abbreviation and the
// shift to the other instance of a repeated local time.
struct Expected {
    int32_t offset;
    int32_t isDst;
    std::string abbreviation;
    int64_t shift;
};

TEST(TimezoneOracleTest, EveryZoneAgreesWithPythonZoneinfo)
{
    const char* script = std::getenv("KV_ZONE_ORACLE");
    // The test fails, rather than being skipped, when the script variable is unset.
    ASSERT_NE(script, nullptr);
    const std::vector<std::string> names = ZoneNames();
    // Requiring more than 300 names catches a missing or truncated tzdata.zi.
    ASSERT_GT(names.size(), 300u);

    const TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string request = folder.path + "/request";
    std::map<std::string, std::vector<int64_t>> asked;
    {
        std::ofstream out(request);
        for (const std::string& name : names) {
            Timezone tz(kZones, name);
            std::vector<int64_t>& instants = asked[name];
            instants = Instants(tz);
            out << name;
            for (int64_t t : instants)
                out << ' ' << t;
            out << '\n';
        }
    }

    // The script path, the zone folder and the request path are wrapped in single quotes for the
    // shell.
    const std::string command = "python3 '" + std::string(script) + "' '" + kZones + "' < '" + request + "'";
    // pclose is the deleter, so an ASSERT that returns early still closes the pipe.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    ASSERT_TRUE(pipe);
    std::string reply;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe.get())) > 0)
        reply.append(chunk, n);
    // Releasing the pointer before calling pclose lets the test keep the exit status, which must
    // be 0.
    const int status = ::pclose(pipe.release());
    ASSERT_EQ(status, 0);

    std::istringstream lines(reply);
    std::string line;
    size_t zones = 0, compared = 0, failures = 0;
    // Reading stops once 40 zones have failed, which limits the output.
    while (std::getline(lines, line) && failures < 40) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        // at() throws if the reply names a zone that was never asked about.
        const std::vector<int64_t>& instants = asked.at(name);
        Timezone tz(kZones, name);
        ++zones;
        for (int64_t t : instants) {
            Expected e;
            // Extraction fails if the reply line holds fewer values than instants were asked.
            ASSERT_TRUE(fields >> e.offset >> e.isDst >> e.abbreviation >> e.shift) << name;
            struct tm local {};
            Timezone::LocalDetails d;
            tz.ToLocal(t, &local, &d);
            ++compared;

            struct tm utc {};
            // The local fields must equal the UTC fields of t plus our offset. CompareTm checks
            // the six date and time fields; the weekday, day of year and DST flag are checked
            // separately.
            const time_t shifted = time_t(t + d.utcOffset);
            ::gmtime_r(&shifted, &utc);
            const bool fieldsOk = Timezone::CompareTm(local, utc) == 0 && local.tm_wday == utc.tm_wday &&
                                  local.tm_yday == utc.tm_yday && local.tm_isdst == d.isDst;

            struct tm back = local;
            Timezone::LocalDetails r;
            const int64_t found = tz.ToUTC(back, &r);
            bool roundTrip = found == t;
            // A nonzero shift means the same local fields also occur at t + shift, so ToUTC may
            // correctly return that other instant.
            if (!roundTrip && d.shift != 0 && found == t + d.shift) {
                // Both instances of a repeated hour with the same DST flag.
                Timezone::LocalDetails other;
                struct tm scratch {};
                tz.ToLocal(t + d.shift, &scratch, &other);
                roundTrip = other.isDst == d.isDst && Timezone::CompareTm(scratch, local) == 0;
            }

            if (d.utcOffset != e.offset || d.isDst != e.isDst || d.abbreviation != e.abbreviation ||
                d.shift != e.shift || !fieldsOk || !roundTrip) {
                ++failures;
                ADD_FAILURE() << name << " at " << t << ": ours " << d.utcOffset << ' ' << d.isDst << ' '
                              << d.abbreviation << " shift " << d.shift << ", oracle " << e.offset << ' '
                              << e.isDst << ' ' << e.abbreviation << " shift " << e.shift << ", fields " << fieldsOk << ", ToUTC "
                              << found;
                // Only the first mismatch of each zone is reported; checking then moves on to the
                // next zone.
                break;
            }
        }
    }
    // Every zone that was asked about must appear in the reply.
    EXPECT_EQ(zones, names.size());
    std::printf("%zu zones, %zu instants compared\n", zones, compared);
}

}  // namespace
