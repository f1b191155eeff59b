#pragma once

#include <string>
#include <utility>
#include <vector>

namespace siphon {

// A host as a URL's host part: an IPv6 address bracketed, its zone as "%25".
std::string UrlHost(const std::string& host);

// One synchronisation's runs of the outside SFTP program: per folder type a
// script file in the settings folder and one detached run, given the
// password on its standard input; later the runs' result files.
class SyncRuns {
public:
    struct Target {
        std::string host;
        std::string port;
        // The instrument's host key, pinned in the script.
        std::string fingerprint;
        std::string password;
        std::string destination;
        std::string settingsDir;
    };

    // Forgets the runs of the last synchronisation.
    void Clear();
    // Creates destination/folder, writes "folder_directory.txt" and starts the
    // program on it; false (the type counted as failed) when any step failed.
    bool Start(const Target& target, const std::string& name, const std::string& folder);
    // Reads the result files that arrived since; the names of the types that
    // failed so far, in the order they were found.
    const std::vector<std::string>& Failed();

private:
    // Result files not read yet, with their types' names.
    std::vector<std::pair<std::string, std::string>> pending;
    std::vector<std::string> failed;
};

} // namespace siphon
