/*
 * A BonjourClientListener for tests that stores each resolved or removed report as one text line
 * in events and each error message in errors. It answers every error with the raise flag, so a
 * test decides whether the client throws.
 */
#pragma once

#include <string>
#include <vector>

#include "BonjourClientListener.h"

// Records every report as one line of text; answers errors with raise.
class RecordingListener : public BonjourClientListener {
public:
    void ServiceResolved(const std::string& name, const std::string& type, const std::string&,
                         int, const std::string&, const SocketAddress& address,
                         const std::map<std::string, std::string>&) override
    {
        // Only name, type and address go into the line; domain, interface, host target and TXT are
        // dropped.
        events.push_back("resolved " + name + " " + type + " " + address.ToString());
    }
    void ServiceRemoved(const std::string& name, const std::string& type, const std::string&) override
    {
        events.push_back("removed " + name + " " + type);
    }
    bool ErrorOccurred(const std::string& message) override
    {
        errors.push_back(message);
        return raise;
    }

    bool raise = false;
    std::vector<std::string> events;
    std::vector<std::string> errors;
};
