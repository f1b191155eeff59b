/*
 * Turns flux-computer status items into label text and builds the parenthesized command strings
 * the flux-computer window sends, each as a WindowCommand carrying either a problem message or the
 * command. A status item is first resolved to a StatusKey row with FindStatusKey; plain keys then
 * show their raw value, while derived keys show text chosen by StatusValueGood. Command builders
 * run CommandTextProblem over typed names and hosts, FirstProblem taking several in order, and
 * texts that must hold parentheses travel as braces through ToBraces and FromBraces.
 */
#include "GlendorText.h"

#include "CommandInput.h"
#include "NumberFormat.h"
#include "StatusKeys.h"

#include <algorithm>

namespace {

// A substring to look for in the reported connection state, paired with the sentence shown
// instead.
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

// Bytes of free space under which ShowsUsbWarning warns, provided the figure is above zero.
constexpr double UsbWarningBytes = 524288000.0;

// A status key that shows one label pair with the value as it came.
struct PlainKey {
    StatusKey key;
    std::vector<const char*> captions;
    const char* valueLabel;
};

// Keyed by StatusKey id, these rows show the value exactly as reported; an empty captions list, as
// for the device key, makes only the value label visible.
const PlainKey PlainKeys[] = {
    {StatusKey::SonicConnectionState, {"lblSonicStatus", "lblSonicConnectState"}, "lblSonicConnectValue"},
    {StatusKey::LastRunCreated, {"lblBMLatestRun"}, "lblBMLatestRunValue"},
    {StatusKey::AlignerLog, {"lblAlignerLog"}, "lblAlignerLogValue"},
    {StatusKey::RunLog, {"lblBMLog"}, "lblBMLogValue"},
    {StatusKey::LastGoodRun, {"lblBMGoodLog"}, "lblBMGoodLogValue"},
    {StatusKey::RunCopiedToUsb, {"lblBMRunCopiedToUSB"}, "lblBMRunCopiedToUSBValue"},
    {StatusKey::ReceivingGpsData, {"lblStationdGPSFeed"}, "lblStationdGPSFeedValue"},
    {StatusKey::RunName, {"lblBMRunName"}, "lblBMRunNameValue"},
    {StatusKey::TessaroResolvable, {"lblResolvable"}, "lblResolvableValue"},
    {StatusKey::TessaroReachable, {"lblReachable"}, "lblReachableValue"},
    {StatusKey::RepositoryConfigured, {"lblDSConfigured"}, "lblDSConfiguredValue"},
    {StatusKey::RepositoryResolvable, {"lblDSResolvable"}, "lblDSResolvableValue"},
    {StatusKey::CloudDeviceKey, {}, "lblDeviceKeyValue"},
};

// Clock-sync service ids; one shows only while StatusValueGood accepts its value.
const StatusKey ClockServices[] = {StatusKey::PtpSlaveService, StatusKey::TimesyncService, StatusKey::PtpService};

// Operates on a copy and returns it, which lets ToBraces and FromBraces nest two calls.
std::string Replaced(std::string text, char from, char to)
{
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

// The first problem of the fields, each a name and its text.
std::string FirstProblem(std::initializer_list<std::pair<const char*, const std::string*>> fields)
{
    // Stops at the first field whose check returns a message, in list order; all fields passing
    // gives an empty text.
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
    // Any '2' or '3' anywhere in the model text makes this true; an empty text gives false.
    return model.find_first_of("23") != std::string::npos;
}

std::string UartStateText(const std::string& state)
{
    // First matching row in table order wins, with a case-sensitive substring test, so
    // "Disconnected" does not hit the "Connected" row; no match returns the state as given.
    for (const UartState& row : UartStates) {
        if (state.find(row.contains) != std::string::npos)
            return row.shown;
    }
    return state;
}

double ReadFreeBytes(const std::string& text)
{
    double value = 0;
    // Falls back to 0 when no leading number can be read, which keeps ShowsUsbWarning silent.
    return ReadLeadingNumber(text, value) ? value : 0;
}

bool ShowsUsbWarning(ModelKind modelKind, double freeBytes)
{
    // Both 4420DS kinds never warn; other kinds need 0 < freeBytes < threshold.
    return modelKind != Model4420DS && modelKind != Model4420DSDisconnected && freeBytes > 0 && freeBytes < UsbWarningBytes;
}

std::string DeviceClipboardText(const std::string& version, const std::string& address,
                                const std::string& address6)
{
    // Three CR LF terminated lines: version, then the two addresses, each kept even when empty.
    return version + "\r\n" + address + "\r\n" + address6 + "\r\n";
}

std::string ToBraces(std::string text)
{
    // Parentheses become braces so the value cannot close the surrounding command early; e.g.
    // "x(y)" gives "x{y}", and FromBraces restores it.
    return Replaced(Replaced(std::move(text), '(', '{'), ')', '}');
}

std::string FromBraces(std::string text)
{
    return Replaced(Replaced(std::move(text), '{', '('), '}', ')');
}

bool IsMacFieldEmpty(const std::string& text)
{
    // An empty text, or one of only ':' and ' ' such as " : : ", counts as no MAC typed.
    return text.find_first_not_of(": ") == std::string::npos;
}

std::optional<PollLabels> PollLabelsFor(const StatusItem& item)
{
    // Key text that FindStatusKey does not know yields no labels before any table is consulted.
    const StatusKeyRow* row = FindStatusKey(item.key);
    if (!row)
        return std::nullopt;
    for (const PlainKey& plain : PlainKeys) {
        // Plain keys match on the resolved id and show the item's raw value.
        if (row->id == plain.key)
            return PollLabels{plain.captions, plain.valueLabel, item.value};
    }
    // Worked out once for the derived keys below; what counts as good is left to StatusValueGood.
    const bool good = StatusValueGood(row->id, item.value);
    if (row->id == StatusKey::ReceivingSonicData)
        return PollLabels{{"lblStationdFeed"}, "lblStationdFeedValue", good ? "active" : "not active"};
    if (row->id == StatusKey::TessaroConfigured)
        return PollLabels{{"lblConfigured"}, "lblConfiguredValue", good ? "true" : "false"};
    for (StatusKey service : ClockServices) {
        // The clock label shows item.key, the key text as received, and only while the service's
        // value is good.
        if (row->id == service && good)
            return PollLabels{{"lblClock", "lblClockService"}, "lblClockServiceValue", item.key};
    }
    // Known keys with no display rule also give no labels.
    return std::nullopt;
}

WindowCommand DeviceCommand(const std::string& name)
{
    // An empty or "-" choice is sent as "None", so "-" produces "(FluxDevices(Device None))".
    const std::string device = name.empty() || name == "-" ? "None" : name;
    if (std::string problem = CommandTextProblem("Glendor unit", device); !problem.empty())
        return {problem, {}};
    return {{}, "(FluxDevices(Device " + device + "))"};
}

WindowCommand ServerCommand(const std::string& host, const std::string& apiKey, const std::string& rate)
{
    // The literal "None" bypasses the protocol and length checks, though it still goes through the
    // text check.
    if (host != "None") {
        if (host.find("https://") == std::string::npos && host.find("http://") == std::string::npos)
            return {"You need to specify a protocol for the connection to the server: https or http.", {}};
        if (host.size() <= 8)
            return {"You need to specify an address for the server.", {}};
    }
    if (std::string problem = FirstProblem({{"Server URL", &host}, {"Station Key", &apiKey}}); !problem.empty())
        return {problem, {}};
    // The rate is placed unchecked; only host and station key are tested.
    return {{}, "(Server(HostName " + host + ")(APIKey " + apiKey + ")(UpdateRate " + rate + "))"};
}

std::string RepositoryFileTypes(const RepositorySettings& settings)
{
    // "off" for a disabled repository is non-empty, so RepositoryCommand never reports a missing
    // file type then.
    if (!settings.enabled)
        return "off";
    std::string types = settings.qgx ? "qgx" : "";
    const std::pair<bool, const char*> words[] = {
        {settings.results, "brenmar"}, {settings.summaries, "summary"}, {settings.csv, "csv"}};
    // Joins ticked types with "+" after qgx in fixed order; e.g. results and summaries alone give
    // "brenmar+summary".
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
    // Host, user and password are demanded only while enabled; when disabled they are sent as they
    // are, with types "off".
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
    // Minutes are written with std::to_string; the user name and password are not brace-swapped.
    return {{},
            "(AltServer(HostName " + url + ")(UserName " + settings.userName + ")(Password " + settings.password
                + ")(FileTypes " + types + ")(NameFormat " + nameFormat + ")(TransferStart "
                + std::to_string(settings.startMinutes) + ")(TransferStop " + std::to_string(settings.stopMinutes)
                + "))"};
}

WindowCommand SoilFluxCommand(const std::string& host)
{
    // Checked before the text check, so an empty host gets this specific message.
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
    // For index 0 the typed MAC is replaced by a single space.
    if (makeIndex == 0) {
        model = "netcamsc";
        company = "StarDot";
        sentMac = " ";
    } else if (makeIndex == 1) {
        model = "cc5mpx";
        company = "CSI";
        // Index 1 demands a host and real MAC digits; separators alone count as missing.
        if (host.empty() || IsMacFieldEmpty(mac))
            return {"You must enter a hostname and mac address for the CSI phenocam", {}};
    }
    // Other indexes than 0 and 1 keep model and company empty and send the MAC unchanged.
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
    // The data text is not checked; only the file name is.
    if (std::string problem = CommandTextProblem("Processing file name", fileName); !problem.empty())
        return {problem, {}};
    return {{}, "(Fluxes(ProFile(Name " + fileName + ")(Data " + data + ")))"};
}
