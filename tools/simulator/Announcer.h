#pragma once

#include <dns_sd.h>

#include <map>
#include <string>

// Announces a service by DNS-SD for as long as the object lives, where a
// DNS-SD daemon answers; without one it announces nothing.
class Announcer {
public:
    Announcer(const std::string& name, const std::string& type, int port,
              const std::map<std::string, std::string>& txt);
    ~Announcer();
    Announcer(const Announcer&) = delete;
    Announcer& operator=(const Announcer&) = delete;

    bool Announced() const { return ref != nullptr; }

private:
    DNSServiceRef ref = nullptr;
};
