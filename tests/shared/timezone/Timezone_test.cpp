/*
 * Tests Timezone against the system zone files and against small version-1 TZif files written to
 * temporary folders. The cases cover conversion of chosen instants, ToUTC with repeated, skipped,
 * out-of-range and unrepresentable times, results that must not depend on earlier calls, load
 * failures and their messages, and the folder search beside a program. They also cover use from
 * ten threads at once. TzifBytes writes a header, transitions, type indices, type records and
 * abbreviation text in that order, and TempFolder::Write stores the result for a Timezone to load
 * by name.
 */
#include "TempFolder.h"
#include "Timezone.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kSystemZones = "/usr/share/zoneinfo";

// Matches one local time type record of the file: UTC offset in seconds, DST flag, and a byte
// index into the abbreviation text.
struct TzType {
    int32_t gmtoff;
    bool isdst;
    uint8_t abbrind;
};

// Appends v big-endian, most significant byte first, as TZif stores its 32-bit numbers.
void Put32(std::string& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((v >> shift) & 0xff));
}

// Version-1 TZif bytes; the counts can be overridden to describe a damaged file.
std::string TzifBytes(const std::vector<int32_t>& transitions, const std::vector<uint8_t>& indices,
                      const std::vector<TzType>& types, const std::string& chars, int64_t timecnt = -1,
                      int64_t typecnt = -1, int64_t charcnt = -1)
{
    std::string out = "TZif";
    // A zero version byte followed by 15 reserved zero bytes marks a version-1 file. Of the six
    // counts that follow, the indicator and leap-second counts are left at zero.
    out.append(16, '\0');
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    // A negative argument means the real size is written; any other value gives a header that
    // disagrees with the body.
    Put32(out, uint32_t(timecnt < 0 ? transitions.size() : size_t(timecnt)));
    Put32(out, uint32_t(typecnt < 0 ? types.size() : size_t(typecnt)));
    Put32(out, uint32_t(charcnt < 0 ? chars.size() : size_t(charcnt)));
    for (int32_t t : transitions)
        Put32(out, uint32_t(t));
    for (uint8_t i : indices)
        out.push_back(char(i));
    // Each type record takes six bytes: four for the offset, one for the DST flag and one for the
    // abbreviation index.
    for (const TzType& t : types) {
        Put32(out, uint32_t(t.gmtoff));
        out.push_back(t.isdst ? 1 : 0);
        out.push_back(char(t.abbrind));
    }
    return out + chars;
}

// Holds three NUL-terminated abbreviations at indices 0, 4 and 8: LMT, DST and STD.
const std::string kChars("LMT\0DST\0STD\0", 12);

// Returns the message of the Error thrown by construction, or "loaded" when the zone loads.
std::string LoadError(const std::string& folder, const std::string& zone)
{
    try {
        Timezone tz(folder, zone);
    } catch (const Timezone::Error& e) {
        return e.what();
    }
    return "loaded";
}

struct LocalCase {
    const char* zone;
    int64_t utc;
    int32_t offset;
    int32_t isDst;
    const char* abbreviation;
    int64_t shift;
    const char* local;
};

std::string Format(const struct tm& tm)
{
    char text[64];
    // The year is widened to long long, so tm_year near INT32_MAX plus 1900 cannot overflow int.
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900LL, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

TEST(TimezoneTest, ConvertsHandPickedInstants)
{
    // A nonzero shift marks an instant inside a repeated local hour. Berlin's 02:50 CEST (00:50
    // UTC) has shift 3600 because 02:50 recurs as CET an hour later. Its 02:10 CET has shift -3600
    // because 02:10 already occurred an hour earlier. The Unknown zone behaves as UTC.
    const LocalCase cases[] = {
        {"Europe/Berlin", 1616893199, 3600, 0, "CET", 0, "2021-03-28 01:59:59"},
        {"Europe/Berlin", 1616893200, 7200, 1, "CEST", 0, "2021-03-28 03:00:00"},  // at the change
        {"Europe/Berlin", 1635641400, 7200, 1, "CEST", 3600, "2021-10-31 02:50:00"},
        {"Europe/Berlin", 1635642600, 3600, 0, "CET", -3600, "2021-10-31 02:10:00"},
        {"Europe/Berlin", 1635642000 + 3600, 3600, 0, "CET", 0, "2021-10-31 03:00:00"},
        {"Europe/Berlin", 1635634800, 7200, 1, "CEST", 0, "2021-10-31 01:00:00"},
        {"Europe/Berlin", -1693706400, 7200, 1, "CEST", 0, "1916-05-01 00:00:00"},
        {"Europe/Berlin", -1693706401, 3600, 0, "CET", 0, "1916-04-30 22:59:59"},
        {"America/Toronto", 1636264200, -14400, 1, "EDT", 3600, "2021-11-07 01:50:00"},
        {"America/Toronto", 1636265400, -18000, 0, "EST", -3600, "2021-11-07 01:10:00"},
        {"America/Toronto", 1625140800, -14400, 1, "EDT", 0, "2021-07-01 08:00:00"},
        {"Asia/Kolkata", 1609459200, 19800, 0, "IST", 0, "2021-01-01 05:30:00"},
        {"Asia/Kolkata", -852076800, 23400, 1, "+0630", 0, "1943-01-01 06:30:00"},
        {"Australia/Lord_Howe", 1610668800, 39600, 1, "+11", 0, "2021-01-15 11:00:00"},
        {"Australia/Lord_Howe", 1625097600, 37800, 0, "+1030", 0, "2021-07-01 10:30:00"},
        {"Australia/Lord_Howe", 1617461400, 39600, 1, "+11", 1800, "2021-04-04 01:50:00"},
        {"Australia/Lord_Howe", 1617462600, 37800, 0, "+1030", -1800, "2021-04-04 01:40:00"},
        {"America/Havana", 1636260600, -14400, 1, "CDT", 3600, "2021-11-07 00:50:00"},
        {"America/Havana", 1636261800, -18000, 0, "CST", -3600, "2021-11-07 00:10:00"},
        {"America/Havana", 1615698000, -14400, 1, "CDT", 0, "2021-03-14 01:00:00"},
        {"Unknown", 951827696, 0, 0, "UTC", 0, "2000-02-29 12:34:56"},
    };
    for (const LocalCase& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.utc));
        Timezone tz(kSystemZones, c.zone);
        struct tm tm {};
        Timezone::LocalDetails d;
        // ToLocal returns the tm pointer it filled.
        ASSERT_EQ(tz.ToLocal(c.utc, &tm, &d), &tm);
        EXPECT_EQ(d.utcOffset, c.offset);
        EXPECT_EQ(d.isDst, c.isDst);
        EXPECT_EQ(tm.tm_isdst, c.isDst);
        EXPECT_STREQ(d.abbreviation, c.abbreviation);
        EXPECT_EQ(tz.GetAbbreviation(), c.abbreviation);
        EXPECT_EQ(d.shift, c.shift);
        EXPECT_EQ(Format(tm), c.local);
    }
}

// A single object converts instants out of order, backwards and repeated. It must match a new
// object for each instant, so anything kept between calls must not change results.
TEST(TimezoneTest, ConversionsInAnyOrderAgreeWithFreshObjects)
{
    Timezone walker(kSystemZones, "America/Toronto");
    const int64_t instants[] = {1600000000, 1600000001, 1636265400, 1700000000, 0, -2000000000,
                                1636264200, 2100000000, 1636265400, -1, 1625140800};
    for (int64_t t : instants) {
        Timezone fresh(kSystemZones, "America/Toronto");
        struct tm a {}, b {};
        Timezone::LocalDetails da, db;
        walker.ToLocal(t, &a, &da);
        fresh.ToLocal(t, &b, &db);
        SCOPED_TRACE(t);
        EXPECT_EQ(Format(a), Format(b));
        EXPECT_EQ(da.utcOffset, db.utcOffset);
        EXPECT_EQ(da.shift, db.shift);
    }
    // Passing no tm gives a null result.
    EXPECT_EQ(walker.ToLocal(0, nullptr, nullptr), nullptr);
}

// Takes a full year and a 1-based month. An isdst of -1 leaves the choice of DST to ToUTC.
struct tm Local(int year, int month, int day, int hour, int minute, int second, int isdst)
{
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = isdst;
    return tm;
}

TEST(TimezoneTest, ToUtcPicksTheInstanceOfARepeatedHour)
{
    Timezone berlin(kSystemZones, "Europe/Berlin");
    // In a repeated hour, tm_isdst chooses the instance: 1 gives the earlier, daylight one. ToUTC
    // writes the weekday, day of year and chosen DST flag back into the tm it is given.
    struct tm summer = Local(2021, 10, 31, 2, 30, 0, 1);
    EXPECT_EQ(berlin.ToUTC(summer, nullptr), 1635640200);  // 00:30 UTC
    EXPECT_EQ(summer.tm_isdst, 1);

    struct tm winter = Local(2021, 10, 31, 2, 30, 0, 0);
    Timezone::LocalDetails d;
    EXPECT_EQ(berlin.ToUTC(winter, &d), 1635643800);  // 01:30 UTC
    EXPECT_EQ(winter.tm_isdst, 0);
    EXPECT_EQ(d.utcOffset, 3600);
    EXPECT_EQ(winter.tm_wday, 0);
    // 31 October 2021 was a Sunday. It is day 303 counting from 0, after 304 days of which January
    // to September hold 273.
    EXPECT_EQ(winter.tm_yday, 303);

    struct tm either = Local(2021, 10, 31, 2, 30, 0, -1);
    const int64_t found = berlin.ToUTC(either, &d);
    EXPECT_TRUE(found == 1635640200 || found == 1635643800) << found;
    EXPECT_EQ(either.tm_isdst, found == 1635640200 ? 1 : 0);

    // Toronto, west of UTC: 01:30 occurs at 05:30 and 06:30 UTC.
    Timezone toronto(kSystemZones, "America/Toronto");
    struct tm early = Local(2021, 11, 7, 1, 30, 0, 1);
    struct tm late = Local(2021, 11, 7, 1, 30, 0, 0);
    EXPECT_EQ(toronto.ToUTC(early, nullptr), 1636263000);
    EXPECT_EQ(toronto.ToUTC(late, nullptr), 1636266600);
}

TEST(TimezoneTest, ToUtcOfAGapTimeGivesASecondBesideTheChange)
{
    Timezone berlin(kSystemZones, "Europe/Berlin");
    struct tm gap = Local(2021, 3, 28, 2, 30, 0, -1);
    const int64_t found = berlin.ToUTC(gap, nullptr);
    // 02:30 on 28 March 2021 does not exist in Berlin. Either the last second before the change or
    // the change itself is accepted.
    EXPECT_TRUE(found == 1616893199 || found == 1616893200) << found;
}

// Fields that no second shows (a gap, fields out of range) give the second
// after them, whatever the zone converted before.
TEST(TimezoneTest, ToUtcOfFieldsNoSecondShowsDoesNotDependOnEarlierConversions)
{
    struct Case {
        const char* zone;
        struct tm fields;
        int64_t first;
    };
    // 30 February 2024 12:00 UTC gives 1709251200, the start of 1 March, not 1 March 12:00: fields
    // that no second shows go to the next second that exists. Berlin's skipped 02:30 likewise
    // gives the change itself, whether isdst is -1 or 0.
    const Case cases[] = {
        {"UTC", Local(401, 5, 52, 10, 176, 97, -1), -49499769600},
        {"UTC", Local(2024, 2, 30, 12, 0, 0, -1), 1709251200},
        {"Europe/Berlin", Local(2021, 3, 28, 2, 30, 0, -1), 1616893200},
        {"Europe/Berlin", Local(2021, 3, 28, 2, 30, 0, 0), 1616893200},
    };
    // Each of these is converted first on a new object, and then the case fields are converted
    // twice on that object. All results must equal those of an object with no history.
    const struct tm earlier[] = {
        Local(401, 5, 52, 10, 176, 97, -1), Local(401, 5, 31, 23, 59, 59, -1), Local(401, 6, 1, 0, 0, 0, -1),
        Local(2024, 3, 1, 0, 0, 0, -1),     Local(1900, 1, 1, 0, 0, 0, -1),    Local(2021, 3, 28, 1, 59, 59, -1),
        Local(2021, 3, 28, 3, 0, 0, -1),    Local(2100, 12, 31, 23, 59, 59, -1),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + Format(c.fields));
        Timezone fresh(kSystemZones, c.zone);
        struct tm fields = c.fields;
        EXPECT_EQ(fresh.ToUTC(fields, nullptr), c.first);
        for (const struct tm& before : earlier) {
            SCOPED_TRACE("after " + Format(before));
            Timezone tz(kSystemZones, c.zone);
            struct tm converted = before;
            tz.ToUTC(converted, nullptr);
            for (int again = 0; again < 2; ++again) {
                fields = c.fields;
                Timezone::LocalDetails details;
                ASSERT_EQ(tz.ToUTC(fields, &details), c.first);
                struct tm local {};
                Timezone::LocalDetails direct;
                tz.ToLocal(c.first, &local, &direct);
                // The details filled by ToUTC must describe the returned instant, as ToLocal of
                // that instant would.
                EXPECT_EQ(details.utcOffset, direct.utcOffset) << "the details describe the result";
                EXPECT_EQ(fields.tm_isdst, local.tm_isdst);
            }
        }
    }
}

TEST(TimezoneTest, ToUtcOfNearbyTimesAndOfUtc)
{
    Timezone kolkata(kSystemZones, "Asia/Kolkata");
    for (int second = 0; second < 120; ++second) {
        // These are 120 consecutive seconds across midnight into 1 March 2024. 1709231280 is 18:28
        // UTC on 29 February, which is 23:58 at +05:30.
        struct tm tm = Local(2024, 2, 29, 23, 58 + second / 60, second % 60, -1);
        ASSERT_EQ(kolkata.ToUTC(tm, nullptr), 1709231280 + second);
    }
    Timezone utc(kSystemZones, "Unknown");
    EXPECT_TRUE(utc.unknownZone);
    struct tm tm = Local(1969, 12, 31, 23, 59, 59, 0);
    // In the Unknown zone, which acts as UTC, 1969-12-31 23:59:59 is -1, a Wednesday (tm_wday 3)
    // and day 364.
    EXPECT_EQ(utc.ToUTC(tm, nullptr), -1);
    EXPECT_EQ(tm.tm_wday, 3);
    EXPECT_EQ(tm.tm_yday, 364);
    tm = Local(2037, 12, 31, 23, 59, 59, 0);
    EXPECT_EQ(utc.ToUTC(tm, nullptr), 2145916799);
}

TEST(TimezoneTest, ToUtcEndsForTimesOutOfRange)
{
    Timezone berlin(kSystemZones, "Europe/Berlin");
    const int years[] = {INT32_MAX, INT32_MIN, 2000000000, -2000000000};
    for (int year : years) {
        struct tm tm = Local(2000, 1, 1, 0, 0, 0, -1);
        tm.tm_year = year;
        tm.tm_mday = INT32_MAX;
        // Years at the ends of the int range, with tm_mday at INT32_MAX, must make ToUTC return;
        // no result is checked.
        berlin.ToUTC(tm, nullptr);
    }
    struct tm tm {};
    Timezone::LocalDetails d;
    berlin.ToLocal(INT64_MAX, &tm, &d);
    // An instant whose year cannot be shown leaves the tm with all fields zero.
    EXPECT_EQ(tm.tm_year, 0);
    berlin.ToLocal(INT64_MIN, &tm, &d);
    EXPECT_EQ(tm.tm_year, 0);
    // Still converts normally afterwards.
    struct tm winter = Local(2021, 1, 1, 12, 0, 0, -1);
    // The result is 11:00 UTC, which is noon CET, showing the object still works after the extreme
    // calls.
    EXPECT_EQ(berlin.ToUTC(winter, nullptr), 1609498800);
}

TEST(TimezoneTest, TimesWhoseYearDoesNotFitGiveNoTimeInAnyZone)
{
    // Zones with the largest offsets a file can hold.
    TempFolder folder;
    // The offsets of INT32_MAX and INT32_MIN seconds are the extremes a file's 32-bit offset can
    // take.
    folder.Write("East", TzifBytes({}, {}, {{INT32_MAX, false, 0}}, kChars));
    folder.Write("West", TzifBytes({}, {}, {{INT32_MIN, false, 0}}, kChars));
    folder.Write("UTC", TzifBytes({}, {}, {{0, false, 0}}, kChars));
    fs::create_symlink(fs::path(kSystemZones) / "Europe" / "Berlin", folder.path + "/Berlin");
    fs::create_symlink(fs::path(kSystemZones) / "America" / "Toronto", folder.path + "/Toronto");
    // The first and last seconds of the years -2147481748 and 2147485547
    // (tm_year INT32_MIN and INT32_MAX), less the largest offsets.
    const int64_t first = -67768040609740800 - int64_t(INT32_MIN);
    const int64_t last = 67768036191676799 - int64_t(INT32_MAX);
    struct Case {
        const char* zone;
        int64_t utc;
        bool converts;
        const char* local;  // empty: all fields 0
    };
    const Case cases[] = {
        {"East", last, true, "2147485547-12-31 23:59:59"},
        {"East", last + 1, false, ""},
        {"West", first, true, "-2147481748-01-01 00:00:00"},
        {"West", first - 1, false, ""},
        {"Berlin", INT64_MIN + 1024, false, ""},  // a flux report's time within a day of -2^63
        {"Berlin", INT64_MIN, false, ""},
        {"Toronto", INT64_MIN + 86399, false, ""},
        {"Berlin", INT64_MAX - 86399, false, ""},
        {"Toronto", INT64_MAX, false, ""},
        {"Unknown", INT64_MIN + 1024, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.utc));
        Timezone tz(folder.path, c.zone);
        // Converts takes no zone, so its limits must already allow for the largest offsets. The
        // East and West cases at those limits agree with it.
        EXPECT_EQ(Timezone::Converts(c.utc), c.converts);
        struct tm tm {};
        // tm_mday starts at 99, so reading 0 afterwards shows that ToLocal overwrote the fields
        // with zeros.
        tm.tm_mday = 99;
        ASSERT_EQ(tz.ToLocal(c.utc, &tm), &tm);
        if (*c.local)
            EXPECT_EQ(Format(tm), c.local);
        else
            EXPECT_EQ(tm.tm_mday, 0) << Format(tm);
    }
}

// CompareTm returns -1, 0 or 1 from year, month, day, hour, minute and second, and ignores the DST
// flag and weekday. Raising one field while lowering the next by 5 must still compare as later, so
// the earlier field decides.
TEST(TimezoneTest, CompareTmUsesTheSixFieldsInOrder)
{
    const struct tm base = Local(2020, 5, 6, 7, 8, 9, 0);
    EXPECT_EQ(Timezone::CompareTm(base, base), 0);
    struct tm other = base;
    other.tm_isdst = 1;
    other.tm_wday = 5;
    EXPECT_EQ(Timezone::CompareTm(base, other), 0);
    int tm::*fields[] = {&tm::tm_year, &tm::tm_mon, &tm::tm_mday, &tm::tm_hour, &tm::tm_min, &tm::tm_sec};
    for (size_t i = 0; i < 6; ++i) {
        struct tm later = base;
        later.*fields[i] += 1;
        if (i + 1 < 6)
            later.*fields[i + 1] -= 5;
        EXPECT_EQ(Timezone::CompareTm(base, later), -1) << i;
        EXPECT_EQ(Timezone::CompareTm(later, base), 1) << i;
    }
}

TEST(TimezoneTest, RegionCityNamesAndUnknown)
{
    Timezone tz(kSystemZones, "America/Argentina/Buenos_Aires");
    EXPECT_EQ(tz.GetZone(), "America/Argentina/Buenos_Aires");
    EXPECT_FALSE(tz.unknownZone);
    // The one-argument constructor loads from defaultFolder.
    Timezone::defaultFolder = kSystemZones;
    Timezone unknown("Unknown");
    EXPECT_TRUE(unknown.unknownZone);
    EXPECT_EQ(unknown.GetFolder(), kSystemZones);
    EXPECT_EQ(unknown.GetAbbreviation(), "UTC");
    struct tm tm {};
    Timezone::LocalDetails d;
    unknown.ToLocal(1234567890, &tm, &d);
    EXPECT_EQ(d.utcOffset, 0);
    EXPECT_EQ(d.isDst, 0);
    EXPECT_EQ(d.shift, 0);
    EXPECT_STREQ(d.abbreviation, "UTC");
    // "UTC" loads a real file and is not flagged unknown; only the name Unknown sets unknownZone.
    Timezone utc(kSystemZones, "UTC");
    EXPECT_FALSE(utc.unknownZone);
}

TEST(TimezoneTest, ZoneFolderBesideTheProgramWhenPresent)
{
    TempFolder program;
    // FolderBeside falls back to the system folder while there is no zoneinfo beside the program,
    // or when that name is a plain file. It picks the program's zoneinfo only once a folder
    // holding a UTC file exists there.
    EXPECT_EQ(Timezone::FolderBeside(program.path), kSystemZones);
    program.Write("zoneinfo", "not a folder");
    EXPECT_EQ(Timezone::FolderBeside(program.path), kSystemZones);
    fs::remove(program.path + "/zoneinfo");
    program.Write("zoneinfo/UTC", "");
    EXPECT_EQ(Timezone::FolderBeside(program.path), program.path + "/zoneinfo");
}

TEST(TimezoneTest, LoadErrorsNameTheFile)
{
    TempFolder folder;
    const std::string& dir = folder.path;
    // Good has one transition at 0 into type 1, an offset of 3600 with abbreviation STD.
    folder.Write("Good", TzifBytes({0}, {1}, {{0, false, 0}, {3600, false, 8}}, kChars));
    folder.Write("Region/Text", "# not a zone file\n");
    folder.Write("Short", "TZif2");
    // The header counts 5 transitions but only 2 are written.
    folder.Write("FewTransitions", TzifBytes({0, 10}, {0, 0}, {{0, false, 0}}, kChars, 5));
    // Index 3 refers to a type that does not exist, since there is one type.
    folder.Write("BadIndex", TzifBytes({0}, {3}, {{0, false, 0}}, kChars));
    // The transitions are in decreasing order.
    folder.Write("Unsorted", TzifBytes({10, 0}, {0, 0}, {{0, false, 0}}, kChars));
    folder.Write("NoTypes", TzifBytes({}, {}, {}, kChars));
    // The header counts 3 types, but only one record and no abbreviation text follow.
    folder.Write("FewTypes", TzifBytes({}, {}, {{0, false, 0}}, "", -1, 3, 0));
    // The header counts 40 abbreviation bytes, but only 12 follow.
    folder.Write("FewChars", TzifBytes({}, {}, {{0, false, 0}}, kChars, -1, -1, 40));
    folder.Write("HugeCounts", TzifBytes({}, {}, {}, "", 0xffffffff, 0xffffffff, 0xffffffff));
    // The pipe has no writer, so the test can only finish if loading reports an error without
    // waiting for data.
    ASSERT_EQ(::mkfifo((dir + "/Fifo").c_str(), 0600), 0);
    fs::create_directories(dir + "/America");

    // Every path in a message is the folder, a slash and the name as given. Unknown loads the
    // folder's UTC file, which this folder lacks.
    const std::pair<std::string, std::string> cases[] = {
        {"", "Zero length timezone string"},
        {"Good", "loaded"},
        {"Missing", "Unable to open file: " + dir + "/Missing"},
        {"Nope/Nowhere", "Unable to open file: " + dir + "/Nope/Nowhere"},
        {"America", "Unable to open file: " + dir + "/America"},
        {"Fifo", "Unable to open file: " + dir + "/Fifo"},
        {"../Good", "Unable to open file: " + dir + "/../Good"},
        {"/etc/passwd", "Unable to open file: " + dir + "//etc/passwd"},
        {"Region//Text", "Unable to open file: " + dir + "/Region//Text"},
        {"Good/", "Unable to open file: " + dir + "/Good/"},
        {"Go od", "Unable to open file: " + dir + "/Go od"},
        {"Region/Text", "Invalid timezone file: " + dir + "/Region/Text"},
        {"Short", "Invalid timezone file: " + dir + "/Short"},
        {"FewTransitions", "Unable to read timezone data from file: " + dir + "/FewTransitions"},
        {"BadIndex", "Unable to read timezone data from file: " + dir + "/BadIndex"},
        {"Unsorted", "Unable to read timezone data from file: " + dir + "/Unsorted"},
        {"HugeCounts", "Unable to read timezone data from file: " + dir + "/HugeCounts"},
        {"NoTypes", "Unable to read timezone type info from file: " + dir + "/NoTypes"},
        {"FewTypes", "Unable to read timezone type info from file: " + dir + "/FewTypes"},
        {"FewChars", "Unable to read timezone abbreviations from file: " + dir + "/FewChars"},
        {"Unknown", "Unable to open file: " + dir + "/UTC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadError(dir, c.first), c.second) << c.first;
}

TEST(TimezoneTest, FailedLoadKeepsThePreviousZone)
{
    TempFolder folder;
    // The header counts 9 transitions but only 2 are written, so Load throws.
    folder.Write("Broken", TzifBytes({0, 10}, {0, 0}, {{0, false, 0}}, kChars, 9));
    fs::create_symlink(fs::path(kSystemZones) / "Europe" / "Berlin", folder.path + "/Berlin");
    Timezone tz(folder.path, "Berlin");
    // After the failed Load, the name and data of Berlin must still be in use: 1609459200 is
    // midnight UTC on 1 January 2021, which is CET, +3600.
    EXPECT_THROW(tz.Load("Broken"), Timezone::Error);
    EXPECT_EQ(tz.GetZone(), "Berlin");
    struct tm tm {};
    Timezone::LocalDetails d;
    tz.ToLocal(1609459200, &tm, &d);
    EXPECT_EQ(d.utcOffset, 3600);
    EXPECT_STREQ(d.abbreviation, "CET");
}

TEST(TimezoneTest, TimesBeforeTheFirstTransitionTakeTheFirstStandardType)
{
    TempFolder folder;
    // Types: 0 daylight, 1 LMT (standard), 2 standard. LMT until 1950, then
    // daylight time until 0, when the clock goes back one hour.
    folder.Write("Early", TzifBytes({-631152000, 0}, {0, 2},
                                    {{7200, true, 4}, {1800, false, 0}, {3600, false, 8}}, kChars));
    folder.Write("AllDaylight", TzifBytes({}, {}, {{7200, true, 4}, {10800, true, 0}}, kChars));
    Timezone early(folder.path, "Early");
    struct tm tm {};
    Timezone::LocalDetails d;
    // Before the first transition, the first standard type is used, which is type 1 (LMT, +1800),
    // not type 0, which is daylight.
    early.ToLocal(-700000000, &tm, &d);
    EXPECT_EQ(d.utcOffset, 1800);
    EXPECT_STREQ(d.abbreviation, "LMT");
    EXPECT_EQ(early.GetAbbreviation(), "LMT");
    early.ToLocal(-631152000 - 60, &tm, &d);
    // The 1950 change moves the clock forward from +1800 to +7200. No local time repeats, so the
    // shift is 0.
    EXPECT_EQ(d.shift, 0);
    early.ToLocal(-631152000, &tm, &d);
    EXPECT_EQ(d.utcOffset, 7200);
    EXPECT_STREQ(d.abbreviation, "DST");
    early.ToLocal(-10, &tm, &d);
    // At 0 the offset falls from 7200 to 3600, so local times in the final hour before 0 recur
    // 3600 seconds later, and those after 0 occurred 3600 seconds earlier.
    EXPECT_EQ(d.shift, 3600);
    early.ToLocal(10, &tm, &d);
    EXPECT_EQ(d.isDst, 0);
    EXPECT_EQ(d.shift, -3600);
    EXPECT_EQ(early.GetAbbreviation(), "STD");

    Timezone allDaylight(folder.path, "AllDaylight");
    // With only daylight types, the first type is taken.
    allDaylight.ToLocal(0, &tm, &d);
    EXPECT_EQ(d.utcOffset, 7200);
    EXPECT_EQ(d.isDst, 1);
}

TEST(TimezoneTest, TenThreadsLoadAndConvertAtOnce)
{
    const char* zones[] = {"Europe/Berlin", "America/Toronto", "Asia/Kolkata", "Australia/Lord_Howe",
                           "America/Havana", "Europe/Dublin", "Pacific/Chatham", "America/Sao_Paulo",
                           "Africa/Casablanca", "Unknown"};
    // Each run builds its own Timezone. The sum mixes the round-trip difference, the day of the
    // month and the offset, so a wrong conversion is likely to change it.
    auto run = [](const char* zone) {
        Timezone tz(kSystemZones, zone);
        int64_t sum = 0;
        for (int64_t t = -2000000000; t < 2100000000; t += 3600 * 13 + 7) {
            struct tm tm {};
            Timezone::LocalDetails d;
            tz.ToLocal(t, &tm, &d);
            // Passing the DST flag back makes a repeated hour map to the same instant.
            tm.tm_isdst = d.isDst;
            sum += tz.ToUTC(tm, nullptr) - t + tm.tm_mday + d.utcOffset;
        }
        return sum;
    };
    std::vector<int64_t> expected;
    for (const char* zone : zones)
        expected.push_back(run(zone));
    std::vector<int64_t> got(10);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < 10; ++i)
        threads.emplace_back([&, i] { got[i] = run(zones[i]); });
    for (std::thread& t : threads)
        t.join();
    // Ten threads running at once must reproduce the sums computed one zone at a time.
    EXPECT_EQ(got, expected);
}

}  // namespace
