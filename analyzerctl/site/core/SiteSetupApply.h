#pragma once

#include <string>
#include <utility>
#include <vector>

class xtree;

// Everything the site-setup window's OK and Apply read of the window.
struct SiteSetupState {
    // Change flags of the groups.
    bool metadataChanged = false;
    bool syncChanged = false;
    bool co2ListChanged = false;
    bool ch4ListChanged = false;
    bool usbOptionsChanged = false;

    // The connection.
    bool isDsAnalyzer = false;
    bool dsNoAnemometer = false;
    std::string analyzerKey;

    // Site and station.
    bool useGps = false;
    std::string altitude;
    double latitude = 0; // magnitudes in decimal degrees
    bool latitudeSouth = false;
    double longitude = 0;
    bool longitudeWest = false;
    std::string stationName;
    std::string siteName;
    std::string canopyHeight;
    std::string roughnessLength;
    std::string displacementHeight;
    std::string gpsFormat;

    // The anemometer. Empty keys: no valid selection in that list.
    std::string manufacturerKey;
    std::string manufacturerText;
    std::string modelKey;
    bool noAnemometer = false;
    bool digitalSonic = false;
    int sonicPortIndex = 0;
    std::string serialNumber;
    std::string softwareVersion;
    std::string sonicHeight;
    std::string windFormatKey;
    std::string northAlignmentKey;
    std::string northOffset;
    bool headCorrection = false;

    // The CO2/H2O and CH4 analyzers.
    std::string northSeparation;
    std::string eastSeparation;
    std::string verticalSeparation;
    std::string tubeLength;
    std::string tubeDiameter;
    std::string ch4Model; // the CH4 head's label: "None" or empty without one
    std::string ch4NorthSeparation;
    std::string ch4EastSeparation;
    std::string ch4VerticalSeparation;

    // Logged values: node name and check mark, in list order.
    std::vector<std::pair<std::string, bool>> co2Values;
    std::vector<std::pair<std::string, bool>> ch4Values;
    bool log4470Status = false;

    // USB file options.
    std::string logFreq;    // "1.0" ... "20.0"
    int durationIndex = -1; // selected file duration, -1 none
    enum class WhenFull { Stop, Delete, DeleteAll } whenFull = WhenFull::Stop;

    bool syncClock = false;
};

// The message ("Error" box) for the first field the apply must not write or
// send as typed; empty when every field may go.
std::string SiteSetupInputProblem(const SiteSetupState& state);

// Writes the metadata into the local tree under
// "(KV4410(Outputs(Logging(Metadata" and returns the command text of the
// changed groups, empty when none changed. A path the tree lacks throws
// xmlError before anything is sent.
std::string ApplySiteSetup(xtree& tree, const SiteSetupState& state);
