#pragma once

#include "ConnectionKind.h"
#include "ModelKind.h"

#include <memory>
#include <string>

class DataExchange;
class FluxComputerState;
class QObject;

// What the Connect window asks of the main window (ConnectWindow serves the
// other direction).
class ConnectHost {
public:
    virtual ~ConnectHost() = default;

    // Begins a connection on a link whose thread has not started (null runs
    // disconnected); the main window owns the link from here on. True when
    // the main window shows the connection; false when it refused it and
    // freed the link.
    virtual bool BeginConnection(ConnectionKind connectionKind, std::unique_ptr<DataExchange> link,
                                 ModelKind modelKind, float outputRateHz, const std::string& configText,
                                 bool rsVariant) = 0;
    // Resumes the lost Ethernet connection on a new link over the same
    // socket; false when it could not.
    virtual bool Reconnect(std::unique_ptr<DataExchange> link) = 0;
    // The reconnect countdown was cancelled: the connection ends.
    virtual void AbandonConnection() = 0;
    // Where a link posts the lines it receives.
    virtual QObject* LineReceiver() = 0;
    // The flux computer's state; the Connect window sets how the analyzer
    // and the status server are reached.
    virtual FluxComputerState& GetFluxState() = 0;
};
