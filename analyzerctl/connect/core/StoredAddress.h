#pragma once

#include <optional>
#include <string>
#include <vector>

// One stored address of the Connect window as connect.ini keeps it: address,
// TCP port, status-server port and "MODEM" or "DIRECT", joined by "  ::  ".
struct StoredAddress {
    static constexpr const char* Separator = "  ::  ";

    static std::string Entry(const std::string& address, const std::string& port, const std::string& statusPort,
                             bool modem);
    // Splits an entry from the left at most three times: the fields found
    // (address, port, status port) and, after the third split, the modem flag.
    static StoredAddress Split(const std::string& entry);

    std::vector<std::string> fields;
    std::optional<bool> modem;
};

// A whole decimal integer, blanks around it and a leading "+" allowed.
std::optional<long long> ReadInteger(const std::string& text);
// The integer of a field's text, or the exception the application's box
// shows ("'text' is not a valid integer value").
int ToInteger(const std::string& text);
