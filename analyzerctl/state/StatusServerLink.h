#pragma once

#include <functional>
#include <string>

struct FluxComputerState;

// The main window's shared connection to the flux computer's status server,
// as the status panel and the diagnostics window drive it.
namespace StatusServerLink {

// Takes the flux computer's address and version from the flux device list
// (entries "name:address:-:version" separated by ","); a DS head's is found
// by the analyzer's address, or else is the analyzer itself with
// fluxVersion.
void FindFluxComputer(FluxComputerState& state, const std::string& devList, const std::string& device,
                      const std::string& fluxVersion);

// Sends the pending one-shot requests while the socket is connected; only a
// whole line written clears its flag and sets disconnectRequested. False when
// a write failed: the socket is then closed.
bool SendPendingRequests(FluxComputerState& state);

// Connects the shared socket to glendorAddress and statusPort: up to 3 s for
// it to become writable, in waits of 50 ms with processEvents before each.
// False when it did not connect (the socket then stays closed).
bool Connect(FluxComputerState& state, const std::function<void()>& processEvents);

// Sends "qgx:" + analyzerAddress and "status", then reads once what has
// arrived. False when a write failed or the server closed the connection:
// the socket is then closed and marked so.
bool RequestStatus(FluxComputerState& state, std::string& reply);
// RequestStatus in its two steps, for a caller that waits between them.
bool SendStatusRequest(FluxComputerState& state);
bool ReadStatusReply(FluxComputerState& state, std::string& reply);

// Closes the socket and forgets that it was connected.
void Close(FluxComputerState& state);

} // namespace StatusServerLink
