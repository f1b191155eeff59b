/*
 * Turns diagnostic status values into display decisions: clock-delta text into a ClockCheck, a
 * status key into how many banners it hides, and a satellite count into a too-few test.
 */
#include "FluxStatusRules.h"

#include "DiagnosticFlags.h"

#include <algorithm>
#include <iterator>

namespace {

const char* const HidesAllBanners[] = {
    "bm_last_aligner_log",        "bm_last_aligner_log_content",  "bm_last_bm_run_log",
    "bm_last_bm_run_log_content", "bm_last_bm_good_run",          "bm_last_bm_run_copied_to_usb",
    "ptpd_slave.service",         "systemd_timesync.service",     "ptpd.service",
    "stationd receiving gps data", "stationd num sats",           "te_configured",
    "te_resolvable",              "te_reachable",                 "te_valid_key",
    "ds_configured",              "ds_resolvable",                "sonic_storage_within_limit",
    "exports_storage_within_limit",
};

const char* const HidesTwoBanners[] = {"ds_enabled", "co2_raw_storage_within_limit"};

// Compares by content, because comparing a std::string with a const char* compares the text.
template <std::size_t N>
bool Lists(const char* const (&keys)[N], const std::string& key)
{
    return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

} // namespace

const char* const UpgradeRequiredText = "Glendor 2.2.51 or greater \nupgrade required";

ClockCheck ReadClockDelta(const std::string& value)
{
    // Text with no leading number reads as 0 and so counts as consistent.
    const long delta = LeadingInteger(value);
    if (delta >= 10)
        return ClockCheck::Inconsistent;
    if (delta >= 0)
        return ClockCheck::Consistent;
    // Only -1, -2 and -3 have their own results; any other negative, such as -7, leaves the check
    // Unchanged.
    switch (delta) {
    case -1:
        return ClockCheck::NoQgxAddress;
    case -2:
        return ClockCheck::NoSecondsField;
    case -3:
        return ClockCheck::Timeout;
    default:
        return ClockCheck::Unchanged;
    }
}

int BannersHiddenBy(const std::string& key)
{
    // Returns 3 for keys in the first list, 2 for keys in the second, and 0 otherwise.
    if (Lists(HidesAllBanners, key))
        return 3;
    return Lists(HidesTwoBanners, key) ? 2 : 0;
}

bool TooFewSatellites(const std::string& value)
{
    // Exact text only: "3" or " 2" do not count as too few.
    return value == "0" || value == "1" || value == "2";
}
