/*
 * Runs status-server exchanges on a worker thread. Each request gets a ticket, and link.Exchange
 * runs on the worker. Finish then runs on this object's thread: it returns unwritten one-shot
 * lines to FluxComputerState, tracks whether the shared connection is open, and emits Answered for
 * tickets still outstanding. Close bumps a generation so that answers already in flight are
 * dropped.
 */
#include "StatusServerClient.h"

#include "FluxComputerState.h"

StatusServerClient::StatusServerClient(FluxComputerState& state) : state(state), worker(std::make_unique<QObject>())
{
    thread.setObjectName("status client");
    worker->moveToThread(&thread);
    thread.start();
}

// The worker thread is joined before the members it uses are destroyed.
StatusServerClient::~StatusServerClient()
{
    link.Interrupt();
    thread.quit();
    thread.wait();
}

quint64 StatusServerClient::RequestStatus(int replyWaitMs)
{
    StatusRequest request;
    request.host = state.FluxAddress();
    request.port = state.StatusPort();
    request.oneShots = state.TakePendingLines();
    request.analyzerAddress = state.AnalyzerAddress();
    request.replyWaitMs = replyWaitMs;
    // A copy of the taken lines travels with the request, so Finish can put back those that were
    // not written.
    std::vector<std::string> taken = request.oneShots;
    return Post(std::move(request), std::move(taken));
}

quint64 StatusServerClient::RequestOwnStatus(const std::string& address)
{
    StatusRequest request;
    request.host = address;
    request.port = state.StatusPort();
    // Not shared, so its answer leaves open unchanged, and it carries no one-shot lines.
    request.shared = false;
    return Post(std::move(request), {});
}

quint64 StatusServerClient::Post(StatusRequest request, std::vector<std::string> taken)
{
    const quint64 ticket = nextTicket++;
    outstanding.insert(ticket);
    const unsigned postedIn = generation;
    const bool shared = request.shared;
    QMetaObject::invokeMethod(
        worker.get(),
        [this, ticket, postedIn, shared, request = std::move(request), taken = std::move(taken)] {
            const StatusAnswer answer = link.Exchange(request);
            QMetaObject::invokeMethod(
                this, [this, ticket, postedIn, shared, taken, answer] { Finish(ticket, postedIn, shared, taken, answer); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return ticket;
}

void StatusServerClient::Finish(quint64 ticket, unsigned postedIn, bool shared, const std::vector<std::string>& taken,
                                const StatusAnswer& answer)
{
    // A request of an ended connection changes nothing of the next one.
    if (postedIn != generation)
        return;
    state.RequestsWritten(taken, answer.sent);
    if (shared)
        open = answer.connected && !answer.lost;
    // erase returns 0 for a cancelled or cleared ticket, so Answered is emitted at most once per
    // ticket and never after Cancel.
    if (outstanding.erase(ticket) == 1)
        emit Answered(ticket, answer);
}

void StatusServerClient::Cancel(quint64 ticket)
{
    outstanding.erase(ticket);
}

bool StatusServerClient::Close()
{
    const bool wasOpen = open;
    open = false;
    ++generation;
    outstanding.clear();
    link.Interrupt();
    // Closing is queued on the worker thread, behind any exchange already posted there.
    QMetaObject::invokeMethod(
        worker.get(),
        [this] {
            link.Close();
            link.ClearInterrupt();
        },
        Qt::QueuedConnection);
    return wasOpen;
}
