#pragma once

#include "ModelKind.h"

#include <string>
#include <vector>

// "OK" for a non-zero flag, else "Service".
std::string DiagnosticText(int flag);

// One health row of the analyzer head: a set bit of DiagVal means healthy.
struct HeadFlag {
    unsigned mask;
    const char* label;
    bool everyKind; // else only for the kinds with an analyzer head
};
extern const std::vector<HeadFlag> HeadFlags;

// True for the kinds with an analyzer head: the KV-4410 and the KV-4420A,
// connected or not.
bool HasAnalyzerHead(ModelKind modelKind);

// The row's text for DiagVal, or "" when the row does not apply to the kind.
std::string HeadFlagText(const HeadFlag& flag, int diagVal, ModelKind modelKind);

// "KV-4410" or "KV-4420" by bit 0x1000 for the analyzer-head kinds,
// "KV-4420DS" for the others.
std::string HeadTypeText(int diagVal, ModelKind modelKind);

// One health row of the DS head: a set bit of DiagBits means a fault.
struct DsFlag {
    unsigned bits;
    const char* label;
};
// In the order the rows are written; the last is the signal row.
extern const std::vector<DsFlag> DsFlags;

// "OK" when none of bits is set in the 16-bit word diagBits, else "Service".
std::string DsFlagText(int diagBits, unsigned bits);
// The signal row: the flag text and the CO2 signal strength in parentheses.
std::string DsSignalText(int diagBits, const std::string& co2SignalText);

// The leading decimal integer of text: blanks skipped, an optional sign and
// the digits up to the first other character; 0 without one.
long LeadingInteger(const std::string& text);
