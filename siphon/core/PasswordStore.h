#pragma once

#include <functional>
#include <optional>
#include <string>

class QObject;

namespace siphon {

// Where siphon keeps the user's password, by key; never an ini file. Nothing
// waits for the store: each answer comes later, from the asking thread's
// event loop, in the order asked, and none reaches a receiver that is gone.
class PasswordStore {
public:
    // The stored password, "" when there is none, nothing when no store answered.
    using ReadDone = std::function<void(const std::optional<std::string>& password)>;
    // False when no store took the password.
    using WriteDone = std::function<void(bool stored)>;

    virtual ~PasswordStore() = default;

    virtual void Read(const std::string& key, QObject& receiver, ReadDone done) = 0;
    // Stores the password; an empty one removes the entry.
    virtual void Write(const std::string& key, const std::string& password, QObject& receiver, WriteDone done) = 0;
};

// What a schedule armed with the password shown needs to say: nothing when
// the keyring keeps it; keyringTookIt: the keyring's last answer.
std::string UnsavedPasswordWarning(bool passwordGiven, bool keyringTookIt);

} // namespace siphon
