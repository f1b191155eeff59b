#pragma once

#include "Application.h"

#include <gtest/gtest.h>

// The test program's application object: made on first use, destroyed when the
// tests are done (before exit, so the leak check sees a clean shutdown).
inline Application& TestApplication()
{
    class Holder : public ::testing::Environment {
    public:
        void TearDown() override
        {
            delete app;
            app = nullptr;
        }
        Application* app = nullptr;
    };
    static Holder* holder = static_cast<Holder*>(::testing::AddGlobalTestEnvironment(new Holder));
    if (!holder->app) {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        holder->app = new Application(argc, argv);
    }
    return *holder->app;
}
