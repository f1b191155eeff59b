#pragma once

#include "DriveInfo.h"
#include "RemoteSession.h"

#include <string>
#include <vector>

namespace siphon {

// Whether the per-file lists take a file of that name.
bool IsListedName(const std::string& name);

// The local path for a download that never overwrites: "(2)", "(3)" ...
// inserted before the name's last "." (appended without one).
std::string FreeLocalName(const std::string& folder, const std::string& name);

// The accepted files of one remote folder as list entries (the folder's
// path, a "/", the name), at most as many as the instrument counts there.
std::vector<std::string> ListRemoteDirectory(RemoteSession& session, const std::string& folder, Listing& listing);

// A type's list: its folder, or for raw and results (byMonth) the folders
// "1/" to "12/" below it when the folder itself counts no file.
std::vector<std::string> ListFileType(RemoteSession& session, const std::string& folder, bool byMonth,
                                      Listing& listing);

} // namespace siphon
