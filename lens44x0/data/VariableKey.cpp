/*
 * Parse splits instrument:tag:name keys at their first two colons, and Build writes that form
 * back.
 */
#include "VariableKey.h"

VariableKey VariableKey::Parse(const std::string& key)
{
    VariableKey parts;
    const auto first = key.find(':');
    if (first == std::string::npos) {
        // With no colon, instrument and name are both the whole key and tag stays empty.
        parts.instrument = key;
        parts.name = key;
        return parts;
    }
    parts.instrument = key.substr(0, first);
    const auto second = key.find(':', first + 1);
    if (second == std::string::npos) {
        parts.tag = key.substr(first + 1);
        // With one colon, name stays the whole key.
        parts.name = key;
        return parts;
    }
    parts.tag = key.substr(first + 1, second - first - 1);
    // The name keeps any further colons.
    parts.name = key.substr(second + 1);
    return parts;
}

std::string VariableKey::Build(const std::string& instrument, const std::string& tag,
                               const std::string& name)
{
    return instrument + ":" + tag + ":" + name;
}
