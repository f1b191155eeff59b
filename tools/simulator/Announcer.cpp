/*
 * Registers a DNS-SD service when constructed and releases the registration when destroyed. A
 * failed registration leaves the reference null, so Announced returns false, and the error code is
 * printed to stderr.
 */
#include "Announcer.h"

#include <arpa/inet.h>

#include <cstdio>

Announcer::Announcer(const std::string& name, const std::string& type, int port,
                     const std::map<std::string, std::string>& txt)
{
    // The TXT record is a run of "key=value" strings, each preceded by its length in one byte. An
    // entry longer than 255 bytes cannot carry that length, so it is left out.
    std::string record;
    for (const auto& [key, value] : txt) {
        const std::string entry = key + "=" + value;
        if (entry.size() > 255)
            continue;
        record += static_cast<char>(entry.size());
        record += entry;
    }
    const DNSServiceErrorType error =
        DNSServiceRegister(&ref, 0, 0, name.c_str(), type.c_str(), nullptr, nullptr,
                           htons(static_cast<uint16_t>(port)), static_cast<uint16_t>(record.size()),
                           record.data(), nullptr, nullptr);
    if (error != kDNSServiceErr_NoError) {
        ref = nullptr;
        std::fprintf(stderr, "instrument-sim: not announced by DNS-SD (error %d)\n", static_cast<int>(error));
    }
}

Announcer::~Announcer()
{
    if (ref)
        DNSServiceRefDeallocate(ref);
}
