/*
 * Pairs a listener pointer, which is not owned and may be null, with the window that owns every
 * open request. Browse is called from the client, and ProcessResult from the window's socket
 * callback. The static callbacks match the DNS-SD C signatures and forward to the private
 * handlers. All handlers run inside ProcessResult on the thread whose event loop drives the
 * window.
 */
#pragma once

#include <dns_sd.h>

#include <string>

#include "BonjourClientCallbackWindow.h"

class BonjourClientListener;

// The work behind BonjourClient: browse, resolve each announced service, query
// the A and AAAA records of its host, and report every address found.
class BonjourClientImpl {
public:
    // The window member cannot be copied, so neither can this class. The object must stay at one
    // address, since the window's callback and every request's owner pointer hold this.
    explicit BonjourClientImpl(BonjourClientListener* listener);

    void Browse(const std::string& serviceType);
    // Reads the pending reply of a request and runs its callback.
    void ProcessResult(DNSServiceRef ref);

    // Text of a DNS-SD error code, empty for a code without one.
    static std::string ErrorText(int code);

private:
    // These are static because the library takes plain function pointers; the owner argument
    // carries the object.
    static void DNSSD_API BrowseReplyCallback(DNSServiceRef ref, DNSServiceFlags flags,
                                              uint32_t interfaceIndex, DNSServiceErrorType error,
                                              const char* name, const char* type,
                                              const char* domain, void* owner);
    static void DNSSD_API ResolveReplyCallback(DNSServiceRef ref, DNSServiceFlags flags,
                                               uint32_t interfaceIndex, DNSServiceErrorType error,
                                               const char* fullName, const char* hostTarget,
                                               uint16_t port, uint16_t txtLength,
                                               const unsigned char* txt, void* owner);
    static void DNSSD_API QueryRecordCallback(DNSServiceRef ref, DNSServiceFlags flags,
                                              uint32_t interfaceIndex, DNSServiceErrorType error,
                                              const char* fullName, uint16_t recordType,
                                              uint16_t recordClass, uint16_t dataLength,
                                              const void* data, uint32_t ttl, void* owner);

    void OnBrowseReply(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                       DNSServiceErrorType error, const char* name, const char* type,
                       const char* domain);
    void OnResolveReply(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                        DNSServiceErrorType error, const char* hostTarget, uint16_t port,
                        uint16_t txtLength, const unsigned char* txt);
    void OnQueryReply(DNSServiceRef ref, DNSServiceFlags flags, uint32_t interfaceIndex,
                      DNSServiceErrorType error, uint16_t recordType, uint16_t dataLength,
                      const void* data);
    // Opens one record query for the host in the context. A copy of the context goes into the new
    // slot with the 5 s time-out.
    void QueryAddress(uint32_t interfaceIndex, uint16_t recordType, const BonjourRequestContext& context);

    // Adds the code's text to the message when one exists.
    void ReportError(const std::string& message, int code, bool fatal);
    // Passes the message to the listener. A fatal error throws only when the listener asks for it.
    void NotifyError(const std::string& message, bool fatal);

    BonjourClientListener* listener;
    // Destroying the window with this object releases every open request.
    BonjourClientCallbackWindow window;
};
