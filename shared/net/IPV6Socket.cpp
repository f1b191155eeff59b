/*
 * Connects in blocking mode only, to the address given through SetAddress.
 */
#include "IPV6Socket.h"

#include <netinet/in.h>

IPV6Socket::IPV6Socket() : WinSocket(AF_INET6) {}

int IPV6Socket::Connect(int)
{
    return ConnectTo(false);
}
