/*
 * Turns flux-computer status values into display text and builds the parenthesized command strings
 * the flux-computer window sends. Each builder returns a WindowCommand holding either a problem
 * message or the command text. Typed names and hosts go through CommandTextProblem before any
 * command is composed, and FirstProblem runs several such checks in turn. Texts that must hold
 * parentheses are carried as braces by ToBraces and turned back by FromBraces. PollLabelsFor maps
 * one status item to the labels that show it and the text they get.
 */
#include "GlendorText.h"

#include "CommandInput.h"
#include "NumberFormat.h"

#include <algorithm>

namespace {

// One row of the connection-state table: a substring to look for in the reported state, and the
// sentence shown in its place.
struct UartState {
    const char* contains;
    const char* shown;
};

// Tested in order: "Connecting [no data]" must not read as "Connected".
const UartState UartStates[] = {
    {"Connected", "Connected"},
    {"Connecting [got data]", "Synchronizing to anemometer output."},
    {"Connecting [no data]", "Disconnected: Waiting for anemometer output."},
    {"Configuring", "Configuring anemometer settings."},
    {"Disconnected", "Anemometer disconnected. "},
};

// Free-space threshold in bytes; ShowsUsbWarning warns only for a positive free figure below it.
constexpr double UsbWarningBytes = 524288000.0;

// A status key that shows one label pair with the value as it came.
struct PlainKey {
    const char* key;
    std::vector<const char*> captions;
    const char* valueLabel;
};

// Keys whose value is shown unchanged; captions are the labels made visible next to the value
// label, and may be empty, as for the device key, which shows only its value.
const PlainKey PlainKeys[] = {
    {"sonic_connection_state", {"lblSonicStatus", "lblSonicConnectState"}, "lblSonicConnectValue"},
    {"bm_last_run_created", {"lblBMLatestRun"}, "lblBMLatestRunValue"},
    {"bm_last_aligner_log", {"lblAlignerLog"}, "lblAlignerLogValue"},
    {"bm_last_bm_run_log", {"lblBMLog"}, "lblBMLogValue"},
    {"bm_last_bm_good_run", {"lblBMGoodLog"}, "lblBMGoodLogValue"},
    {"bm_last_bm_run_copied_to_usb", {"lblBMRunCopiedToUSB"}, "lblBMRunCopiedToUSBValue"},
    {"stationd receiving gps data", {"lblStationdGPSFeed"}, "lblStationdGPSFeedValue"},
    {"bm_last_bm_run_name", {"lblBMRunName"}, "lblBMRunNameValue"},
    {"te_resolvable", {"lblResolvable"}, "lblResolvableValue"},
    {"te_reachable", {"lblReachable"}, "lblReachableValue"},
    {"ds_configured", {"lblDSConfigured"}, "lblDSConfiguredValue"},
    {"ds_resolvable", {"lblDSResolvable"}, "lblDSResolvableValue"},
    {"cloud_device_key", {}, "lblDeviceKeyValue"},
};

// Clock-sync service keys; PollLabelsFor reports one only while its value is "active", and shows
// the service name itself.
const char* const ClockServices[] = {"ptpd_slave.service", "systemd_timesync.service", "ptpd.service"};

// Works on its own copy and returns it, so calls can be chained as ToBraces does.
std::string Replaced(std::string text, char from, char to)
{
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

// The first problem of the fields, each a name and its text.
std::string FirstProblem(std::initializer_list<std::pair<const char*, const std::string*>> fields)
{
    // Checks run in the listed order and stop at the first non-empty message, so with two bad
    // fields only the first is reported; an empty result means every field passed.
    for (const auto& [name, text] : fields) {
        std::string problem = CommandTextProblem(name, *text);
        if (!problem.empty())
            return problem;
    }
    return {};
}

} // namespace

const std::vector<std::string> RateValues = {"5", "15", "30", "60", "120", "240"};

const std::vector<std::string> CloudServerUrls = {"https://api.orvancloud.example", "https://test.orvancloud.example",
                                                  "https://api.tessaro.example"};
const char* const RepositoryUrlPlaceholder = "https://repository.example/upload/$(checksum)/$(filename)";

bool IsNewGlendor(const std::string& model)
{
    // True when the model text holds a '2' or a '3' at any position; an empty text gives false.
    return model.find_first_of("23") != std::string::npos;
}

std::string UartStateText(const std::string& state)
{
    // Rows are tried in table order and the first whose text occurs anywhere in the state wins;
    // find is case-sensitive, so "Disconnected" is not taken by the "Connected" row. A state
    // matching no row is returned unchanged.
    for (const UartState& row : UartStates) {
        if (state.find(row.contains) != std::string::npos)
            return row.shown;
    }
    return state;
}

double ReadFreeBytes(const std::string& text)
{
    double value = 0;
    // An unreadable leading number yields 0, which ShowsUsbWarning treats as no figure and so no
    // warning.
    return ReadLeadingNumber(text, value) ? value : 0;
}

bool ShowsUsbWarning(ModelKind modelKind, double freeBytes)
{
    // Never warns for either 4420DS kind, and needs a free figure above zero and strictly under
    // the threshold.
    return modelKind != Model4420DS && modelKind != Model4420DSDisconnected && freeBytes > 0 && freeBytes < UsbWarningBytes;
}

std::string DeviceClipboardText(const std::string& version, const std::string& address,
                                const std::string& address6)
{
    // Each value ends with CR LF, so an empty address still takes its own line.
    return version + "\r\n" + address + "\r\n" + address6 + "\r\n";
}

std::string ToBraces(std::string text)
{
    // Every '(' becomes '{' and every ')' becomes '}' so the text can sit inside a parenthesized
    // command; FromBraces swaps them back, e.g. "a(b)" becomes "a{b}" and back again.
    return Replaced(Replaced(std::move(text), '(', '{'), ')', '}');
}

std::string FromBraces(std::string text)
{
    return Replaced(Replaced(std::move(text), '{', '('), '}', ')');
}

bool IsMacFieldEmpty(const std::string& text)
{
    // True for an empty text or one of only colons and spaces, such as " : : ", meaning no MAC
    // digits were typed.
    return text.find_first_not_of(": ") == std::string::npos;
}

std::optional<PollLabels> PollLabelsFor(const StatusItem& item)
{
    // Keys are compared exactly; a plain key passes its value through untouched.
    for (const PlainKey& row : PlainKeys) {
        if (item.key == row.key)
            return PollLabels{row.captions, row.valueLabel, item.value};
    }
    if (item.key == "stationd receiving sonic data")
        return PollLabels{{"lblStationdFeed"}, "lblStationdFeedValue", item.value == "true" ? "active" : "not active"};
    if (item.key == "te_configured")
        return PollLabels{{"lblConfigured"}, "lblConfiguredValue", item.value == "configured" ? "true" : "false"};
    for (const char* service : ClockServices) {
        if (item.key == service && item.value == "active")
            return PollLabels{{"lblClock", "lblClockService"}, "lblClockServiceValue", item.key};
    }
    // Keys matched by none of the rules give no labels.
    return std::nullopt;
}

WindowCommand DeviceCommand(const std::string& name)
{
    // An empty or "-" selection is sent as "None", e.g. "-" gives "(FluxDevices(Device None))".
    const std::string device = name.empty() || name == "-" ? "None" : name;
    if (std::string problem = CommandTextProblem("Glendor unit", device); !problem.empty())
        return {problem, {}};
    return {{}, "(FluxDevices(Device " + device + "))"};
}

WindowCommand ServerCommand(const std::string& host, const std::string& apiKey, const std::string& rate)
{
    // "None" skips the protocol and address checks but still passes through the text check below.
    if (host != "None") {
        // The protocol text may occur anywhere in the host, not only at its start.
        if (host.find("https://") == std::string::npos && host.find("http://") == std::string::npos)
            return {"You need to specify a protocol for the connection to the server: https or http.", {}};
        if (host.size() <= 8)
            return {"You need to specify an address for the server.", {}};
    }
    if (std::string problem = FirstProblem({{"Server URL", &host}, {"Station Key", &apiKey}}); !problem.empty())
        return {problem, {}};
    // The rate goes in as given; only the host and key pass the text check.
    return {{}, "(Server(HostName " + host + ")(APIKey " + apiKey + ")(UpdateRate " + rate + "))"};
}

std::string RepositoryFileTypes(const RepositorySettings& settings)
{
    // A disabled repository reports "off", which is non-empty and so passes RepositoryCommand's
    // file-type check.
    if (!settings.enabled)
        return "off";
    std::string types = settings.qgx ? "qgx" : "";
    const std::pair<bool, const char*> words[] = {
        {settings.results, "brenmar"}, {settings.summaries, "summary"}, {settings.csv, "csv"}};
    // Ticked types join with "+" in fixed order after qgx, e.g. qgx, results and csv give
    // "qgx+brenmar+csv"; nothing ticked while enabled gives an empty text.
    for (const auto& [ticked, word] : words) {
        if (!ticked)
            continue;
        if (!types.empty())
            types += "+";
        types += word;
    }
    return types;
}

WindowCommand RepositoryCommand(const RepositorySettings& settings)
{
    const std::string url = ToBraces(settings.url);
    const std::string nameFormat = ToBraces(settings.nameFormat);
    // Credentials are required only when enabled; a disabled repository is sent with "off" even if
    // host, user and password are empty.
    if (settings.enabled && (url.empty() || settings.userName.empty() || settings.password.empty()))
        return {"Make sure you enter a host URL, username and password.", {}};
    const std::string types = RepositoryFileTypes(settings);
    if (types.empty())
        return {"You must select at least one file type.", {}};
    // Braces stand for parentheses, so only the other characters can remain.
    const std::string problem = FirstProblem({{"Server URL", &url},
                                              {"Username", &settings.userName},
                                              {"Password", &settings.password},
                                              {"File name format", &nameFormat}});
    if (!problem.empty())
        return {problem, {}};
    // Start and stop minutes are written as decimal integers; username and password go in as
    // typed, without the brace swap.
    return {{},
            "(AltServer(HostName " + url + ")(UserName " + settings.userName + ")(Password " + settings.password
                + ")(FileTypes " + types + ")(NameFormat " + nameFormat + ")(TransferStart "
                + std::to_string(settings.startMinutes) + ")(TransferStop " + std::to_string(settings.stopMinutes)
                + "))"};
}

WindowCommand SoilFluxCommand(const std::string& host)
{
    // The empty test comes first so an empty host gets this message rather than whatever the text
    // check says.
    if (host.empty())
        return {"You must enter a hostname for the KV-5620", {}};
    if (std::string problem = CommandTextProblem("KV-5620 Hostname", host); !problem.empty())
        return {problem, {}};
    return {{}, "(Fluxes(Status(Glendor(5620(HostName " + host + ")))))"};
}

WindowCommand CameraCommand(int makeIndex, const std::string& host, const std::string& mac)
{
    std::string sentMac = mac;
    std::string model;
    std::string company;
    // Index 0 never sends the typed MAC: a single space takes its place.
    if (makeIndex == 0) {
        model = "netcamsc";
        company = "StarDot";
        sentMac = " ";
    } else if (makeIndex == 1) {
        model = "cc5mpx";
        company = "CSI";
        // Index 1 needs both a host and MAC digits; a MAC of separators only counts as missing.
        if (host.empty() || IsMacFieldEmpty(mac))
            return {"You must enter a hostname and mac address for the CSI phenocam", {}};
    }
    // Index 0 rejects an empty host here; any index other than 0 or 1 leaves model and company
    // empty and sends the MAC as typed.
    if (makeIndex == 0 && host.empty())
        return {"You must enter a hostname for the StarDot phenocam", {}};
    if (std::string problem = CommandTextProblem("Camera Hostname", host); !problem.empty())
        return {problem, {}};
    return {{},
            "(Fluxes(Status(Glendor(Camera(HostName " + host + ")(MACAddr " + sentMac + ")(Company " + company
                + ")(Model " + model + ")))))"};
}

WindowCommand ProcessingFileCommand(const std::string& fileName, const std::string& data)
{
    // Only the file name is checked; the data is inserted unchanged.
    if (std::string problem = CommandTextProblem("Processing file name", fileName); !problem.empty())
        return {problem, {}};
    return {{}, "(Fluxes(ProFile(Name " + fileName + ")(Data " + data + ")))"};
}
