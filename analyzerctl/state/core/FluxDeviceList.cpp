/*
 * Reads a flux computer's dotted version text into three numbers and gates the status server on
 * it, comparing major, then minor, then patch.
 */
#include "FluxDeviceList.h"

#include <cstdlib>

namespace {

long VersionPart(const std::string& text)
{
    return std::strtol(text.c_str(), nullptr, 10);
}

} // namespace

FluxVersion ReadFluxVersion(const std::string& text)
{
    const std::size_t first = text.find('.');
    if (first == std::string::npos) {
        const long whole = VersionPart(text);
        return {whole, whole, whole};
    }
    const std::size_t last = text.rfind('.');
    const std::string tail = text.substr(last + 1);
    // With one point, the tail serves as both minor and patch: "3.1" gives 3, 1, 1, while "2.2.53"
    // gives 2, 2, 53.
    const std::string middle = first == last ? tail : text.substr(first + 1, last - first - 1);
    return {VersionPart(text.substr(0, first)), VersionPart(middle), VersionPart(tail)};
}

bool HasStatusServer(const FluxVersion& version)
{
    if (version.major != 2)
        return version.major > 2;
    if (version.minor != 2)
        return version.minor > 2;
    // For example, 2.2.52 gives false, while 2.3.0 and 3.0.0 give true.
    return version.patch >= 53;
}
