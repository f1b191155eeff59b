/*
 * Drives DNS-SD discovery in three stages, all held in the window's slots. Browse opens a browse
 * request with no time-out. Each added service gets a resolve request carrying its name, type and
 * domain. Each resolve answer opens A and AAAA queries carrying the host, port and TXT data. Each
 * address answer reaches the listener as ServiceResolved. The library's C callbacks receive this
 * object as their owner pointer and forward to the matching On...Reply method. Errors pass through
 * ReportError and NotifyError, and only fatal ones can throw.
 */
#include "BonjourClientImpl.h"

#include <arpa/inet.h>

#include <chrono>
#include <map>
#include <memory>

#include "BonjourClient.h"
#include "BonjourClientListener.h"
#include "BonjourRecords.h"

namespace {

// A resolve or address query still unanswered after this long is released;
// a host without an AAAA record, for one, never answers that query.
constexpr std::chrono::milliseconds kRequestTimeout(5000);

} // namespace

// Every readable socket in the window is handled by ProcessResult on this object.
BonjourClientImpl::BonjourClientImpl(BonjourClientListener* listener)
    : listener(listener)
    , window([this](DNSServiceRef ref) { ProcessResult(ref); })
{
}

std::string BonjourClientImpl::ErrorText(int code)
{
    // The function-local map is built once, on the first call.
    static const std::map<int, std::string> texts = {
        {kDNSServiceErr_NoError, "Success"},
        {kDNSServiceErr_Unknown, "Unknown Error"},
        {kDNSServiceErr_NoSuchName, "No Such Name"},
        {kDNSServiceErr_NoMemory, "Out Of Memory"},
        {kDNSServiceErr_BadParam, "Bad Parameter"},
        {kDNSServiceErr_BadReference, "Bad Reference"},
        {kDNSServiceErr_BadState, "Bad State"},
        {kDNSServiceErr_BadFlags, "Bad Flags"},
        {kDNSServiceErr_Unsupported, "Unsupported"},
        {kDNSServiceErr_NotInitialized, "Not Initialized"},
        {kDNSServiceErr_AlreadyRegistered, "Already Registered"},
        {kDNSServiceErr_NameConflict, "Name Conflict"},
        {kDNSServiceErr_Invalid, "Invalid"},
        {kDNSServiceErr_Firewall, "Firewall"},
        {kDNSServiceErr_Incompatible, "Incompatible"},
        {kDNSServiceErr_BadInterfaceIndex, "Bad Interface Index"},
        {kDNSServiceErr_Refused, "Refused"},
        {kDNSServiceErr_NoSuchRecord, "No Such Record"},
        {kDNSServiceErr_NoAuth, "No Authorization"},
        {kDNSServiceErr_NoSuchKey, "No Such Key"},
        {kDNSServiceErr_NATTraversal, "NAT Traversal"},
        {kDNSServiceErr_DoubleNAT, "Double NAT"},
        {kDNSServiceErr_BadTime, "Bad Time"},
    };
    const auto found = texts.find(code);
    // An unlisted code gives an empty text, so ReportError shows the message alone.
    return found == texts.end() ? std::string() : found->second;
}

void BonjourClientImpl::Browse(const std::string& serviceType)
{
    // The slot is found before the request is opened, so a full table never leaves an open ref
    // without a slot.
    const int i = window.FindFreeSlot();
    if (i < 0) {
        // This error is fatal: it throws if the listener's ErrorOccurred returns true.
        NotifyError("Unable to browse for service: " + serviceType + ": Out of resources", true);
        return;
    }
    DNSServiceRef ref = nullptr;
    // Flags 0, interface 0 and a null domain browse every interface in the default domains. The
    // owner pointer this comes back in each reply.
    const DNSServiceErrorType error = DNSServiceBrowse(&ref, 0, 0, serviceType.c_str(), nullptr,
                                                       BrowseReplyCallback, this);
    if (error != kDNSServiceErr_NoError) {
        ReportError("Unable to browse for service: " + serviceType, error, true);
        return;
    }
    // A browse has no deadline; it stays open until an error or until the window is destroyed.
    window.WatchSlot(i, ref, std::make_unique<BonjourRequestContext>(), std::nullopt);
}

void BonjourClientImpl::ProcessResult(DNSServiceRef ref)
{
    // Reads one reply and runs its callback synchronously. The callback may already have freed the
    // slot, and RemoveRef on a ref without a slot does nothing.
    const DNSServiceErrorType error = DNSServiceProcessResult(ref);
    if (error != kDNSServiceErr_NoError) {
        window.RemoveRef(ref);
        ReportError("Unable to process result", error, false);
    }
}

// The callbacks find their request through its slot: a reply for a request
// already released is dropped.

void DNSSD_API BonjourClientImpl::BrowseReplyCallback(DNSServiceRef ref, DNSServiceFlags flags,
                                                      uint32_t interfaceIndex,
                                                      DNSServiceErrorType error, const char* name,
                                                      const char* type, const char* domain,
                                                      void* owner)
{
    // The owner pointer is the this passed when the request was opened.
    static_cast<BonjourClientImpl*>(owner)->OnBrowseReply(ref, flags, interfaceIndex, error, name,
                                                          type, domain);
}

void DNSSD_API BonjourClientImpl::ResolveReplyCallback(DNSServiceRef ref, DNSServiceFlags flags,
                                                       uint32_t interfaceIndex,
                                                       DNSServiceErrorType error,
                                                       const char* /*fullName*/,
                                                       const char* hostTarget, uint16_t port,
                                                       uint16_t txtLength,
                                                       const unsigned char* txt, void* owner)
{
    static_cast<BonjourClientImpl*>(owner)->OnResolveReply(ref, flags, interfaceIndex, error,
                                                           hostTarget, port, txtLength, txt);
}

void DNSSD_API BonjourClientImpl::QueryRecordCallback(DNSServiceRef ref, DNSServiceFlags flags,
                                                      uint32_t interfaceIndex,
                                                      DNSServiceErrorType error,
                                                      const char* /*fullName*/,
                                                      uint16_t recordType, uint16_t /*recordClass*/,
                                                      uint16_t dataLength, const void* data,
                                                      uint32_t /*ttl*/, void* owner)
{
    static_cast<BonjourClientImpl*>(owner)->OnQueryReply(ref, flags, interfaceIndex, error,
                                                         recordType, dataLength, data);
}

void BonjourClientImpl::OnBrowseReply(DNSServiceRef ref, DNSServiceFlags flags,
                                      uint32_t interfaceIndex, DNSServiceErrorType error,
                                      const char* name, const char* type, const char* domain)
{
    // The browse context is empty; here it only shows that the slot is still held.
    if (!window.ContextOf(ref))
        return;
    if (error != kDNSServiceErr_NoError) {
        // A browse error is not fatal, and the browse slot stays open.
        ReportError("Error browsing", error, false);
        return;
    }
    // Without the Add flag the service has gone. It is reported by name without resolving.
    if (!(flags & kDNSServiceFlagsAdd)) {
        if (listener)
            listener->ServiceRemoved(name, type, domain);
        return;
    }
    const int i = window.FindFreeSlot();
    if (i < 0) {
        // With a full table this service is dropped and never resolved.
        NotifyError("Error browsing: Out of resources", false);
        return;
    }
    auto context = std::make_unique<BonjourRequestContext>();
    context->name = name;
    context->type = type;
    context->domain = domain;
    DNSServiceRef resolve = nullptr;
    // The resolve uses the interface the service was seen on. If it cannot start, nothing is
    // reported and slot i stays free.
    if (DNSServiceResolve(&resolve, 0, interfaceIndex, name, type, domain, ResolveReplyCallback,
                          this)
        == kDNSServiceErr_NoError)
        window.WatchSlot(i, resolve, std::move(context), kRequestTimeout);
}

void BonjourClientImpl::OnResolveReply(DNSServiceRef ref, DNSServiceFlags flags,
                                       uint32_t interfaceIndex, DNSServiceErrorType error,
                                       const char* hostTarget, uint16_t port, uint16_t txtLength,
                                       const unsigned char* txt)
{
    const BonjourRequestContext* resolve = window.ContextOf(ref);
    if (!resolve)
        return;
    if (error != kDNSServiceErr_NoError) {
        window.RemoveRef(ref);
        ReportError("Error resolving", error, false);
        return;
    }
    // A copy is taken because each query gets its own copy of it, and the resolve slot may be
    // freed below.
    BonjourRequestContext found = *resolve;
    found.hostTarget = hostTarget;
    // The port arrives in network order; for example, bytes 0x1F 0x90 give 8080.
    found.port = ntohs(port);
    found.txt = ParseTxtRecord(txt, txtLength);
    // Each query takes its own slot; when the table is full, that query is skipped without a
    // report.
    QueryAddress(interfaceIndex, kDNSServiceType_A, found);
    QueryAddress(interfaceIndex, kDNSServiceType_AAAA, found);
    // The resolve is released only after the last reply of a batch. The address queries carry on
    // in their own slots.
    if (!(flags & kDNSServiceFlagsMoreComing))
        window.RemoveRef(ref);
}

void BonjourClientImpl::QueryAddress(uint32_t interfaceIndex, uint16_t recordType,
                                     const BonjourRequestContext& context)
{
    const int i = window.FindFreeSlot();
    // A full table skips this record type silently.
    if (i < 0)
        return;
    DNSServiceRef query = nullptr;
    const DNSServiceErrorType error
        = DNSServiceQueryRecord(&query, 0, interfaceIndex, context.hostTarget.c_str(), recordType,
                                kDNSServiceClass_IN, QueryRecordCallback, this);
    if (error != kDNSServiceErr_NoError) {
        ReportError("Error resolving", error, false);
        return;
    }
    // The 5 s deadline frees the query if, for example, the host has no AAAA record.
    window.WatchSlot(i, query, std::make_unique<BonjourRequestContext>(context), kRequestTimeout);
}

void BonjourClientImpl::OnQueryReply(DNSServiceRef ref, DNSServiceFlags flags,
                                     uint32_t interfaceIndex, DNSServiceErrorType error,
                                     uint16_t recordType, uint16_t dataLength, const void* data)
{
    const BonjourRequestContext* query = window.ContextOf(ref);
    if (!query)
        return;
    if (error != kDNSServiceErr_NoError) {
        window.RemoveRef(ref);
        ReportError("Error querying", error, false);
        return;
    }
    if (listener) {
        // Only AAAA answers get the IPv6 interface index; A answers pass 0.
        const unsigned ipv6Index
            = recordType == kDNSServiceType_AAAA ? GetIPv6InterfaceIndex(interfaceIndex) : 0;
        const auto address = AddressFromRecord(recordType, dataLength,
                                               static_cast<const unsigned char*>(data), query->port,
                                               ipv6Index);
        // When no address comes from the record, nothing is reported, but the query still follows
        // the release rule below.
        if (address)
            listener->ServiceResolved(query->name, query->type, query->domain,
                                      static_cast<int>(interfaceIndex), query->hostTarget,
                                      *address, query->txt);
    }
    // The query stays open while more replies are queued, so every address in the batch reaches
    // the listener.
    if (!(flags & kDNSServiceFlagsMoreComing))
        window.RemoveRef(ref);
}

void BonjourClientImpl::ReportError(const std::string& message, int code, bool fatal)
{
    // A success code is never reported.
    if (code == kDNSServiceErr_NoError)
        return;
    const std::string text = ErrorText(code);
    NotifyError(text.empty() ? message : message + ": " + text, fatal);
}

void BonjourClientImpl::NotifyError(const std::string& message, bool fatal)
{
    // A fatal error throws only if a listener exists and returns true. A non-fatal error never
    // throws, whatever the listener answers.
    if (listener && listener->ErrorOccurred(message) && fatal)
        throw BonjourClient::Error(message);
}
