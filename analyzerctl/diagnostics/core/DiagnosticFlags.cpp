/*
 * Tables and helpers that map diagnostic bit fields onto label names and "OK" or "Service" text.
 */
#include "DiagnosticFlags.h"

#include <cstdlib>

// A set head bit reads OK. Entries whose everyKind is false show blank for models without an
// analyzer head.
const std::vector<HeadFlag> HeadFlags = {
    {0x10, "lblSync", true},          {0x20, "lblPLL", true},       {0x40, "lblDetector", true},
    {0x80, "lblChopper", true},       {0x100, "lblHeadPressure", false}, {0x200, "lblAux", false},
    {0x400, "lblTin", false},         {0x800, "lblTout", false},
};

// DS bits read the other way round: any set bit means Service. The last entry, with two bits, must
// stay last because DsSignalText uses it.
const std::vector<DsFlag> DsFlags = {
    {0x8000, "lblDSIReady"},           {0x2000, "lblTEC"},           {0x0200, "lblChopperTempReady"},
    {0x0800, "lblChopperPower"},       {0x1000, "lblChopperWheelSpeed"}, {0x0100, "lblDetectorTempReady"},
    {0x0400, "lblDetectorPower"},      {0x0010, "lblDSIPressure"},   {0x4008, "lblDSISignal"},
};

std::string DiagnosticText(int flag)
{
    return flag != 0 ? "OK" : "Service";
}

bool HasAnalyzerHead(ModelKind modelKind)
{
    return modelKind == Model4410 || modelKind == Model4420A || modelKind == Model4410Disconnected ||
           modelKind == Model4420ADisconnected;
}

std::string HeadFlagText(const HeadFlag& flag, int diagVal, ModelKind modelKind)
{
    if (!flag.everyKind && !HasAnalyzerHead(modelKind))
        return "";
    // For diagVal 0x30, mask 0x10 gives OK and mask 0x40 gives Service.
    return DiagnosticText(int(unsigned(diagVal) & flag.mask));
}

std::string HeadTypeText(int diagVal, ModelKind modelKind)
{
    if (!HasAnalyzerHead(modelKind))
        return "KV-4420DS";
    return (unsigned(diagVal) & 0x1000) != 0 ? "KV-4410" : "KV-4420";
}

std::string DsFlagText(int diagBits, unsigned bits)
{
    // Only the low 16 bits count. With bits 0x4008, either 0x4000 or 0x0008 being set gives
    // Service.
    return (unsigned(diagBits) & 0xFFFF & bits) == 0 ? "OK" : "Service";
}

std::string DsSignalText(int diagBits, const std::string& co2SignalText)
{
    return DsFlagText(diagBits, DsFlags.back().bits) + " (" + co2SignalText + ")";
}

long LeadingInteger(const std::string& text)
{
    // Leading whitespace is skipped, and text with no digits gives 0.
    return std::strtol(text.c_str(), nullptr, 10);
}
