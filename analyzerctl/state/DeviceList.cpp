/*
 * Splits the list on commas and each entry on colons. It keeps fields 0, 1 and 3 of each entry
 * that has at least four fields, in list order.
 */
#include "DeviceList.h"

#include "TextFormat.h"

std::vector<DeviceListEntry> ParseDeviceList(const std::string& text)
{
    std::vector<std::string> entries;
    SplitString(text, ',', entries);
    std::vector<DeviceListEntry> list;
    for (const std::string& entry : entries) {
        std::vector<std::string> fields;
        if (SplitString(entry, ':', fields) >= 4)
            list.push_back({fields[0], fields[1], fields[3]});
    }
    return list;
}
