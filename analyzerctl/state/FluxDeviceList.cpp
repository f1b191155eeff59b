/*
 * Parses the analyzer's device list into flux-computer entries and reads dotted version texts into
 * numbers. HasStatusServer then compares those numbers part by part.
 */
#include "FluxDeviceList.h"

#include "TextFormat.h"

#include <algorithm>
#include <cstdlib>

namespace {

long VersionPart(const std::string& text)
{
    return std::strtol(text.c_str(), nullptr, 10);
}

} // namespace

std::vector<FluxDevice> ParseFluxDeviceList(const std::string& devList)
{
    std::vector<FluxDevice> devices;
    std::vector<std::string> entries;
    SplitString(devList, ',', entries);
    for (const std::string& entry : entries) {
        std::vector<std::string> fields;
        if (SplitString(entry, ':', fields) < 4)
            continue;
        // A fifth field is taken as the IPv6 address; any fields past it are ignored.
        FluxDevice device{fields[0], fields[1], fields[3], {}, fields.size() > 4};
        if (device.hasAddress6) {
            device.address6 = fields[4];
            std::replace(device.address6.begin(), device.address6.end(), '.', ':');
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

FluxVersion ReadFluxVersion(const std::string& text)
{
    const std::size_t first = text.find('.');
    if (first == std::string::npos) {
        const long whole = VersionPart(text);
        return {whole, whole, whole};
    }
    const std::size_t last = text.rfind('.');
    const std::string tail = text.substr(last + 1);
    // With a single point, first equals last, so minor repeats the tail: "3.7" reads as 3, 7, 7.
    // With more points, minor is the text between the first and last point, so "2.2.53" gives 2,
    // 2, 53.
    const std::string middle = first == last ? tail : text.substr(first + 1, last - first - 1);
    return {VersionPart(text.substr(0, first)), VersionPart(middle), VersionPart(tail)};
}

bool HasStatusServer(const FluxVersion& version)
{
    if (version.major != 2)
        return version.major > 2;
    if (version.minor != 2)
        return version.minor > 2;
    return version.patch >= 53;
}
