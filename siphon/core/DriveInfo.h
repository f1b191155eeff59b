#pragma once

#include "RemoteSession.h"

#include <array>
#include <string>
#include <vector>

namespace siphon {

// The instrument's data folder and its sub-folders.
extern const std::string DataFolder;

// What the instrument's list-files command gave: once it answered, the file
// counts come from its whole listing of the data folder.
struct Listing {
    bool available = false;
    std::string text;
};

// The drive panel's values.
struct DriveInfo {
    enum Folder { Raw, Results, Summaries, Archive, Kobu, Image, Icos, FolderCount };
    static const char* const FolderNames[FolderCount];

    std::array<int, FolderCount> counts{};
    // Whether the counts came from counting each folder (no list-files command).
    bool counted = false;
    // A "df" line of the data drive was read; its 1 KiB blocks.
    bool found = false;
    long long totalBlocks = 0;
    long long availableBlocks = 0;
};

// Blanks and control characters off both ends.
std::string Trimmed(const std::string& text);
// A command's output as the instrument's readers take it: LF-ended lines of
// at most 999 characters; reading stops at a longer one.
std::vector<std::string> OutputLines(const std::string& text);

// Whether "df" shows the data drive mounted.
bool IsDataDriveMounted(RemoteSession& session);
// The list-files command for a folder, falling back to the count command:
// 0 once the listing answers (it is kept in listing), else the count.
int RemoteListCount(RemoteSession& session, const std::string& folder, Listing& listing);
// The counts of the seven folders and the drive's size and free space.
DriveInfo RetrieveDriveInfo(RemoteSession& session, Listing& listing);

} // namespace siphon
