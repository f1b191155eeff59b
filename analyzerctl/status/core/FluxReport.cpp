/*
 * Defines the fields the flux charts can show, builds the queries for the Results and Wind charts,
 * and parses their JSON answers into a FluxReport. ReadFluxReport checks the structure of an
 * answer from the top down and rejects it at the first member that is missing or of the wrong
 * type. It tells a series answer from a wind-rose answer by looking in requestId for the tags that
 * ResultsRequest and WindRequest embed.
 */
#include "FluxReport.h"

#include "CJsonArray.h"
#include "CJsonError.h"
#include "CJsonObject.h"
#include "CJsonParser.h"
#include "Timezone.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>

// The ranges FluxFieldRange hands to AddResultsPoints for clamping plotted values.
const FluxField FluxFields[9] = {
    {"H (W/m\u00b2)", "H", -200.0f, 1000.0f},
    {"LE (W/m\u00b2)", "LE", -100.0f, 1000.0f},
    {"ET (mm/hr)", "ET", -0.5f, 5.0f},
    {"CO2 flux (\u00b5mol/m\u00b2/s)", "co2_flux", -60.0f, 40.0f},
    {"CH4 flux (\u00b5mol/m\u00b2/s)", "ch4_flux", -10.0f, 25.0f},
    {"u* (m/s)", "u*", 0.0f, 2.0f},
    {"CO2 (\u00b5mol/mol)", "co2_mole_fraction", 200.0f, 1000.0f},
    {"H2O (mmol/mol)", "h2o_mole_fraction", 0.0f, 60.0f},
    {"CH4 (\u00b5mol/mol)", "ch4_mole_fraction", 1.0f, 20.0f},
};

void FluxFieldRange(const std::string& quotedKey, float& lowest, float& highest)
{
    for (const FluxField& field : FluxFields) {
        // Keys in answers are serialised with quotes, so each table key is wrapped in double
        // quotes before the comparison. Example: "\"co2_flux\"" gives -60 to 40.
        if (quotedKey == '"' + std::string(field.key) + '"') {
            lowest = field.lowest;
            highest = field.highest;
            return;
        }
    }
    // FLT_MIN is the smallest positive float, so for an unknown key any value at or below it is
    // raised to it.
    lowest = FLT_MIN;
    highest = FLT_MAX;
}

std::string ResultsRequest(int days, const std::string& key)
{
    // Example: days 7 and key "H" give "(Fluxes(Report
    // series?field=H&startDate=7&requestId=series_req))".
    return "(Fluxes(Report series?field=" + key + "&startDate=" + std::to_string(days) + "&requestId=series_req))";
}

std::string WindRequest(int days)
{
    // 48 half-hours per day: days 7 asks for the last 336 values.
    return "(Fluxes(Report series?field=wind_dir&field=wind_speed&last=" + std::to_string(days * 48) +
           "&requestId=windrose_req))";
}

int ReadDays(const std::string& text, int fallback)
{
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    // strtol skips leading spaces and stops at the first non-digit. Example: "14 days" gives 14,
    // while "abc" and "99999999" give fallback.
    const long value = std::strtol(start, &end, 10);
    if (end == start || errno == ERANGE || value < -1000000 || value > 1000000)
        return fallback;
    return int(value);
}

namespace {

// The elements of an array of numbers and nulls; false for any other entry.
bool ReadValues(const CJsonValue* value, bool times, std::vector<ReportValue>& out)
{
    if (!value || value->GetType() != CJsonValue::Array)
        return false;
    const auto* array = static_cast<const CJsonArray*>(value);
    for (int i = 0; i < array->Count(); ++i) {
        const CJsonValue* element = array->GetAt(unsigned(i));
        // A null becomes an empty entry, which keeps the indices lined up with seconds.
        if (element->GetType() == CJsonValue::Null) {
            out.emplace_back();
            continue;
        }
        // Any element other than a number or null rejects the whole array.
        if (element->GetType() != CJsonValue::Number)
            return false;
        double number = 0.0;
        static_cast<const CJsonValueNumber*>(element)->GetValue(number);
        // 2^63: a time past it has no 64-bit second; nor can a zone convert
        // one whose year does not fit a broken-down time.
        if (times && !(std::isfinite(number) && std::fabs(number) < 9223372036854775808.0
                       && Timezone::Converts(int64_t(number))))
            out.emplace_back();
        else
            out.emplace_back(number);
    }
    return true;
}

} // namespace

bool ReadFluxReport(const std::string& text, FluxReport& report)
{
    // The report is reset first, so it never carries data from an earlier call; after a false
    // return it may hold what was read before the failure.
    report = FluxReport();
    std::unique_ptr<CJsonObject> doc;
    try {
        doc = CJsonParser::Parse(text);
    } catch (const CJsonError&) {
        return false;
    }
    if (!doc)
        return false;
    const CJsonValue* id = doc->GetValue("requestId");
    const CJsonValue* fields = doc->GetValue("fields");
    if (!id || !fields || fields->GetType() != CJsonValue::Array)
        return false;
    if (!ReadValues(doc->GetValue("seconds"), true, report.seconds))
        return false;
    const auto* fieldArray = static_cast<const CJsonArray*>(fields);
    for (int i = 0; i < fieldArray->Count(); ++i) {
        const CJsonValue* entry = fieldArray->GetAt(unsigned(i));
        if (entry->GetType() != CJsonValue::Object)
            return false;
        const auto* object = static_cast<const CJsonObject*>(entry);
        const CJsonValue* key = object->GetValue("field");
        // label must be present, but its value is not kept.
        if (!key || key->GetType() != CJsonValue::String || !object->GetValue("label"))
            return false;
        FluxReport::Field field;
        field.key = key->ToString();
        if (!ReadValues(object->GetValue("data"), false, field.data))
            return false;
        report.fields.push_back(std::move(field));
    }
    const std::string idText = id->ToString();
    // A requestId containing neither tag leaves kind as Other.
    if (idText.find("series_req") != std::string::npos)
        report.kind = FluxReport::Series;
    else if (idText.find("windrose_req") != std::string::npos)
        report.kind = FluxReport::WindRose;
    // The length check applies only to series answers, and data longer than seconds is accepted;
    // wind-rose lengths are compared later by BuildWindRose.
    if (report.kind == FluxReport::Series) {
        for (const FluxReport::Field& field : report.fields) {
            if (field.data.size() < report.seconds.size())
                return false;
        }
    }
    return true;
}
