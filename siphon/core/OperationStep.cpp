#include "OperationStep.h"

#include "FileLists.h"

namespace siphon {

std::string DeleteCommand(Operation operation)
{
    return "rm " + DataFolder + (operation == Operation::DeleteRaw ? "/raw*" : "/archive*");
}

StepResult RunStep(RemoteSession& session, const StepRequest& request)
{
    StepResult result;
    result.listing = request.listing;
    result.mounted = IsDataDriveMounted(session);
    if (!result.mounted) {
        session.Disconnect();
        return result;
    }
    switch (request.operation) {
    case Operation::Synchronise:
    case Operation::None:
        return result;
    case Operation::DeleteRaw:
    case Operation::DeleteArchive:
        result.commandErrors = Trimmed(session.Run(DeleteCommand(request.operation)).err);
        [[fallthrough]];
    case Operation::DriveInformation:
        result.drive = RetrieveDriveInfo(session, result.listing);
        result.driveRead = true;
        break;
    case Operation::RefreshList:
        break;
    }
    if (request.operation != Operation::DriveInformation && request.fillList && !result.listing.available) {
        result.entries = ListFileType(session, request.listFolder, request.listByMonth, result.listing);
        result.listFilled = true;
    }
    session.Disconnect();
    return result;
}

} // namespace siphon
