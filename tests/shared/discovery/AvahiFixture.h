#pragma once

#include "AvahiSandbox.h"

#include <gtest/gtest.h>

#include <memory>

// Base's fixture with the sandbox's avahi-daemon started before Base sets up,
// so that the browsers it makes find the sandbox's bus; the sandbox goes with
// the fixture, after Base's tear-down and the peers of the tests deriving
// from it. Skipped where the network namespace cannot be made.
template <typename Base>
class WithAvahiDaemon : public Base {
protected:
    void SetUp() override
    {
        if (!AvahiSandbox::CanMakeNamespace())
            GTEST_SKIP() << "not root: cannot make the network namespace avahi-daemon runs in";
        sandbox = std::make_unique<AvahiSandbox>();
        sandbox->StartDaemon();
        Base::SetUp();
    }

    std::unique_ptr<AvahiSandbox> sandbox;
};
