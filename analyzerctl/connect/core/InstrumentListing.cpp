/*
 * Turns a discovered instrument's text record into its list row and compatibility flag.
 */
#include "InstrumentListing.h"

#include "AnalyzerConfig.h"

InstrumentListing InstrumentListing::Read(const std::map<std::string, std::string>& txt)
{
    InstrumentListing listing;
    ModelKind kind = ModelUnrecognised;
    // std::map visits keys in sorted order, so "model" comes before "ver" and kind is known when
    // compatibility is judged; a record without a model is judged against ModelUnrecognised.
    for (const auto& [key, value] : txt) {
        if (key == "model") {
            if (value == "KV-4420A")
                kind = Model4420A;
            else if (value == "KV-4410")
                kind = Model4410;
            else if (value == "KV-4420DS")
                kind = Model4420DS;
            listing.columns.push_back(value == "KV-4420A" ? "KV-4420 A/RS" : value);
        } else if (key == "ver") {
            listing.columns.push_back(value);
            listing.compatible = IsVersionCompatible(value, kind);
        }
    }
    return listing;
}
