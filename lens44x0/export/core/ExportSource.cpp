/*
 * Under the caller's lock, keeps shared pointers to every section whose instrument and tag match,
 * in the set's order, and copies that pair's names, units, DIAG bit names and the instrument's
 * version.
 */
#include "ExportSource.h"

ExportSource ExportSource::Take(const DataSet& set, const std::string& instrument, const std::string& tag)
{
    ExportSource source;
    source.instrument = instrument;
    source.tag = tag;
    for (const auto& section : set.fragments) {
        if (section->Instrument() == instrument && section->Tag() == tag)
            source.sections.push_back(section);
    }
    set.GetVariableNames(instrument, tag, source.names);
    set.GetUnits(instrument, tag, source.units);
    set.GetDiagBitNames(instrument, tag, source.diagBitNames);
    source.version = set.GetSoftwareVersion(instrument);
    return source;
}
