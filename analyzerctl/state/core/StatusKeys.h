#pragma once

#include <string>

// Every key a flux computer's status server answers with.
enum class StatusKey {
    SonicConnectionState,
    ReceivingSonicData,
    GpsVersion,
    LastRunCreated,
    AlignerLog,
    AlignerLogContent,
    RunLog,
    RunLogContent,
    LastGoodRun,
    RunCopiedToUsb,
    RunName,
    PtpSlaveService,
    TimesyncService,
    PtpService,
    ReceivingGpsData,
    SatelliteCount,
    ProcessingRun,
    FactoryResetInProgress,
    CloudProvisioned,
    CloudEnabled,
    CloudDeviceKey,
    CloudProvisionResult,
    TessaroConfigured,
    TessaroResolvable,
    TessaroReachable,
    TessaroValidKey,
    RepositoryEnabled,
    RepositoryConfigured,
    RepositoryResolvable,
    UploadAttempted,
    UploadSucceeded,
    SonicStorage,
    RawStorage,
    ExportsStorage,
    QgxEpochTime,
    ClockDelta,
    MacAddress,
    UsbMounted,
    UsbWritable,
    DatabaseSize,
};

// Which windows read a key.
enum StatusReader : unsigned {
    FluxWindowReads = 1,
    DiagnosticsReads = 2,
    StatusPanelReads = 4,
};

struct StatusKeyRow {
    StatusKey id;
    const char* key;
    const char* good;   // the value that means all is well; empty where none is judged
    bool contains;      // well when the value contains good rather than equals it
    int bannersHidden;  // diagnostics banners (processing, factory reset, rebooting) it hides first
    unsigned readers;   // StatusReader bits
};

// The row of a key as it came in a reply; nullptr for a key no window reads.
const StatusKeyRow* FindStatusKey(const std::string& key);

const char* StatusKeyText(StatusKey id);

// Whether a value of a judged key means all is well; a satellite count is
// well from three on.
bool StatusValueGood(StatusKey id, const std::string& value);
