#pragma once

#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

// One zone of a zoneinfo folder (version-1 TZif data) converting UTC seconds
// to local time and back. One thread at a time per object: conversions update
// the cached transition index and the correction of ToUTC.
class Timezone {
public:
    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // One local-time type of the file.
    struct ttinfo {
        int64_t gmtoff = 0;  // seconds east of UTC
        bool isdst = false;
        int abbrind = 0;
        std::string abbreviation;
    };

    // What a conversion found.
    struct LocalDetails {
        int32_t isDst = 0;
        int32_t utcOffset = 0;
        const char* abbreviation = "";  // owned by the Timezone, valid while it lives and until Load
        // Non-zero only inside a local hour that occurs twice: the distance in
        // seconds to the other UTC instant of the same local time.
        int64_t shift = 0;
    };

    // Folder used by the one-argument constructor; set once at program start.
    static std::string defaultFolder;

    // The "zoneinfo" folder inside programFolder when there is one, else the
    // system's zone folder.
    static std::string FolderBeside(const std::string& programFolder);

    explicit Timezone(std::string zoneName);
    Timezone(std::string folder, std::string zoneName);

    // Replaces the zone. On failure throws Error and keeps the zone loaded before.
    // "Unknown" reads the zone "UTC" and sets unknownZone.
    void Load(std::string zoneName);

    // Broken-down local time of utcSeconds into *out; returns out (null when
    // out is null). A local time whose year does not fit struct tm gives all
    // fields 0.
    struct tm* ToLocal(int64_t utcSeconds, struct tm* out, LocalDetails* details = nullptr);
    // Whether ToLocal breaks utcSeconds down in every zone, whatever its
    // offset: about two thousand million years either side of 1970.
    static bool Converts(int64_t utcSeconds);

    // UTC seconds of a local time (year, month, day, hour, minute, second of
    // local). local.tm_isdst 1 or 0 picks the instance of a repeated hour, -1
    // takes the first found. On return tm_isdst, tm_wday and tm_yday describe
    // the result. Fields that no second shows (a local time inside a forward
    // gap, fields out of range) give the first second after them, whatever
    // was converted before.
    int64_t ToUTC(struct tm& local, LocalDetails* details = nullptr);

    // -1, 0 or 1 by year, month, day, hour, minute and second.
    static int CompareTm(const struct tm& a, const struct tm& b);

    // Abbreviation of the type selected by the latest conversion.
    std::string GetAbbreviation() const;

    const std::string& GetFolder() const { return folder; }
    const std::string& GetZone() const { return zone; }

    // The zone name given was "Unknown" (read as UTC).
    bool unknownZone = true;

private:
    void Select(int64_t t);

    std::string folder;
    std::string zone;
    std::vector<int64_t> transitions;
    std::vector<int> typeIndex;
    std::vector<ttinfo> types;
    unsigned cachedIndex = 0;
    int defaultType = 0;   // type of times before the first transition
    int currentType = 0;   // type selected by the latest conversion
    bool beforeFirst = false;
    int64_t utcCorrection = 0;
};
