/*
 * Builds the remote file lists and picks local names for downloads. ListFileType lists a folder,
 * or for month-split types each of twelve month folders, through ListRemoteDirectory. That
 * function caps the entries at the instrument's count and keeps only accepted names. FreeLocalName
 * adds a number to a path until lstat finds nothing there.
 */
#include "FileLists.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>

namespace siphon {

bool IsListedName(const std::string& name)
{
    static const char* const accepted[] = {".qgx", ".status", ".data", ".metadata", ".zip", ".jpg", ".png", ".txt"};
    // These are substring tests, not suffix tests: "a.txt.bak" is accepted, and any name
    // containing ".part" is refused.
    return name.find(".part") == std::string::npos
        && std::any_of(std::begin(accepted), std::end(accepted),
                       [&](const char* ending) { return name.find(ending) != std::string::npos; });
}

std::string FreeLocalName(const std::string& folder, const std::string& name)
{
    std::string path = folder + name;
    const std::size_t dot = name.rfind('.');
    struct stat status {};
    // lstat makes a dangling symbolic link count as taken; "log.txt" becomes "log(2).txt", then
    // "log(3).txt".
    for (int n = 2; ::lstat(path.c_str(), &status) == 0; ++n) {
        const std::string mark = "(" + std::to_string(n) + ")";
        path = folder + (dot == std::string::npos ? name + mark : name.substr(0, dot) + mark + name.substr(dot));
    }
    return path;
}

std::vector<std::string> ListRemoteDirectory(RemoteSession& session, const std::string& folder, Listing& listing)
{
    // When the list-files command answers, this is 0 and the result is empty.
    const int expected = RemoteListCount(session, folder, listing);
    std::vector<std::string> entries;
    if (expected <= 0)
        return entries;
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    for (const RemoteSession::RemoteFile& file : session.ReadDirectory(folder)) {
        if (static_cast<int>(entries.size()) >= expected)
            break;
        if (IsListedName(file.name))
            entries.push_back(prefix + file.name);
    }
    return entries;
}

std::vector<std::string> ListFileType(RemoteSession& session, const std::string& folder, bool byMonth,
                                      Listing& listing)
{
    // A zero from RemoteListCount, from an empty count or from an answering listing, sends byMonth
    // types to the month folders.
    if (!byMonth || RemoteListCount(session, folder, listing) != 0)
        return ListRemoteDirectory(session, folder, listing);
    std::vector<std::string> entries;
    for (int month = 1; month <= 12; ++month) {
        // The month is appended directly, so folder must end in "/"; the names run from 1 to 12
        // with no leading zero.
        const std::vector<std::string> more = ListRemoteDirectory(session, folder + std::to_string(month) + "/", listing);
        entries.insert(entries.end(), more.begin(), more.end());
    }
    return entries;
}

} // namespace siphon
