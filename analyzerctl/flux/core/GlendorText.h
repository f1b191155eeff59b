#pragma once

#include "ModelKind.h"
#include "StatusServerReply.h"

#include <optional>
#include <string>
#include <vector>

// What the flux-computer window shows and sends, without its widgets.

// A second- or third-generation flux computer: its model text holds a 2 or a 3.
bool IsNewGlendor(const std::string& model);

// The anemometer connection as the connection page words it.
std::string UartStateText(const std::string& state);

// The USB drive's free bytes as the status gives them; empty or not a number
// counts 0.
double ReadFreeBytes(const std::string& text);
// Less than 500 MB free, but not nothing, on an analyzer with a USB drive.
bool ShowsUsbWarning(ModelKind modelKind, double freeBytes);

// The device list's row as Ctrl+C copies it: version, IPv4 and IPv6 columns,
// each line ended by CR LF.
std::string DeviceClipboardText(const std::string& version, const std::string& address,
                                const std::string& address6);

// The repository's URL and name format travel with braces for parentheses.
std::string ToBraces(std::string text);
std::string FromBraces(std::string text);

// The MAC field holds nothing but its mask's colons and blanks.
bool IsMacFieldEmpty(const std::string& text);

// One status item's labels on the window: the caption labels to show, the
// value label to show and its text.
struct PollLabels {
    std::vector<const char*> captions;
    const char* valueLabel = nullptr;
    std::string text;
};
// Empty for keys that set no label pair.
std::optional<PollLabels> PollLabelsFor(const StatusItem& item);

// A command the window sends, or the message that stops it (caption "Error").
struct WindowCommand {
    std::string problem;
    std::string command;
};

// The update-rate minutes of the cloud page's entries.
extern const std::vector<std::string> RateValues;

WindowCommand DeviceCommand(const std::string& name);
WindowCommand ServerCommand(const std::string& host, const std::string& apiKey, const std::string& rate);

struct RepositorySettings {
    std::string url;
    std::string userName;
    std::string password;
    std::string nameFormat;
    bool enabled = true;
    bool qgx = false;
    bool results = false;
    bool summaries = false;
    bool csv = false;
    int startMinutes = 0;
    int stopMinutes = 0;
};
// "off" when switched off, else the ticked types joined by "+".
std::string RepositoryFileTypes(const RepositorySettings& settings);
WindowCommand RepositoryCommand(const RepositorySettings& settings);

WindowCommand SoilFluxCommand(const std::string& host);
// makeIndex: 0 StarDot, 1 CSI, any other none.
WindowCommand CameraCommand(int makeIndex, const std::string& host, const std::string& mac);
WindowCommand ProcessingFileCommand(const std::string& fileName, const std::string& data);

// The cloud page's server entries after "None", and the repository page's
// placeholder URL.
extern const std::vector<std::string> CloudServerUrls;
extern const char* const RepositoryUrlPlaceholder;
