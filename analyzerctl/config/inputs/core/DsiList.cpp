/*
 * Maps a typed host name to the name to send, and wraps it in its command.
 */
#include "DsiList.h"

std::string HeadHostName(const std::string& typed)
{
    return typed.empty() || typed == "-" ? "None" : typed;
}

std::string HostNameCommand(const std::string& hostName)
{
    return "(KV4420DS(HostName " + hostName + "))";
}
