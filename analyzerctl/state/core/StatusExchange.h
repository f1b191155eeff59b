#pragma once

#include <string>

class IPV4Socket;

// Connections of their own to the status server, each one request and one
// reply: the flux-computer window's poll and its cloud requests.
namespace StatusExchange {

// Starts a connect to host and port without waiting. Throws socketException
// when even the start fails.
void StartConnect(IPV4Socket& socket, const std::string& host, int port);
// Waits up to connectTimeoutMs for the started connect, then makes the socket
// blocking with a receive time-out. False when it did not connect; the
// caller closes the socket either way.
bool FinishConnect(IPV4Socket& socket, int connectTimeoutMs, int receiveTimeoutMs);
// Sends request and reads one reply on a connected socket; the reply is empty
// after a time-out, a lost connection or a failed send.
std::string SendAndReceive(IPV4Socket& socket, const std::string& request);

} // namespace StatusExchange
