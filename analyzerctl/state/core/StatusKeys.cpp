/*
 * Maps each StatusKey to the text the status server uses, the value that means all is well, how
 * that value is compared, how many diagnostics banners it hides and which windows read it. Lookups
 * by text serve incoming replies, and lookups by id serve naming and judging keys.
 */
#include "StatusKeys.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace {

// Short aliases for the StatusReader bits, combined with | in each row's readers field.
constexpr unsigned W = FluxWindowReads, D = DiagnosticsReads, P = StatusPanelReads;

// The fields, in order, are id, key text, good value, contains, banners hidden and readers. For
// example, the AlignerLog row accepts any value containing "GOOD", hides 3 banners and is read by
// all three windows (W | D | P = 7). Each StatusKey needs a row here, or RowOf throws.
const StatusKeyRow Rows[] = {
    {StatusKey::SonicConnectionState, "sonic_connection_state", "active", false, 0, W | D | P},
    {StatusKey::ReceivingSonicData, "stationd receiving sonic data", "true", false, 0, W | D | P},
    {StatusKey::GpsVersion, "gps version", "", false, 0, D},
    {StatusKey::LastRunCreated, "bm_last_run_created", "", false, 0, W | D},
    {StatusKey::AlignerLog, "bm_last_aligner_log", "GOOD", true, 3, W | D | P},
    {StatusKey::AlignerLogContent, "bm_last_aligner_log_content", "", false, 3, W | D},
    {StatusKey::RunLog, "bm_last_bm_run_log", "GOOD", true, 3, W | D | P},
    {StatusKey::RunLogContent, "bm_last_bm_run_log_content", "", false, 3, W | D},
    {StatusKey::LastGoodRun, "bm_last_bm_good_run", "", false, 3, W | D},
    {StatusKey::RunCopiedToUsb, "bm_last_bm_run_copied_to_usb", "", false, 3, W | D},
    {StatusKey::RunName, "bm_last_bm_run_name", "", false, 0, W},
    {StatusKey::PtpSlaveService, "ptpd_slave.service", "active", false, 3, W | D},
    {StatusKey::TimesyncService, "systemd_timesync.service", "active", false, 3, W | D},
    {StatusKey::PtpService, "ptpd.service", "active", false, 3, W | D | P},
    {StatusKey::ReceivingGpsData, "stationd receiving gps data", "true", false, 3, W | D | P},
    {StatusKey::SatelliteCount, "stationd num sats", "", false, 3, D | P},
    {StatusKey::ProcessingRun, "processing_bm_run", "", false, 0, D | P},
    {StatusKey::FactoryResetInProgress, "factory_reset_in_progress", "", false, 0, D},
    {StatusKey::CloudProvisioned, "cloud_provisioned", "true", false, 0, W | D},
    {StatusKey::CloudEnabled, "cloud_enabled", "true", true, 0, W},
    {StatusKey::CloudDeviceKey, "cloud_device_key", "", false, 0, W | D},
    {StatusKey::CloudProvisionResult, "cloud_provision_result", "ok", false, 0, W},
    {StatusKey::TessaroConfigured, "te_configured", "configured", false, 3, W | D | P},
    {StatusKey::TessaroResolvable, "te_resolvable", "resolvable", false, 3, W | D | P},
    {StatusKey::TessaroReachable, "te_reachable", "reachable", false, 3, W | D | P},
    {StatusKey::TessaroValidKey, "te_valid_key", "yes", false, 3, D | P},
    {StatusKey::RepositoryEnabled, "ds_enabled", "enabled", false, 2, D | P},
    {StatusKey::RepositoryConfigured, "ds_configured", "configured", false, 3, W | D | P},
    {StatusKey::RepositoryResolvable, "ds_resolvable", "resolvable", false, 3, W | D | P},
    {StatusKey::UploadAttempted, "ds_upload_attempted", "yes", false, 0, D | P},
    {StatusKey::UploadSucceeded, "ds_upload_succeeded", "yes", false, 0, D | P},
    {StatusKey::SonicStorage, "sonic_storage_within_limit", "true", false, 3, D | P},
    {StatusKey::RawStorage, "co2_raw_storage_within_limit", "true", false, 2, D | P},
    {StatusKey::ExportsStorage, "exports_storage_within_limit", "true", false, 3, D | P},
    {StatusKey::QgxEpochTime, "qgx_epoch_time", "", false, 0, D},
    {StatusKey::ClockDelta, "delta", "", false, 0, D | P},
    {StatusKey::MacAddress, "mac_address", "", false, 0, D | P},
    {StatusKey::UsbMounted, "usb_mounted", "yes", false, 0, D | P},
    {StatusKey::UsbWritable, "usb_writable", "yes", false, 0, D | P},
    {StatusKey::DatabaseSize, "gd23_db_size_ok", "ok", false, 0, D | P},
};

const StatusKeyRow& RowOf(StatusKey id)
{
    // A linear search, in which the first row with the id wins.
    const auto row = std::find_if(std::begin(Rows), std::end(Rows), [id](const StatusKeyRow& r) { return r.id == id; });
    // Reached only when an enum value has no row in the table.
    if (row == std::end(Rows))
        throw std::logic_error("status key without a row");
    return *row;
}

} // namespace

const StatusKeyRow* FindStatusKey(const std::string& key)
{
    // The whole key must match exactly, with case, so "Delta" or "delta " finds no row.
    const auto row =
        std::find_if(std::begin(Rows), std::end(Rows), [&key](const StatusKeyRow& r) { return key == r.key; });
    return row == std::end(Rows) ? nullptr : row;
}

const char* StatusKeyText(StatusKey id)
{
    return RowOf(id).key;
}

bool StatusValueGood(StatusKey id, const std::string& value)
{
    // Judged by exclusion rather than by the table: any value other than "0", "1" or "2",
    // including "" or "12", counts as well.
    if (id == StatusKey::SatelliteCount)
        return value != "0" && value != "1" && value != "2";
    const StatusKeyRow& row = RowOf(id);
    // The comparison is exact unless contains is set. With good "active", "active" passes and
    // "inactive" fails. For a contains row such as RunLog, "GOOD (3 runs)" passes.
    return row.contains ? value.find(row.good) != std::string::npos : value == row.good;
}
