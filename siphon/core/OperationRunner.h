#pragma once

#include "DriveInfo.h"
#include "OperationStep.h"
#include "SessionWorker.h"

#include <functional>
#include <optional>
#include <string>

namespace siphon {

// The pattern every operation follows: connect (an unknown host key is asked
// for once when a person started the operation, never for the scheduled
// synchronisation), wait the step delay, run the step on the session's
// worker, and hand each end to the view. The listing of the list-files
// command is kept per instrument.
class OperationRunner {
public:
    class View {
    public:
        virtual ~View() = default;
        virtual bool AskToTrust(const std::string& fingerprint) = 0;
        // The session is up; the step follows after the delay.
        virtual void SessionUp(Operation operation) = 0;
        // The step's request: which list it fills.
        virtual StepRequest PrepareStep(Operation operation) = 0;
        virtual void StepDone(const StepRequest& request, const StepResult& result, const std::string& error) = 0;
        virtual void ConnectFailed(Operation operation, RemoteSession::ConnectResult result) = 0;
    };

    // Runs a call after the step delay; the window's is its 500 ms timer.
    using Delay = std::function<void(std::function<void()>)>;

    OperationRunner(SessionWorker& worker, View& view, Delay delay);

    // Connects for the operation and runs its step.
    void Run(Operation operation, const RemoteSession::Login& login);
    // Connects only to ask for an unknown key (adding it when trusted), then
    // closes; done gets the connection's result.
    void CheckHostKey(const RemoteSession::Login& login, std::function<void(RemoteSession::ConnectResult)> done);
    void Disconnect();
    // The end of a synchronisation or a transfer: when still connected, the
    // drive information is read again unless the listing answers, then the
    // session closes. done gets the session's error and the drive, if read.
    void Finish(std::function<void(const std::string& error, const std::optional<DriveInfo>& drive)> done);

    // The host key of the last session.
    const std::string& Fingerprint() const { return fingerprint; }
    Listing& CurrentListing() { return listing; }
    const Listing& CurrentListing() const { return listing; }

private:
    void Connect(RemoteSession::Login login, std::function<void(RemoteSession::ConnectResult)> done);
    void Step();

    SessionWorker& worker;
    View& view;
    Delay delay;
    Operation pending = Operation::None;
    std::string fingerprint;
    Listing listing;
    // The instrument (host and port) the listing belongs to.
    std::string listingSource;
};

} // namespace siphon
