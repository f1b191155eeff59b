#pragma once

#include <sys/socket.h>

#include <string>

// The TCP socket work the simulators share.

// A socket listening on the address (only IPv6 for an IPv6 one); -1 with
// errno set when it cannot be had.
int ListenOn(const sockaddr* address, socklen_t length);
// The port the socket is bound to.
int BoundPort(int fd);
// Accepts a waiting connection, its sends limited to 5 s so that a peer that
// stops reading cannot hold the tool; -1 when there is none.
int AcceptConnection(int listener);
// Writes the whole text to a socket or a device (a serial line); false when
// the connection failed.
bool WriteAll(int fd, const std::string& text);
// Closes the connection with a reset (RST).
void Reset(int fd);
