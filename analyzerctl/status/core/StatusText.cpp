/*
 * Produces the status views' texts: a verdict drawn from the diagnostic word, the name of the
 * meteo device, the sonic's description, and a check for logging setups that count as
 * incompatible.
 */
#include "StatusText.h"

#include <cctype>

namespace {

struct DiagBit {
    int mask;
    const char* item;
    bool headOnly;
};

// Each entry is a bit that must be set in the diagnostic word, and a clear bit counts as a fault;
// entries marked headOnly are checked only for Model4410.
const DiagBit DiagBits[] = {
    {0x0010, "sync", false},          {0x0020, "PLL", false},         {0x0040, "detector", false},
    {0x0080, "chopper", false},       {0x0100, "head pressure", true}, {0x0200, "aux inputs", true},
    {0x0400, "Tin", true},            {0x0800, "Tout", true},
};

} // namespace

const char* const IncompatibleLoggingText =
    "Incompatible Logging Configuration detected.\n"
    "\n"
    "Continuous logging is no longer supported above 2 Hz.\n"
    "\n"
    "1.  Proceed to Site Setup\n"
    "2.  Select the USB Log File tab.\n"
    "3.  Select a Frequency of 1 Hz to enable the Continuous File Duration option.\n"
    "4.  Select a 30 minute File Duration.\n"
    "5.  Select the desired log frequency\n"
    "6.  Press the \"Apply\" button to commit the change.\n"
    "\n"
    "Completing this procedure will yield a compatible USB Logging Configuration.";

DiagVerdict DiagnosticsVerdict(int diagVal, ModelKind modelKind)
{
    // Only the low 16 bits of diagVal are considered.
    const int word = diagVal & 0xFFFF;
    int faults = 0;
    const char* item = nullptr;
    for (const DiagBit& bit : DiagBits) {
        if (bit.headOnly && modelKind != Model4410)
            continue;
        if ((word & bit.mask) == 0) {
            ++faults;
            item = bit.item;
        }
    }
    // Example: one clear bit gives "Check " plus its item, and two or more give "Service"; the
    // flag is true whenever there is any fault.
    if (faults == 0)
        return {"OK", false};
    if (faults == 1)
        return {std::string("Check ") + item, true};
    return {"Service", true};
}

std::string MeteoDeviceText(const std::string& model, const std::string& device)
{
    if (model == "KOBU")
        return "Orvan KOBU (" + device + ")";
    if (model == "SUTRON")
        return "SUTRON (" + device + ")";
    if (model == "CSI" || model == "CR1000" || model == "CR3000")
        return "CSI (" + device + ")";
    // An unrecognised model gives an empty string.
    return "";
}

bool IsLoggingIncompatible(const std::string& freq, const std::string& split)
{
    // The strings must match exactly, so "5" or "5.00" is not caught.
    return split == "0" && (freq == "5.0" || freq == "10.0" || freq == "20.0");
}

std::string SonicText(const std::string& connection, const std::string& maker, const std::string& model,
                      const std::string& detail)
{
    std::string makerText = maker;
    // Only the maker's first letter is raised to upper case; the model is raised to upper case
    // throughout.
    if (!makerText.empty())
        makerText[0] = char(std::toupper(static_cast<unsigned char>(makerText[0])));
    std::string modelText = model;
    for (char& c : modelText)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // Connection "1" means digital, and any other value, empty included, means analog. Digital
    // text ends in two newlines, followed by the detail in parentheses when one is given.
    if (connection != "1")
        return "Analog:  " + makerText + ":  " + modelText;
    return "Digital:  " + makerText + ":  " + modelText + (detail.empty() ? "\n\n" : "\n\n(" + detail + ")");
}
