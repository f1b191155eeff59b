/*
 * Maps status-server values to display decisions: the clock-delta text to a ClockCheck case, and a
 * status key to the banner count its table row gives.
 */
#include "FluxStatusRules.h"

#include "DiagnosticFlags.h"
#include "StatusKeys.h"

const char* const UpgradeRequiredText = "Glendor 2.2.51 or greater \nupgrade required";

ClockCheck ReadClockDelta(const std::string& value)
{
    const long delta = LeadingInteger(value);
    if (delta >= 10)
        return ClockCheck::Inconsistent;
    if (delta >= 0)
        return ClockCheck::Consistent;
    // Negative values: only -1, -2 and -3 name a cause, so "-7" yields Unchanged.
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
    const StatusKeyRow* row = FindStatusKey(key);
    return row ? row->bannersHidden : 0;
}
