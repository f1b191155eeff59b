#pragma once

#include <memory>
#include <stdexcept>
#include <string>

class BonjourClientImpl;
class BonjourClientListener;

// DNS-SD browsing on behalf of one listener. Replies are handled on the thread
// that constructed the client, inside its Qt event loop. Destroying the client
// releases every open request; no callback runs afterwards.
class BonjourClient {
public:
    class Error : public std::runtime_error {
    public:
        explicit Error(const std::string& message) : std::runtime_error(message) {}
    };

    // The listener is not owned and must outlive the client; it may be null.
    explicit BonjourClient(BonjourClientListener* listener);
    ~BonjourClient();
    BonjourClient(const BonjourClient&) = delete;
    BonjourClient& operator=(const BonjourClient&) = delete;

    // Starts browsing for a service type such as "_orvan-kv4410._tcp" in the
    // default domains on every interface and returns at once. Throws Error only
    // when the browse cannot start and the listener's ErrorOccurred asks for it.
    void Browse(const std::string& serviceType);

private:
    std::unique_ptr<BonjourClientImpl> impl;
};
