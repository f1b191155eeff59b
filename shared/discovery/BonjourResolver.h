#pragma once

#include <boost/shared_ptr.hpp>

#include <list>
#include <map>
#include <set>
#include <string>

#include "BonjourClientListener.h"
#include "SocketAddress.h"

// The listener the windows use: the discovered services, one per service
// name with every address found for it, in the order they were first
// resolved, and a changed flag the windows poll and clear. Errors are ignored.
class BonjourResolver : public BonjourClientListener {
public:
    // One discovered service. Type, domain, interface, host and TXT keys are
    // those reported with its first address.
    class HostInfo {
    public:
        HostInfo(const std::string& name, const std::string& type, const std::string& domain,
                 int interfaceIndex, const std::string& hostTarget,
                 const std::map<std::string, std::string>& txt);

        std::string Name() const { return name; }
        const std::string& Type() const { return type; }
        const std::string& Domain() const { return domain; }
        int InterfaceIndex() const { return interfaceIndex; }
        const std::string& HostTarget() const { return hostTarget; }
        const std::set<SocketAddress>& Addresses() const { return addresses; }
        const std::map<std::string, std::string>& Txt() const { return txt; }

    private:
        friend class BonjourResolver;

        std::string name;
        std::string type;
        std::string domain;
        int interfaceIndex;
        std::string hostTarget;
        std::set<SocketAddress> addresses;
        std::map<std::string, std::string> txt;
    };

    using HostList = std::list<boost::shared_ptr<HostInfo>>;

    HostList::const_iterator Begin() const { return hosts.begin(); }
    HostList::const_iterator End() const { return hosts.end(); }

    // The first host whose name equals serviceName ignoring letter case, or null.
    const HostInfo* FindHost(const std::string& serviceName) const;

    bool IsChanged() const { return changed; }
    void ClearChanged() { changed = false; }

    // Adds the address to the first host of that exact name, or appends a new
    // host; sets changed either way.
    void ServiceResolved(const std::string& name, const std::string& type, const std::string& domain,
                         int interfaceIndex, const std::string& hostTarget,
                         const SocketAddress& address,
                         const std::map<std::string, std::string>& txt) override;
    // Erases the first host of that exact name and sets changed; nothing when
    // no host has that name.
    void ServiceRemoved(const std::string& name, const std::string& type,
                        const std::string& domain) override;

private:
    HostList::iterator FindExact(const std::string& name);

    HostList hosts;
    bool changed = false;
};
