#pragma once

#include <map>
#include <string>

#include "SocketAddress.h"

// What a BonjourClient reports. Every operation has a do-nothing default.
class BonjourClientListener {
public:
    virtual ~BonjourClientListener() = default;

    // One address of a resolved service; called once per address record.
    virtual void ServiceResolved(const std::string& /*name*/, const std::string& /*type*/,
                                 const std::string& /*domain*/, int /*interfaceIndex*/,
                                 const std::string& /*hostTarget*/, const SocketAddress& /*address*/,
                                 const std::map<std::string, std::string>& /*txt*/)
    {
    }
    virtual void ServiceRemoved(const std::string& /*name*/, const std::string& /*type*/,
                                const std::string& /*domain*/)
    {
    }
    // Part of the interface for publishers; a browsing client never calls it.
    virtual void ServiceRegistered(const std::string& /*name*/, const std::string& /*type*/,
                                   const std::string& /*domain*/)
    {
    }
    // Return true to have a fatal error (a browse that cannot start) thrown
    // as BonjourClient::Error.
    virtual bool ErrorOccurred(const std::string& /*message*/) { return false; }
};
