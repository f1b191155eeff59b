#pragma once

#include "StatusServerLink.h"

#include <QObject>
#include <QThread>

#include <memory>
#include <set>
#include <string>
#include <vector>

class FluxComputerState;

// The connection's one client of the flux computer's status server, for the
// status panel, the diagnostics window and the flux-computer window alike.
// Requests run in turn on a worker thread; each answer comes back by the
// Answered signal on this thread, so the interface never waits. The pending
// one-shot requests of the flux state go out with the next shared exchange.
class StatusServerClient : public QObject {
    Q_OBJECT
public:
    // Shared exchanges wait this long for the reply when asked to.
    static constexpr int ReplyWaitMs = 500;

    explicit StatusServerClient(FluxComputerState& state);
    ~StatusServerClient() override;

    // Over the shared connection, made first when it is not open: the pending
    // one-shot requests, "qgx:" and "status", then one read of what has
    // arrived within replyWaitMs. Returns the request's ticket.
    quint64 RequestStatus(int replyWaitMs);
    // "status" over a connection of its own to address, closed after the reply.
    quint64 RequestOwnStatus(const std::string& address);
    // Nothing is answered to the ticket.
    void Cancel(quint64 ticket);
    // Disconnect: the shared connection closes and no request made so far is
    // answered. True when the connection was open.
    bool Close();
    // The shared connection stood at the last answer.
    bool IsOpen() const { return open; }

signals:
    void Answered(quint64 ticket, const StatusAnswer& answer);

private:
    quint64 Post(StatusRequest request, std::vector<std::string> taken);
    void Finish(quint64 ticket, unsigned postedIn, bool shared, const std::vector<std::string>& taken,
                const StatusAnswer& answer);

    FluxComputerState& state;
    QThread thread;
    // Lives on the worker thread; requests run as its queued calls.
    std::unique_ptr<QObject> worker;
    StatusServerLink link;
    std::set<quint64> outstanding;
    quint64 nextTicket = 1;
    // Counts the closes: answers of an earlier generation are stale.
    unsigned generation = 0;
    bool open = false;
};
