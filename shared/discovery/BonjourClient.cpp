#include "BonjourClient.h"

#include <cstdlib>

#include "BonjourClientImpl.h"

BonjourClient::BonjourClient(BonjourClientListener* listener)
{
    // The compatibility layer of the DNS-SD library warns on stderr unless told not to.
    setenv("AVAHI_COMPAT_NOWARN", "1", 0);
    impl = std::make_unique<BonjourClientImpl>(listener);
}

BonjourClient::~BonjourClient() = default;

void BonjourClient::Browse(const std::string& serviceType)
{
    impl->Browse(serviceType);
}
