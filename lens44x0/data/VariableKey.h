#pragma once

#include <string>

// A variable key: instrument + ":" + tag + ":" + value name. The value name
// is all the rest and may hold ":" itself.
struct VariableKey {
    std::string instrument;
    std::string tag;
    std::string name;

    static VariableKey Parse(const std::string& key);
    static std::string Build(const std::string& instrument, const std::string& tag,
                             const std::string& name);
};
