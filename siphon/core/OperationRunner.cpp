/*
 * Drives one operation's session on the SessionWorker. Each job is posted as a part run on the
 * session plus a completion that gets the error text; results cross between them in shared objects
 * both lambdas hold. Connect may ask the view to trust an unknown host key and then reconnects
 * with it. Run then keeps or drops the listing, tells the view, and after the delay posts Step.
 * Step runs RunStep and hands its result to the view. pending, set before connecting, is read by
 * the completions.
 */
#include "OperationRunner.h"

#include <memory>

namespace siphon {

OperationRunner::OperationRunner(SessionWorker& worker, View& view, Delay delay)
    : worker(worker), view(view), delay(std::move(delay))
{
}

void OperationRunner::Run(Operation operation, const RemoteSession::Login& login)
{
    // Set first: Connect's completion reads it to decide whether a person may be asked about the
    // host key.
    pending = operation;
    Connect(login, [this, login](RemoteSession::ConnectResult result) {
        if (result != RemoteSession::ConnectResult::Connected) {
            view.ConnectFailed(pending, result);
            return;
        }
        // The listing is kept per "host port" string, so connecting to another host or port drops
        // it.
        const std::string source = login.host + " " + std::to_string(login.port);
        if (source != listingSource) {
            listing = {};
            listingSource = source;
        }
        view.SessionUp(pending);
        delay([this] { Step(); });
    });
}

void OperationRunner::CheckHostKey(const RemoteSession::Login& login,
                                   std::function<void(RemoteSession::ConnectResult)> done)
{
    // None is not Synchronise, so the check counts as person-started and may ask to trust the key.
    pending = Operation::None;
    Connect(login, [this, done](RemoteSession::ConnectResult result) {
        Disconnect();
        done(result);
    });
}

void OperationRunner::Connect(RemoteSession::Login login, std::function<void(RemoteSession::ConnectResult)> done)
{
    struct Outcome {
        RemoteSession::ConnectResult result = RemoteSession::ConnectResult::Failed;
        std::string fingerprint;
    };
    // The outcome stays Failed with no fingerprint unless session.Connect returned.
    auto outcome = std::make_shared<Outcome>();
    worker.Post(
        [login, outcome](RemoteSession& session) {
            outcome->result = session.Connect(login);
            outcome->fingerprint = session.Fingerprint();
        },
        [this, login, outcome, done](const std::string&) mutable {
            // Asked once only: the retry carries the trusted fingerprint, so an unknown key on it
            // goes straight to done.
            const bool personStarted = pending != Operation::Synchronise;
            if (outcome->result == RemoteSession::ConnectResult::HostKeyUnknown && personStarted
                && login.trustedFingerprint.empty() && view.AskToTrust(outcome->fingerprint)) {
                login.trustedFingerprint = outcome->fingerprint;
                Connect(login, done);
                return;
            }
            // Only a session that came up updates the fingerprint Fingerprint() reports.
            if (outcome->result == RemoteSession::ConnectResult::Connected)
                fingerprint = outcome->fingerprint;
            done(outcome->result);
        });
}

void OperationRunner::Step()
{
    const StepRequest request = [this] {
        StepRequest prepared = view.PrepareStep(pending);
        prepared.operation = pending;
        prepared.listing = listing;
        return prepared;
    }();
    auto result = std::make_shared<StepResult>();
    worker.Post([request, result](RemoteSession& session) { *result = RunStep(session, request); },
                [this, request, result](const std::string& error) {
                    // The step's listing is taken back only when the step threw nothing; otherwise
                    // the runner keeps its own.
                    if (error.empty())
                        listing = result->listing;
                    view.StepDone(request, *result, error);
                });
}

void OperationRunner::Finish(std::function<void(const std::string&, const std::optional<DriveInfo>&)> done)
{
    struct Outcome {
        Listing listing;
        std::optional<DriveInfo> drive;
    };
    auto outcome = std::make_shared<Outcome>();
    // The listing is copied in so RetrieveDriveInfo can update it on the worker; it is copied back
    // even after an error.
    outcome->listing = listing;
    worker.Post(
        [outcome](RemoteSession& session) {
            if (!session.IsConnected())
                return;
            if (!outcome->listing.available)
                outcome->drive = RetrieveDriveInfo(session, outcome->listing);
            session.Disconnect();
        },
        [this, outcome, done](const std::string& error) {
            listing = outcome->listing;
            // A failed finish may have stopped before the session's Disconnect, so one is posted.
            if (!error.empty())
                Disconnect();
            done(error, error.empty() ? outcome->drive : std::nullopt);
        });
}

void OperationRunner::Disconnect()
{
    // Its completion ignores any error.
    worker.Post([](RemoteSession& session) { session.Disconnect(); }, [](const std::string&) {});
}

} // namespace siphon
