#pragma once

#include <optional>
#include <string>
#include <vector>

// One field the flux computer reports: its label in the field list (UTF-8),
// the key sent in the request, and the range its values are drawn in.
struct FluxField {
    const char* label;
    const char* key;
    float lowest;
    float highest;
};
extern const FluxField FluxFields[9];
constexpr int FluxFieldCount = 9;

// The lowest and highest drawn value of a key as the answer writes it,
// quoted; any other key takes the whole positive float range.
void FluxFieldRange(const std::string& quotedKey, float& lowest, float& highest);

// "(Fluxes(Report ...))" queries of the Results and Wind charts.
std::string ResultsRequest(int days, const std::string& key);
std::string WindRequest(int days);

// The leading decimal integer of text; fallback when there is none.
int ReadDays(const std::string& text, int fallback);

// A number, or nothing for a null entry or a time that is not a finite
// 64-bit number of seconds.
using ReportValue = std::optional<double>;

// A flux-result answer as the charts read it.
struct FluxReport {
    enum Kind { Other, Series, WindRose };
    struct Field {
        std::string key; // serialised: a text stays in double quotes
        std::vector<ReportValue> data;
    };
    Kind kind = Other;
    std::vector<ReportValue> seconds;
    std::vector<Field> fields;
};

// Reads an answer. False for text the parser rejects, an unfinished object,
// a missing member or one of another type, and a "data" array shorter than
// "seconds": such an answer is ignored.
bool ReadFluxReport(const std::string& text, FluxReport& report);
