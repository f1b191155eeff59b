#pragma once

#include <optional>
#include <string>

namespace siphon {

// Where siphon keeps the user's password, by key; never an ini file.
class PasswordStore {
public:
    virtual ~PasswordStore() = default;

    // The stored password, "" when there is none, nothing when no store answers.
    virtual std::optional<std::string> Read(const std::string& key) = 0;
    // Stores the password; an empty one removes the entry. False when no
    // store took it.
    virtual bool Write(const std::string& key, const std::string& password) = 0;
};

} // namespace siphon
