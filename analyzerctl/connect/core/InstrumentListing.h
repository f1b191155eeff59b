#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// A discovered analyzer's row of the Connect window's instrument list, read
// from its DNS-SD text record.
struct InstrumentListing {
    // After the name: the model ("KV-4420A" shown as "KV-4420 A/RS") and the
    // version, each in the next column, in the order of their keys.
    std::vector<std::string> columns;
    // Whether the version works with this program; set when the record
    // names a version.
    std::optional<bool> compatible;

    static InstrumentListing Read(const std::map<std::string, std::string>& txt);
};
