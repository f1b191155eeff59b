/*
 * Reads the instrument's data drive through a remote session: file counts of its seven
 * sub-folders, and size and free space from "df". RetrieveDriveInfo first tries the list-files
 * command once for the whole data folder and counts the lines that name each sub-folder. When that
 * command is missing, it runs the count command for each folder instead. Trimmed and OutputLines
 * shape command output for these readers, and the Listing passed in holds the listing text.
 */
#include "DriveInfo.h"

#include <cstdlib>
#include <locale>
#include <sstream>

namespace siphon {

const std::string DataFolder = "/home/orvan/data";

const char* const DriveInfo::FolderNames[FolderCount] = {"raw", "results", "summaries", "archive",
                                                         "kobu", "image", "icos"};

namespace {

// The size and free space of a "df" line: a file system then three whole
// numbers of 1 KiB blocks; false when they do not read.
bool ReadDriveLine(const std::string& line, long long& total, long long& available)
{
    std::istringstream in(line);
    in.imbue(std::locale::classic());
    std::string fileSystem;
    std::string fields[3];
    // The df columns are file system, size, used and available; the used field is read only to
    // check that it is a number.
    if (!(in >> fileSystem >> fields[0] >> fields[1] >> fields[2]))
        return false;
    long long values[3];
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        values[i] = std::strtoll(fields[i].c_str(), &end, 10);
        // An empty field or trailing text such as "12G" rejects the line.
        if (fields[i].empty() || *end != '\0')
            return false;
    }
    // "/dev/sda1 1000 400 600 /home/orvan/data" gives a total of 1000 and 600 available.
    total = values[0];
    available = values[2];
    return true;
}

} // namespace

std::string Trimmed(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    // Every byte up to a space, so tabs, CR and NUL too, is trimmed; the unsigned cast keeps bytes
    // above 127 as text.
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return text.substr(begin, end - begin);
}

std::vector<std::string> OutputLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Reading ends here, so the lines after a long one are dropped as well.
        if (line.size() > 999)
            break;
        lines.push_back(line);
    }
    return lines;
}

bool IsDataDriveMounted(RemoteSession& session)
{
    // A substring test: any df line that mentions the data folder, such as its mount point,
    // counts.
    for (const std::string& line : OutputLines(session.Run("df").out)) {
        if (line.find(DataFolder) != std::string::npos)
            return true;
    }
    return false;
}

int RemoteListCount(RemoteSession& session, const std::string& folder, Listing& listing)
{
    const RemoteSession::CommandOutput output = session.Run("/usr/local/bin/listfiles " + folder);
    const std::string text = Trimmed(output.out + output.err);
    // Output without either error phrase, even empty output, is taken as the listing.
    if (text.find("No such file or directory") == std::string::npos && text.find("not found") == std::string::npos) {
        listing.available = true;
        listing.text = text;
        return 0;
    }
    const std::string count = Trimmed(session.Run("/usr/local/bin/countfiles " + folder).out);
    char* end = nullptr;
    const long value = std::strtol(count.c_str(), &end, 10);
    // Empty or non-numeric output gives 0; "42" gives 42.
    return count.empty() || *end != '\0' ? 0 : static_cast<int>(value);
}

DriveInfo RetrieveDriveInfo(RemoteSession& session, Listing& listing)
{
    DriveInfo info;
    // The result is ignored here; only listing is filled.
    RemoteListCount(session, DataFolder, listing);
    if (listing.available) {
        std::istringstream in(listing.text);
        std::string line;
        while (std::getline(in, line)) {
            for (int folder = 0; folder < DriveInfo::FolderCount; ++folder) {
                // A line counts toward every folder whose path it contains.
                if (!line.empty()
                    && line.find(DataFolder + "/" + DriveInfo::FolderNames[folder]) != std::string::npos)
                    ++info.counts[folder];
            }
        }
    } else {
        info.counted = true;
        for (int folder = 0; folder < DriveInfo::FolderCount; ++folder)
            info.counts[folder] = RemoteListCount(session, DataFolder + "/" + DriveInfo::FolderNames[folder], listing);
    }
    // Header lines and other drives fail the folder test or ReadDriveLine; when several lines
    // match, the last one wins.
    for (const std::string& line : OutputLines(session.Run("df").out)) {
        long long total = 0;
        long long available = 0;
        if (line.find(DataFolder) == std::string::npos || !ReadDriveLine(line, total, available))
            continue;
        info.found = true;
        info.totalBlocks = total;
        info.availableBlocks = available;
    }
    return info;
}

} // namespace siphon
