/*
 * Keeps the discovered services for a BonjourResolver. Resolve callbacks add each address to the
 * host matched by exact name or append a new host, remove callbacks erase the whole host, and
 * every such change sets the flag the windows poll. FindHost is the only lookup that ignores case.
 */
#include "BonjourResolver.h"

#include <algorithm>

namespace {

std::string Lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        // Only ASCII A to Z are lowered; every other byte, including UTF-8 bytes, is left as it
        // is, so non-ASCII letters must match exactly.
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

} // namespace

BonjourResolver::HostInfo::HostInfo(const std::string& name, const std::string& type,
                                    const std::string& domain, int interfaceIndex,
                                    const std::string& hostTarget,
                                    const std::map<std::string, std::string>& txt)
    : name(name)
    , type(type)
    , domain(domain)
    , interfaceIndex(interfaceIndex)
    , hostTarget(hostTarget)
    , txt(txt)
{
}

const BonjourResolver::HostInfo* BonjourResolver::FindHost(const std::string& serviceName) const
{
    const std::string wanted = Lowered(serviceName);
    // Each call lowers every host name again, so a lookup costs one pass over all hosts.
    const auto found = std::find_if(hosts.begin(), hosts.end(), [&wanted](const auto& host) {
        return Lowered(host->Name()) == wanted;
    });
    return found == hosts.end() ? nullptr : found->get();
}

BonjourResolver::HostList::iterator BonjourResolver::FindExact(const std::string& name)
{
    return std::find_if(hosts.begin(), hosts.end(),
                        [&name](const auto& host) { return host->Name() == name; });
}

void BonjourResolver::ServiceResolved(const std::string& name, const std::string& type,
                                      const std::string& domain, int interfaceIndex,
                                      const std::string& hostTarget, const SocketAddress& address,
                                      const std::map<std::string, std::string>& txt)
{
    // The match here is case-sensitive, unlike FindHost, so "Printer" and "printer" become two
    // hosts and FindHost returns whichever was appended first.
    auto host = FindExact(name);
    if (host == hosts.end())
        host = hosts.insert(hosts.end(), boost::shared_ptr<HostInfo>(new HostInfo(
                                             name, type, domain, interfaceIndex, hostTarget, txt)));
    (*host)->addresses.insert(address);
    changed = true;
}

void BonjourResolver::ServiceRemoved(const std::string& name, const std::string& /*type*/,
                                     const std::string& /*domain*/)
{
    const auto host = FindExact(name);
    if (host == hosts.end())
        return;
    // All addresses go with the host; a later resolve of the same name appends it anew at the end
    // of the list.
    hosts.erase(host);
    changed = true;
}
