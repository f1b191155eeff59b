/*
 * Turns the text of the runner's five-line script into a SyncScript. Parse splits the text into
 * lines and checks the fixed first, second and fifth lines. It hands the third line to ParseOpen
 * for the fingerprint, user, host and port, then splits the fourth at its last blank into the
 * local and remote folders. Each check that fails stores a reason and returns false. Fields filled
 * before the failure stay in the script.
 */
#include "SyncScript.h"

#include <sstream>
#include <vector>

namespace {

// compare clamps the length to the text, so a text shorter than the prefix compares unequal and
// gives false.
bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool ParseOpen(const std::string& line, SyncScript& script, std::string& reason)
{
    const std::string prefix = "open -hostkey=";
    // The blank is searched from the end of the prefix, so it is the first blank after the
    // fingerprint. A line shorter than the prefix gives npos and is rejected.
    const std::size_t blank = line.find(' ', prefix.size());
    if (!StartsWith(line, prefix) || blank == std::string::npos) {
        reason = "the third line is not an open command";
        return false;
    }
    script.fingerprint = line.substr(prefix.size(), blank - prefix.size());
    // A size of 7 or less is "SHA256:" with nothing after it, and is rejected.
    if (!StartsWith(script.fingerprint, "SHA256:") || script.fingerprint.size() <= 7) {
        reason = "the open command names no SHA256 host key";
        return false;
    }
    std::string url = line.substr(blank + 1);
    if (!StartsWith(url, "sftp://") || url.find('@') == std::string::npos) {
        reason = "the open command names no sftp://user@host:port";
        return false;
    }
    url = url.substr(7);
    const std::size_t at = url.find('@');
    script.user = url.substr(0, at);
    std::string rest = url.substr(at + 1);
    std::size_t colon;
    // For a bracketed host such as "[fe80::1%25eth0]:22", the host becomes "fe80::1%eth0" and the
    // port is looked for right after ']'. Only the first "%25" is turned back into '%'.
    if (StartsWith(rest, "[")) {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos) {
            reason = "the open command's host is not closed by ]";
            return false;
        }
        script.host = rest.substr(1, close - 1);
        const std::size_t zone = script.host.find("%25");
        if (zone != std::string::npos)
            script.host.replace(zone, 3, "%");
        colon = close + 1;
    } else {
        // Without a ':' the colon is npos and the host takes the whole rest, so the port check
        // that follows rejects the line.
        colon = rest.find(':');
        script.host = rest.substr(0, colon);
    }
    // A ':' must follow the host directly, with at least one character after it.
    if (colon >= rest.size() || rest[colon] != ':' || colon + 1 >= rest.size()) {
        reason = "the open command names no port";
        return false;
    }
    const std::string port = rest.substr(colon + 1);
    if (port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5 || std::stoi(port) == 0
        || std::stoi(port) > 65535 || script.user.empty() || script.host.empty()) {
        reason = "the open command's user, host or port does not read";
        return false;
    }
    script.port = std::stoi(port);
    return true;
}

} // namespace

bool SyncScript::Parse(const std::string& text, SyncScript& script, std::string& reason)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    // getline splits on LF and removing a trailing CR makes CR LF text give the same lines. A
    // final LF adds no empty line, but any blank line counts toward the five.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    if (lines.size() != 5 || lines[0] != "option batch on" || lines[1] != "option confirm off" || lines[4] != "exit") {
        reason = "the script is not the five commands this runner executes";
        return false;
    }
    if (!ParseOpen(lines[2], script, reason))
        return false;
    const std::string prefix = "synchronize local ";
    // The last blank splits the line, so LOCAL may hold blanks. "synchronize local /r" puts that
    // blank at 17, inside the 18-character prefix, and is rejected. "synchronize local a /r" puts
    // it at 19 and gives local "a" and remote "/r".
    const std::size_t blank = lines[3].rfind(' ');
    if (!StartsWith(lines[3], prefix) || blank < prefix.size() + 1) {
        reason = "the fourth line is not a synchronize local command";
        return false;
    }
    script.localFolder = lines[3].substr(prefix.size(), blank - prefix.size());
    script.remoteFolder = lines[3].substr(blank + 1);
    if (script.remoteFolder.empty() || script.remoteFolder[0] != '/') {
        reason = "the remote folder is not an absolute path";
        return false;
    }
    return true;
}
