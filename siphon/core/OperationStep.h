#pragma once

#include "DriveInfo.h"
#include "RemoteSession.h"

#include <string>
#include <vector>

namespace siphon {

// The operations run on the instrument, by their codes.
enum class Operation {
    None = 0,
    Synchronise = 2,
    DeleteRaw = 3,
    DeleteArchive = 4,
    DriveInformation = 5,
    RefreshList = 6,
};

// What the step after connecting is asked to do.
struct StepRequest {
    Operation operation = Operation::None;
    Listing listing;
    // The list to fill afterwards, unless the listing answers: its folder.
    bool fillList = false;
    std::string listFolder;
    bool listByMonth = false;
};

// What it found.
struct StepResult {
    bool mounted = false;
    // The delete command's complaints.
    std::string commandErrors;
    bool driveRead = false;
    DriveInfo drive;
    bool listFilled = false;
    std::vector<std::string> entries;
    Listing listing;
};

// How a step ends. The synchronisation runs unattended: it shows no box and
// its failures end in the next countdown.
enum class StepEnd {
    // A session failure: a box, the session closed, the window reset.
    Failed,
    FailedUnattended,
    // No USB drive: a box and a reset.
    DriveMissing,
    // No USB drive: the USB error status and the next countdown.
    DriveMissingUnattended,
    // The script runs of the synchronisation.
    RunScripts,
    // No operation: the session stays for the caller.
    Nothing,
    // The step's results shown, then the reset.
    ShowResults,
};
StepEnd EndOfStep(Operation operation, bool failed, bool mounted);

// What an end says of a USB drive not mounted, or mounted but not found in "df".
extern const char* const DriveMissingText;
extern const char* const DriveNotReadText;

// A connection that did not come up, as a box: its text and caption; no
// text for an unknown key the person declined.
struct ConnectFailure {
    std::string text;
    std::string caption;
};
ConnectFailure DescribeConnectFailure(RemoteSession::ConnectResult result, const std::string& host,
                                      const std::string& knownHostsFile);

// How an operation whose connection did not come up ends. The unattended
// synchronisation says why on the status line and goes on to its finish; the
// others say it in a box and reset the window, and Retrieve USB Info (and
// Start Timer's check, which fails as it does) take the verified connection back.
struct ConnectEnd {
    bool unattended = false;
    bool unverifies = false;
    ConnectFailure failure;
};
ConnectEnd EndOfConnect(Operation operation, RemoteSession::ConnectResult result, const std::string& host,
                        const std::string& knownHostsFile);

// The remote command of a delete operation.
std::string DeleteCommand(Operation operation);

// The step: the mount check, then the operation's remote work. Every
// operation but the synchronisation ends with the session closed, and so does
// a missing drive. Session failures throw RemoteSession::Error.
StepResult RunStep(RemoteSession& session, const StepRequest& request);

} // namespace siphon
