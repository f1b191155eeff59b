/*
 * Reads one zone's version-1 TZif file into sorted transition times, a type index per transition
 * and the local-time types, then converts between UTC seconds and broken-down local time. Load
 * checks the whole file into locals before replacing any state. Select finds the type in force at
 * an instant, reusing cachedIndex as calls move forward; ToLocal adds that type's offset and
 * breaks it down with integer calendar arithmetic; ToUTC inverts ToLocal by searching with it,
 * starting from its previous call's correction.
 */
#include "Timezone.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

namespace {
const char* const kSystemFolder = "/usr/share/zoneinfo";
}

std::string Timezone::defaultFolder = kSystemFolder;

std::string Timezone::FolderBeside(const std::string& programFolder)
{
    const std::string beside = programFolder + "/zoneinfo";
    std::error_code error;
    return std::filesystem::is_directory(beside, error) ? beside : std::string(kSystemFolder);
}

namespace {

constexpr size_t kHeaderSize = 44;
constexpr int64_t kSecondsPerDay = 86400;
// Version-1 files open with a transition at the lowest 32-bit time that only
// names the type already in force: it changes nothing.
constexpr int64_t kPlaceholderTime = INT32_MIN;
// Bound of ToUTC's widening search (about 35 million years).
constexpr int64_t kMaxSearchStep = int64_t(1) << 50;

// Segments of [A-Za-z0-9_+-] joined by single "/": no "..", no leading or
// trailing "/", so the path stays inside the zone folder.
bool IsZoneName(const std::string& name)
{
    // segment counts characters since the last "/": a "/" at the start or after another finds it
    // zero, and a trailing "/" leaves it zero; "Europe/Paris" passes, "a//b" does not.
    size_t segment = 0;
    for (char c : name) {
        if (c == '/') {
            if (segment == 0)
                return false;
            segment = 0;
            continue;
        }
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '+' || c == '-';
        if (!ok)
            return false;
        ++segment;
    }
    return segment > 0;
}

class ZoneFile {
public:
    // Opens a regular file only; a FIFO or a folder is refused without blocking.
    explicit ZoneFile(const std::string& path)
    {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            fd = -1;
        }
        if (fd >= 0)
            size = static_cast<uint64_t>(st.st_size);
    }
    ~ZoneFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    ZoneFile(const ZoneFile&) = delete;
    ZoneFile& operator=(const ZoneFile&) = delete;

    bool IsOpen() const { return fd >= 0; }
    uint64_t Size() const { return size; }

    // Reads up to n bytes (less only at the end of the file or on an error).
    std::vector<unsigned char> Read(uint64_t n)
    {
        std::vector<unsigned char> bytes(static_cast<size_t>(n));
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        bytes.resize(got);
        return bytes;
    }

private:
    int fd = -1;
    uint64_t size = 0;
};

uint32_t BigEndian32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

int64_t Signed32(const unsigned char* p)
{
    // Casting through int32_t sign-extends, so bytes FF FF FF FF give -1 rather than 4294967295.
    return static_cast<int32_t>(BigEndian32(p));
}

constexpr int64_t FloorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    // Division truncates toward zero; stepping down when there is a remainder and the signs differ
    // floors instead, so FloorDiv(-1, 86400) is -1, not 0.
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

constexpr int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // Years are counted from March so the leap day ends the year, putting January and February in
    // the year before; an era is 400 years of 146097 days. The result is days since 1970-01-01, so
    // (1970, 1, 1) gives 0.
    y -= m <= 2;
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The seconds whose year fits struct tm: from the first of the earliest year
// to the last of the latest.
constexpr int64_t kFirstBrokenDown = DaysFromCivil(int64_t(INT32_MIN) + 1900, 1, 1) * kSecondsPerDay;
constexpr int64_t kLastBrokenDown = DaysFromCivil(int64_t(INT32_MAX) + 1901, 1, 1) * kSecondsPerDay - 1;

// Broken-down UTC form of s; false when the year does not fit struct tm.
bool BreakDown(int64_t s, struct tm* out)
{
    if (s < kFirstBrokenDown || s > kLastBrokenDown)
        return false;
    const int64_t days = FloorDiv(s, kSecondsPerDay);
    const int64_t secs = s - days * kSecondsPerDay;
    // Inverse of DaysFromCivil: days since a March 1 are split into era and day of era, from which
    // year, March-based month and day follow.
    const int64_t z = days + 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2);
    out->tm_year = static_cast<int>(year - 1900);
    out->tm_mon = static_cast<int>(month - 1);
    out->tm_mday = static_cast<int>(day);
    out->tm_hour = static_cast<int>(secs / 3600);
    out->tm_min = static_cast<int>(secs % 3600 / 60);
    out->tm_sec = static_cast<int>(secs % 60);
    // Day 0, 1970-01-01, was a Thursday (tm_wday 4); floor division keeps the result in 0..6 for
    // earlier days, e.g. day -1 gives 3.
    out->tm_wday = static_cast<int>(days - FloorDiv(days + 4, 7) * 7 + 4);
    out->tm_yday = static_cast<int>(days - DaysFromCivil(year, 1, 1));
    return true;
}

}  // namespace

bool Timezone::Converts(int64_t utcSeconds)
{
    // The bounds are moved in by the largest offset a 32-bit gmtoff can add or take away, so
    // utcSeconds plus any offset stays inside what BreakDown accepts.
    return utcSeconds >= kFirstBrokenDown - INT32_MIN && utcSeconds <= kLastBrokenDown - INT32_MAX;
}

Timezone::Timezone(std::string zoneName) : Timezone(defaultFolder, std::move(zoneName)) {}

Timezone::Timezone(std::string folder_, std::string zoneName) : folder(std::move(folder_))
{
    Load(std::move(zoneName));
}

void Timezone::Load(std::string zoneName)
{
    if (zoneName.empty())
        throw Error("Zero length timezone string");
    const bool unknown = zoneName == "Unknown";
    const std::string fileName = unknown ? std::string("UTC") : zoneName;
    const std::string path = folder + "/" + fileName;

    if (!IsZoneName(fileName))
        throw Error("Unable to open file: " + path);
    ZoneFile file(path);
    if (!file.IsOpen())
        throw Error("Unable to open file: " + path);

    const std::vector<unsigned char> header = file.Read(kHeaderSize);
    if (header.size() < kHeaderSize || !std::equal(header.begin(), header.begin() + 4, "TZif"))
        throw Error("Invalid timezone file: " + path);
    // These are the TZif header's transition, type and abbreviation-character counts; the
    // remaining counts are not used, so data after the abbreviations is never read.
    const uint64_t timecnt = BigEndian32(&header[32]);
    const uint64_t typecnt = BigEndian32(&header[36]);
    const uint64_t charcnt = BigEndian32(&header[40]);

    // The counts are checked against what the file holds before anything is sized by them.
    const uint64_t wanted = timecnt * 5 + typecnt * 6 + charcnt;
    const std::vector<unsigned char> body = file.Read(std::min(wanted, file.Size()));
    const unsigned char* p = body.data();
    uint64_t left = body.size();

    // Read into locals first: a failed load keeps the zone loaded before.
    std::vector<int64_t> newTransitions;
    std::vector<int> newTypeIndex;
    std::vector<ttinfo> newTypes;
    if (left < timecnt * 5)
        throw Error("Unable to read timezone data from file: " + path);
    newTransitions.reserve(timecnt);
    for (uint64_t i = 0; i < timecnt; ++i, p += 4)
        newTransitions.push_back(Signed32(p));
    newTypeIndex.reserve(timecnt);
    for (uint64_t i = 0; i < timecnt; ++i, ++p)
        newTypeIndex.push_back(*p);
    left -= timecnt * 5;
    // Select's binary search needs sorted times, and each index must name a type so
    // types[currentType] stays in range.
    if (!std::is_sorted(newTransitions.begin(), newTransitions.end()) ||
        std::any_of(newTypeIndex.begin(), newTypeIndex.end(), [&](int i) { return uint64_t(i) >= typecnt; }))
        throw Error("Unable to read timezone data from file: " + path);

    // At least one type is required because defaultType falls back to type 0.
    if (typecnt == 0 || left < typecnt * 6)
        throw Error("Unable to read timezone type info from file: " + path);
    for (uint64_t i = 0; i < typecnt; ++i, p += 6) {
        ttinfo type;
        type.gmtoff = Signed32(p);
        type.isdst = p[4] != 0;
        type.abbrind = p[5];
        newTypes.push_back(type);
    }
    left -= typecnt * 6;

    if (left < charcnt)
        throw Error("Unable to read timezone abbreviations from file: " + path);
    const char* chars = reinterpret_cast<const char*>(p);
    for (ttinfo& type : newTypes) {
        // An index past the character block leaves the abbreviation empty; one without a NUL stops
        // at the block's end.
        if (uint64_t(type.abbrind) < charcnt) {
            const char* begin = chars + type.abbrind;
            type.abbreviation.assign(begin, std::find(begin, chars + charcnt, '\0'));
        }
    }

    zone = std::move(zoneName);
    transitions = std::move(newTransitions);
    typeIndex = std::move(newTypeIndex);
    types = std::move(newTypes);
    // Times before the first transition take the first non-daylight type, or type 0 when all are
    // daylight; a leading placeholder transition names the type in force instead.
    const auto standard = std::find_if(types.begin(), types.end(), [](const ttinfo& x) { return !x.isdst; });
    defaultType = standard == types.end() ? 0 : int(standard - types.begin());
    if (!transitions.empty() && transitions[0] == kPlaceholderTime)
        defaultType = typeIndex[0];
    // The cached index and ToUTC's correction describe the old transitions, so they start afresh.
    cachedIndex = 0;
    beforeFirst = false;
    currentType = transitions.empty() ? defaultType : typeIndex[0];
    utcCorrection = 0;
    unknownZone = unknown;
}

void Timezone::Select(int64_t t)
{
    const size_t n = transitions.size();
    if (n == 0) {
        currentType = defaultType;
        return;
    }
    // Example: with transitions {100, 200}, t 50 takes defaultType with beforeFirst set, t 150
    // index 0 and t 250 index 1.
    beforeFirst = t < transitions[0];
    if (beforeFirst) {
        cachedIndex = 0;
        currentType = defaultType;
        return;
    }
    size_t idx = cachedIndex;
    // When the cached transition has already begun, only later ones are searched, so conversions
    // moving forward usually need one or two comparisons.
    if (idx < n && transitions[idx] <= t) {
        if (idx + 1 < n && transitions[idx + 1] <= t)
            idx = size_t(std::upper_bound(transitions.begin() + long(idx) + 1, transitions.end(), t) -
                         transitions.begin()) - 1;
    } else {
        // upper_bound gives the first transition after t; the one before it is in force, and t >=
        // transitions[0] keeps the subtraction from wrapping.
        idx = size_t(std::upper_bound(transitions.begin(), transitions.end(), t) - transitions.begin()) - 1;
    }
    cachedIndex = unsigned(idx);
    currentType = typeIndex[idx];
}

struct tm* Timezone::ToLocal(int64_t utcSeconds, struct tm* out, LocalDetails* details)
{
    if (!out)
        return nullptr;
    Select(utcSeconds);
    const ttinfo& type = types[size_t(currentType)];
    const int64_t offset = type.gmtoff;

    *out = tm{};
    int64_t local = 0;
    // When adding the offset overflows, the fields stay zero, as for a year out of range.
    if (!__builtin_add_overflow(utcSeconds, offset, &local) && !BreakDown(local, out))
        *out = tm{};
    out->tm_isdst = type.isdst ? 1 : 0;

    // A clock set back by d repeats the local times of [T, T + d) from [T - d, T).
    int64_t shift = 0;
    // Example: clocks set back at T from offset 7200 to 3600 give d 3600, so UTC in [T, T + 3600)
    // gets shift -3600; in the hour before that set-back the second check gives +3600.
    if (!transitions.empty()) {
        const size_t idx = cachedIndex;
        if (!beforeFirst) {
            const int previous = idx > 0 ? typeIndex[idx - 1] : defaultType;
            const int64_t d = types[size_t(previous)].gmtoff - offset;
            if (d > 0 && utcSeconds < transitions[idx] + d)
                shift = -d;
        }
        const size_t nextIdx = beforeFirst ? 0 : idx + 1;
        if (nextIdx < transitions.size()) {
            const int64_t d = offset - types[size_t(typeIndex[nextIdx])].gmtoff;
            if (d > 0 && utcSeconds >= transitions[nextIdx] - d)
                shift = d;
        }
    }

    if (details) {
        details->isDst = type.isdst ? 1 : 0;
        details->utcOffset = static_cast<int32_t>(offset);
        details->abbreviation = type.abbreviation.c_str();
        details->shift = shift;
    }
    return out;
}

int64_t Timezone::ToUTC(struct tm& local, LocalDetails* details)
{
    LocalDetails own;
    LocalDetails& found = details ? *details : own;
    // A rough estimate from fixed year and month lengths that only seeds the search; subtracting
    // the previous call's error starts near the answer when calls are close together.
    const int64_t guess = (int64_t(local.tm_year) - 70) * 31557600 + int64_t(local.tm_mon) * 2628000 +
                          (int64_t(local.tm_mday) - 1) * kSecondsPerDay + int64_t(local.tm_hour) * 3600 +
                          int64_t(local.tm_min) * 60 + int64_t(local.tm_sec);
    struct tm scratch {};
    auto probe = [&](int64_t t) {
        ToLocal(t, &scratch, &found);
        return CompareTm(local, scratch);
    };

    int64_t result = guess - utcCorrection;
    int c = probe(result);
    if (c != 0) {
        int64_t lo = result;
        int64_t hi = result;
        int64_t step = 3600;
        // A positive c means the wanted fields lie after the probe, so the bracket grows forward,
        // doubling from one hour; the other branch mirrors this backward.
        if (c > 0) {
            hi = lo + step;
            while ((c = probe(hi)) > 0 && step < kMaxSearchStep) {
                step *= 2;
                lo = hi;
                hi += step;
            }
            result = hi;
        } else {
            lo = hi - step;
            while ((c = probe(lo)) < 0 && step < kMaxSearchStep) {
                step *= 2;
                hi = lo;
                lo -= step;
            }
            result = lo;
        }
        // Bisection keeps lo showing earlier fields and hi fields no earlier, ending on a match or
        // on adjacent seconds.
        while (c != 0 && hi - lo > 1) {
            result = lo + (hi - lo) / 2;
            c = probe(result);
            if (c > 0)
                lo = result;
            else if (c < 0)
                hi = result;
        }
        if (c != 0) {
            // No second shows these fields (a gap, or fields out of range):
            // the first one after them, wherever the search started.
            result = hi;
            probe(result);
        }
    }

    // The search stops on whichever instance of a repeated hour it meets; when tm_isdst asks for
    // the other one, shift moves there, e.g. standard time asked for but daylight found adds 3600.
    if (found.shift != 0 && local.tm_isdst != -1 && (local.tm_isdst > 0) != (found.isDst != 0)) {
        result += found.shift;
        ToLocal(result, &scratch, &found);
    }
    local.tm_isdst = scratch.tm_isdst;
    local.tm_wday = scratch.tm_wday;
    local.tm_yday = scratch.tm_yday;
    // The error of this guess, reused by the next call's first probe.
    utcCorrection = guess - result;
    return result;
}

int Timezone::CompareTm(const struct tm& a, const struct tm& b)
{
    // tm_isdst, tm_wday and tm_yday are left out, so ToUTC matches on the fields the caller set.
    const int fa[] = {a.tm_year, a.tm_mon, a.tm_mday, a.tm_hour, a.tm_min, a.tm_sec};
    const int fb[] = {b.tm_year, b.tm_mon, b.tm_mday, b.tm_hour, b.tm_min, b.tm_sec};
    for (size_t i = 0; i < 6; ++i) {
        if (fa[i] != fb[i])
            return fa[i] < fb[i] ? -1 : 1;
    }
    return 0;
}

std::string Timezone::GetAbbreviation() const
{
    return types[size_t(currentType)].abbreviation;
}
