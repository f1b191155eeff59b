#pragma once

#include <map>
#include <string>

// What one open DNS-SD request carries from its start to its replies. A browse
// carries nothing; a resolve the service's name, type and domain; an address
// query also the host target, port and TXT keys of the resolve reply.
struct BonjourRequestContext {
    std::string name;
    std::string type;
    std::string domain;
    std::string hostTarget;
    int port = 0;
    std::map<std::string, std::string> txt;
};
