/*
 * One process-wide map from column header text to units, guarded by a shared mutex so that many
 * loading threads can look units up at once while writes take the lock alone. InitDefaultUnits
 * adds the units of headers whose text carries none; SetColumnUnits adds or replaces single
 * entries, and LookUpUnits reads them.
 */
#include "ColumnUnits.h"

#include <mutex>
#include <utility>

std::map<std::string, std::string> ColumnUnits;
std::shared_mutex ColumnUnitsLock;

void InitDefaultUnits()
{
    {
        // The shared lock is released before the exclusive one is taken; two threads that both
        // find the table empty each write the same defaults, so the table ends up the same.
        std::shared_lock<std::shared_mutex> read(ColumnUnitsLock);
        if (!ColumnUnits.empty())
            return;
    }
    static const std::pair<const char*, const char*> defaults[] = {
        {"MSEC", "msec"},         {"CH4D", "mmol/m^3"},     {"CH4", "umol/mol"},
        {"TEMP", "C"},            {"PRESSURE", "kPa"},      {"RSSI", "%"},
        {"DROPRATE", "%"},        {"DIAG", "DIAG"},         {"REFRSSI", "%"},
        {"LCTSETPT", "C"},        {"LCTACTUAL", "C"},       {"BCTSETPT", "C"},
        {"BCTACTUAL", "C"},       {"CHASSISTEMP", "C"},     {"CHASSISTCCOLDTEMP", "C"},
        {"OPTICSTEMP", "C"},      {"OPTICSRH", "RH"},       {"SUPPLYVOLTAGE", "V"},
        {"CALIBRATING", "BOOL"},  {"BOX", "BOOL"},          {"SAMPLESIG", "%"},
        {"HEATER", "BOOL"},       {"MOTORRPM", "rpm"},      {"MOTORDESIRED", "count"},
        {"MOTORACTUAL", "count"},
    };
    // Assigning through [] replaces any entry already stored under a default header.
    std::unique_lock<std::shared_mutex> write(ColumnUnitsLock);
    for (const auto& entry : defaults)
        ColumnUnits[entry.first] = entry.second;
}

std::string LookUpUnits(const std::string& header)
{
    std::shared_lock<std::shared_mutex> read(ColumnUnitsLock);
    auto found = ColumnUnits.find(header);
    // A copy is returned, so the caller keeps its units after the lock is released.
    return found == ColumnUnits.end() ? std::string() : found->second;
}

void SetColumnUnits(const std::string& header, const std::string& units)
{
    std::unique_lock<std::shared_mutex> write(ColumnUnitsLock);
    ColumnUnits[header] = units;
}
