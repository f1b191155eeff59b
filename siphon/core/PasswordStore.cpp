/*
 * Chooses the schedule's warning: a missing password first, then a keyring that refused it, else
 * none.
 */
#include "PasswordStore.h"

namespace siphon {

std::string UnsavedPasswordWarning(bool passwordGiven, bool keyringTookIt)
{
    if (!passwordGiven)
        return "No password saved: the scheduled transfer cannot log in";
    if (!keyringTookIt)
        return "Password not saved: no keyring available";
    return {};
}

} // namespace siphon
