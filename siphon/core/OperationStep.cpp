/*
 * Holds the decisions and the worker-side step of the instrument operations. EndOfStep and
 * EndOfConnect map an operation and its outcome to how the window ends it, and
 * DescribeConnectFailure gives the box text. DeleteCommand builds the remote rm. RunStep runs on
 * the session: the mount check, the operation's work, then filling a list, carrying the listing
 * through so its updates return in the result.
 */
#include "OperationStep.h"

#include "FileLists.h"

namespace siphon {

const char* const DriveMissingText = "USB drive not present.  Make sure a USB drive is inserted into the system "
                                    "and that the USB Logging LED is on or blinking.";
const char* const DriveNotReadText = "Could not get USB drive information.  Make sure a USB drive is inserted into "
                                     "the system and that the USB Logging LED is on or blinking.";

// Failure is checked before a missing drive, and only then success. Synchronise always takes the
// unattended forms: DeleteRaw, not failed and mounted, gives ShowResults; Synchronise gives
// RunScripts; None gives Nothing.
StepEnd EndOfStep(Operation operation, bool failed, bool mounted)
{
    const bool unattended = operation == Operation::Synchronise;
    if (failed)
        return unattended ? StepEnd::FailedUnattended : StepEnd::Failed;
    if (!mounted)
        return unattended ? StepEnd::DriveMissingUnattended : StepEnd::DriveMissing;
    if (unattended)
        return StepEnd::RunScripts;
    return operation == Operation::None ? StepEnd::Nothing : StepEnd::ShowResults;
}

ConnectFailure DescribeConnectFailure(RemoteSession::ConnectResult result, const std::string& host,
                                      const std::string& knownHostsFile)
{
    switch (result) {
    case RemoteSession::ConnectResult::HostKeyUnknown:
        // An unknown key reaches here only when the person declined it, so no box is shown.
        return {};
    case RemoteSession::ConnectResult::HostKeyChanged:
        return {"The host key of " + host + " has changed; connection refused.  If the instrument was replaced, "
                "remove its entry from " + knownHostsFile + ".",
                "Error"};
    default:
        return {"Could not connect to instrument. Verify that the IP Address, port number and password are correct.",
                "Connection Error"};
    }
}

ConnectEnd EndOfConnect(Operation operation, RemoteSession::ConnectResult result, const std::string& host,
                        const std::string& knownHostsFile)
{
    ConnectEnd end;
    end.unattended = operation == Operation::Synchronise;
    end.unverifies = operation == Operation::DriveInformation;
    end.failure = DescribeConnectFailure(result, host, knownHostsFile);
    // For the synchronisation, any result other than Failed (a changed or unknown key) is reported
    // as an untrusted key; the caption stays.
    if (end.unattended && result != RemoteSession::ConnectResult::Failed)
        end.failure.text = "Host key not trusted";
    return end;
}

std::string DeleteCommand(Operation operation)
{
    // DeleteRaw removes raw* in the data folder; any other operation removes archive*.
    return "rm " + DataFolder + (operation == Operation::DeleteRaw ? "/raw*" : "/archive*");
}

StepResult RunStep(RemoteSession& session, const StepRequest& request)
{
    StepResult result;
    // Copied so RetrieveDriveInfo and ListFileType update the result's listing, which the runner
    // keeps on success.
    result.listing = request.listing;
    result.mounted = IsDataDriveMounted(session);
    // Without the drive nothing more is done and the session closes.
    if (!result.mounted) {
        session.Disconnect();
        return result;
    }
    switch (request.operation) {
    case Operation::Synchronise:
    // These return with the session still open, for the caller.
    case Operation::None:
        return result;
    case Operation::DeleteRaw:
    case Operation::DeleteArchive:
        // The delete's trimmed error output is kept, then the drive is read again so the shown
        // space reflects the removal.
        result.commandErrors = Trimmed(session.Run(DeleteCommand(request.operation)).err);
        [[fallthrough]];
    case Operation::DriveInformation:
        result.drive = RetrieveDriveInfo(session, result.listing);
        result.driveRead = true;
        break;
    case Operation::RefreshList:
        break;
    }
    // Drive information fills no list, and an available listing answers without listing the folder
    // again.
    if (request.operation != Operation::DriveInformation && request.fillList && !result.listing.available) {
        result.entries = ListFileType(session, request.listFolder, request.listByMonth, result.listing);
        result.listFilled = true;
    }
    session.Disconnect();
    return result;
}

} // namespace siphon
