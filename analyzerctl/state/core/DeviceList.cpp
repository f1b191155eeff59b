/*
 * Splits the analyzer's device-list text into entries, then each entry into fields, keeping name,
 * IPv4 address, version and an optional IPv6 address.
 */
#include "DeviceList.h"

#include "TextFormat.h"

#include <algorithm>

std::vector<DeviceListEntry> ParseDeviceList(const std::string& text)
{
    std::vector<std::string> entries;
    SplitString(text, ',', entries);
    std::vector<DeviceListEntry> list;
    for (const std::string& entry : entries) {
        std::vector<std::string> fields;
        if (SplitString(entry, ':', fields) < 4)
            continue;
        // The third field is not kept, and a fifth field marks an IPv6 address.
        DeviceListEntry unit{fields[0], fields[1], fields[3], {}, fields.size() > 4};
        if (unit.hasAddress6) {
            unit.address6 = fields[4];
            // For example, a field "fe80..1" becomes "fe80::1".
            std::replace(unit.address6.begin(), unit.address6.end(), '.', ':');
        }
        list.push_back(std::move(unit));
    }
    return list;
}
