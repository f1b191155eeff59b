#pragma once

#include "ModelKind.h"

#include <string>

// The analyzer's health from its diagnostic word: "OK", "Check " + the last
// faulty item, or "Service" for two or more faults. The head items count for
// the KV-4410 only.
struct DiagVerdict {
    std::string text;
    bool warning = false;
};
DiagVerdict DiagnosticsVerdict(int diagVal, ModelKind modelKind);

// The meteorological data logger's name for its model and device; "" for a
// model not known (compared exactly).
std::string MeteoDeviceText(const std::string& model, const std::string& device);

// True when continuous USB logging is set above 2 Hz, which the instrument no
// longer supports.
bool IsLoggingIncompatible(const std::string& freq, const std::string& split);
extern const char* const IncompatibleLoggingText;

// The anemometer line: connection "1" is a digital one with its detail in
// parentheses after a blank line.
std::string SonicText(const std::string& connection, const std::string& maker, const std::string& model,
                      const std::string& detail);
