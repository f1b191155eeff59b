#pragma once

#include <string>

// The one script the runner executes, exactly these five lines:
//   option batch on
//   option confirm off
//   open -hostkey=SHA256:... sftp://USER@HOST:PORT   (an IPv6 host in brackets, zone as %25)
//   synchronize local LOCAL REMOTE/                  (LOCAL is all up to the last blank)
//   exit
struct SyncScript {
    std::string fingerprint;
    std::string user;
    std::string host;
    int port = 22;
    std::string localFolder;
    std::string remoteFolder;

    // The script of that text (CR LF or LF lines); false with the reason.
    static bool Parse(const std::string& text, SyncScript& script, std::string& reason);
};
