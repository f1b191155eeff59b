/*
 * Calls the text and command helpers behind the flux window directly, with no window or link. Most
 * tests are table-driven: an array of input and expected-output cases is looped, with the input
 * streamed into any failure message. They pin down the UART state wording, new-model detection,
 * the USB warning boundary and the labels each status-server key fills. They also check brace and
 * parenthesis mapping, plus the commands built for the server, repository, soil-flux, camera,
 * device and processing-file settings. A WindowCommand carries a command and a problem text; an
 * empty problem means the command can go out.
 */
#include "GlendorText.h"

#include <gtest/gtest.h>

TEST(GlendorText, UartStatesInTableOrder)
{
    // Inputs are not matched only exactly: "UART Connected ok" still gives Connected. The two
    // "Connecting" states differ only in their bracketed text, the disconnected text keeps a
    // trailing space, and an empty state gives empty text.
    const std::pair<const char*, const char*> cases[] = {
        {"Connected", "Connected"},
        {"UART Connected ok", "Connected"},
        {"Connecting [got data]", "Synchronizing to anemometer output."},
        {"Connecting [no data]", "Disconnected: Waiting for anemometer output."},
        {"Configuring", "Configuring anemometer settings."},
        {"Disconnected", "Anemometer disconnected. "},
        {"Booting", "Booting"},
        {"", ""},
    };
    for (const auto& [state, shown] : cases)
        EXPECT_EQ(UartStateText(state), shown) << state;
}

TEST(GlendorText, NewUnitsAndUsbWarning)
{
    // "Glendor 2" and "GD3" count as new units; plain "Glendor" and "GD1" do not.
    EXPECT_TRUE(IsNewGlendor("Glendor 2"));
    EXPECT_TRUE(IsNewGlendor("GD3"));
    EXPECT_FALSE(IsNewGlendor("Glendor"));
    EXPECT_FALSE(IsNewGlendor("GD1"));

    struct Case {
        ModelKind modelKind;
        const char* free;
        bool warns;
    };
    // For Model4410, a count of 524287999 warns and 524288000 does not, so the boundary lies
    // between them. A count of 1 warns, while 0, empty and non-numeric text do not. The two 4420DS
    // kinds give no warning at 1000, and "1e6" is read as a positive count that warns for
    // Model4420A.
    const Case cases[] = {
        {Model4410, "524287999", true}, {Model4410, "524288000", false}, {Model4410, "1", true},
        {Model4410, "0", false},        {Model4410, "", false},          {Model4410, "abc", false},
        {Model4420DS, "1000", false},   {Model4420DSDisconnected, "1000", false}, {Model4420A, "1e6", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShowsUsbWarning(c.modelKind, ReadFreeBytes(c.free)), c.warns) << c.modelKind << " " << c.free;
}

TEST(GlendorText, PollKeyEffects)
{
    struct Case {
        StatusItem item;
        std::vector<std::string> captions;
        std::string valueLabel; // empty: no label pair
        std::string text;
    };
    // Some values are compared case-sensitively and replaced by fixed text: "true" gives "active"
    // but "TRUE" gives "not active", and "configured" gives "true" but "Configured" gives "false".
    // The two clock services show their key name. systemd_timesync, "gps version", unknown and
    // empty keys get no labels. cloud_device_key has a value label but no captions.
    const Case cases[] = {
        {{"sonic_connection_state", "active"}, {"lblSonicStatus", "lblSonicConnectState"}, "lblSonicConnectValue",
         "active"},
        {{"stationd receiving sonic data", "true"}, {"lblStationdFeed"}, "lblStationdFeedValue", "active"},
        {{"stationd receiving sonic data", "TRUE"}, {"lblStationdFeed"}, "lblStationdFeedValue", "not active"},
        {{"bm_last_run_created", "r1"}, {"lblBMLatestRun"}, "lblBMLatestRunValue", "r1"},
        {{"bm_last_aligner_log", "GOOD"}, {"lblAlignerLog"}, "lblAlignerLogValue", "GOOD"},
        {{"bm_last_bm_run_log", "x|y"}, {"lblBMLog"}, "lblBMLogValue", "x|y"},
        {{"bm_last_bm_good_run", "g"}, {"lblBMGoodLog"}, "lblBMGoodLogValue", "g"},
        {{"bm_last_bm_run_copied_to_usb", "yes"}, {"lblBMRunCopiedToUSB"}, "lblBMRunCopiedToUSBValue", "yes"},
        {{"ptpd.service", "active"}, {"lblClock", "lblClockService"}, "lblClockServiceValue", "ptpd.service"},
        {{"ptpd_slave.service", "active"}, {"lblClock", "lblClockService"}, "lblClockServiceValue",
         "ptpd_slave.service"},
        {{"systemd_timesync.service", "inactive"}, {}, "", ""},
        {{"stationd receiving gps data", "false"}, {"lblStationdGPSFeed"}, "lblStationdGPSFeedValue", "false"},
        {{"bm_last_bm_run_name", "n"}, {"lblBMRunName"}, "lblBMRunNameValue", "n"},
        {{"te_configured", "configured"}, {"lblConfigured"}, "lblConfiguredValue", "true"},
        {{"te_configured", "Configured"}, {"lblConfigured"}, "lblConfiguredValue", "false"},
        {{"te_resolvable", "resolvable"}, {"lblResolvable"}, "lblResolvableValue", "resolvable"},
        {{"te_reachable", "no"}, {"lblReachable"}, "lblReachableValue", "no"},
        {{"ds_configured", "configured"}, {"lblDSConfigured"}, "lblDSConfiguredValue", "configured"},
        {{"ds_resolvable", "no"}, {"lblDSResolvable"}, "lblDSResolvableValue", "no"},
        {{"cloud_device_key", "K1"}, {}, "lblDeviceKeyValue", "K1"},
        {{"gps version", "1"}, {}, "", ""},
        {{"abc", "abc"}, {}, "", ""},
        {{"", ""}, {}, "", ""},
    };
    for (const Case& c : cases) {
        const std::optional<PollLabels> labels = PollLabelsFor(c.item);
        // Labels must exist exactly where the case names a value label. ASSERT stops the loop
        // before a missing optional is dereferenced.
        ASSERT_EQ(labels.has_value(), !c.valueLabel.empty()) << c.item.key;
        if (!labels)
            continue;
        // The captions are copied into a vector so they compare with the case's list whatever
        // container PollLabels uses.
        EXPECT_EQ(std::vector<std::string>(labels->captions.begin(), labels->captions.end()), c.captions)
            << c.item.key;
        EXPECT_EQ(labels->valueLabel, c.valueLabel);
        EXPECT_EQ(labels->text, c.text) << c.item.key;
    }
}

TEST(GlendorText, ClipboardBracesAndMacField)
{
    // Version, address and fifth field each end with CR LF.
    EXPECT_EQ(DeviceClipboardText("2.2.60", "10.0.0.5", "-"), "2.2.60\r\n10.0.0.5\r\n-\r\n");
    EXPECT_EQ(ToBraces("https://h/(x)(y)"), "https://h/{x}{y}");
    EXPECT_EQ(FromBraces("https://h/{x}"), "https://h/(x)");
    // Spaces and colons alone, colons alone, and empty text all count as an empty MAC field.
    EXPECT_TRUE(IsMacFieldEmpty("  :  :  :  :  :  "));
    EXPECT_TRUE(IsMacFieldEmpty(":::::"));
    EXPECT_TRUE(IsMacFieldEmpty(""));
    EXPECT_FALSE(IsMacFieldEmpty("00:11:22:33:44:55"));
}

TEST(GlendorText, FileTypesPerBoxSet)
{
    struct Case {
        bool enabled, qgx, results, summaries, csv;
        const char* types;
    };
    // When not enabled the result is "off", whatever is ticked. Otherwise the ticked types are
    // joined with '+' in the order qgx, brenmar (results), summary (summaries), csv, and nothing
    // ticked gives an empty string.
    const Case cases[] = {
        {false, true, true, true, true, "off"},
        {true, false, true, true, false, "brenmar+summary"},
        {true, true, true, true, true, "qgx+brenmar+summary+csv"},
        {true, true, false, false, false, "qgx"},
        {true, false, false, false, true, "csv"},
        {true, false, false, false, false, ""},
    };
    for (const Case& c : cases) {
        RepositorySettings settings;
        settings.enabled = c.enabled;
        settings.qgx = c.qgx;
        settings.results = c.results;
        settings.summaries = c.summaries;
        settings.csv = c.csv;
        EXPECT_EQ(RepositoryFileTypes(settings), c.types);
    }
}

TEST(GlendorText, ServerCommandChecks)
{
    struct Case {
        const char* host;
        const char* key;
        std::string problem; // a prefix; empty: sent
        const char* command;
    };
    // A "None" host with an empty key is accepted and sent. A protocol with no address, a host
    // with no protocol, and a parenthesis in the URL or the key are each refused. Problems are
    // matched on their opening words only.
    const Case cases[] = {
        {"https://h.example", "K", "", "(Server(HostName https://h.example)(APIKey K)(UpdateRate 60))"},
        {"None", "", "", "(Server(HostName None)(APIKey )(UpdateRate 60))"},
        {"https://", "K", "You need to specify an address for the server.", ""},
        {"h.example", "K", "You need to specify a protocol", ""},
        {"https://h.example/(x", "K", "Server URL:", ""},
        {"https://h.example", "K)", "Station Key:", ""},
    };
    for (const Case& c : cases) {
        // The rate text "60" goes into UpdateRate as it is.
        const WindowCommand command = ServerCommand(c.host, c.key, "60");
        EXPECT_EQ(command.problem.substr(0, c.problem.size()), c.problem) << c.host;
        EXPECT_EQ(command.problem.empty(), c.problem.empty()) << c.host;
        EXPECT_EQ(command.command, c.command);
    }
}

TEST(GlendorText, RepositoryCommand)
{
    RepositorySettings settings;
    // The parentheses in the URL and the name format go out as braces. The start and stop minutes
    // are sent as plain numbers.
    settings.url = "https://h/(x)";
    settings.userName = "u";
    settings.password = "p";
    settings.nameFormat = "$(a).csv";
    settings.qgx = true;
    settings.startMinutes = 90;
    settings.stopMinutes = 1439;
    EXPECT_EQ(RepositoryCommand(settings).command,
              "(AltServer(HostName https://h/{x})(UserName u)(Password p)(FileTypes qgx)(NameFormat ${a}.csv)"
              "(TransferStart 90)(TransferStop 1439))");

    RepositorySettings off;
    // A disabled repository sends empty fields, "off" and zero times.
    off.enabled = false;
    EXPECT_EQ(RepositoryCommand(off).command,
              "(AltServer(HostName )(UserName )(Password )(FileTypes off)(NameFormat )(TransferStart 0)(TransferStop 0))");

    RepositorySettings empty = settings;
    empty.password.clear();
    // An empty password is reported with the same text as a missing host or user name.
    EXPECT_EQ(RepositoryCommand(empty).problem, "Make sure you enter a host URL, username and password.");
    RepositorySettings noTypes = settings;
    noTypes.qgx = false;
    // With qgx cleared, no file type is left ticked.
    EXPECT_EQ(RepositoryCommand(noTypes).problem, "You must select at least one file type.");

    // CR, LF and tab are refused in all four fields. A closing parenthesis is refused only in the
    // user name and password, since the URL and name format map it to a brace.
    for (auto field : {&RepositorySettings::url, &RepositorySettings::nameFormat, &RepositorySettings::userName,
                       &RepositorySettings::password}) {
        for (const char* bad : {"a\r", "a\n", "a\t", "a)"}) {
            RepositorySettings unsafe = settings;
            unsafe.*field = bad;
            const WindowCommand command = RepositoryCommand(unsafe);
            // Parentheses in URL and name format become braces and pass.
            const bool mapped = std::string(bad) == "a)"
                && (field == &RepositorySettings::url || field == &RepositorySettings::nameFormat);
            EXPECT_EQ(command.problem.empty(), mapped) << bad;
        }
    }
    RepositorySettings nul = settings;
    // The explicit length 11 keeps the embedded NUL and the trailing "x" in the string, so the
    // check sees a NUL inside the URL.
    nul.url = std::string("https://h\0x", 11);
    EXPECT_FALSE(RepositoryCommand(nul).problem.empty());
}

TEST(GlendorText, SoilFluxCameraDeviceAndFileCommands)
{
    // "None" is sent as a host. An empty host and a parenthesis are refused.
    EXPECT_EQ(SoilFluxCommand("None").command, "(Fluxes(Status(Glendor(5620(HostName None)))))");
    EXPECT_EQ(SoilFluxCommand("").problem, "You must enter a hostname for the KV-5620");
    EXPECT_FALSE(SoilFluxCommand("h(").problem.empty());

    // At index 0 the MAC is not sent, leaving a blank field, and only a host is required. Index 1
    // needs both a host and a MAC, and the mask of spaces and colons counts as empty. Index -1
    // sends all fields empty with no checks.
    EXPECT_EQ(CameraCommand(0, "cam1", "00:11:22:33:44:55").command,
              "(Fluxes(Status(Glendor(Camera(HostName cam1)(MACAddr  )(Company StarDot)(Model netcamsc)))))");
    EXPECT_EQ(CameraCommand(0, "", "").problem, "You must enter a hostname for the StarDot phenocam");
    EXPECT_EQ(CameraCommand(1, "cam2", "00:11:22:33:44:55").command,
              "(Fluxes(Status(Glendor(Camera(HostName cam2)(MACAddr 00:11:22:33:44:55)(Company CSI)(Model "
              "cc5mpx)))))");
    EXPECT_EQ(CameraCommand(1, "cam2", "  :  :  :  :  :  ").problem,
              "You must enter a hostname and mac address for the CSI phenocam");
    EXPECT_EQ(CameraCommand(1, "", "00:11:22:33:44:55").problem,
              "You must enter a hostname and mac address for the CSI phenocam");
    EXPECT_EQ(CameraCommand(-1, "", "").command,
              "(Fluxes(Status(Glendor(Camera(HostName )(MACAddr )(Company )(Model )))))");
    EXPECT_FALSE(CameraCommand(0, "cam)", "").problem.empty());

    // "-" and empty text both choose None. A parenthesis in the name is refused.
    EXPECT_EQ(DeviceCommand("gd1").command, "(FluxDevices(Device gd1))");
    EXPECT_EQ(DeviceCommand("-").command, "(FluxDevices(Device None))");
    EXPECT_EQ(DeviceCommand("").command, "(FluxDevices(Device None))");
    EXPECT_FALSE(DeviceCommand("gd(1").problem.empty());

    // Name and data are placed as given; a parenthesis in the file name is refused.
    EXPECT_EQ(ProcessingFileCommand("p.cfg", "YWJj").command, "(Fluxes(ProFile(Name p.cfg)(Data YWJj)))");
    EXPECT_FALSE(ProcessingFileCommand("p(1).cfg", "YWJj").problem.empty());
}
