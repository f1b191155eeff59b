#pragma once

#include "IntegrationPage.h"
#include "IntegrationSetup.h"

// The settings window's Integration page with a fixed set-up.
class FixedIntegrationPage : public IntegrationPage {
public:
    IntegrationSetup* StartIntegration() override { return &setup; }
    void EndIntegration() override { ++ended; }
    IntegrationSetup setup;
    int ended = 0;
};
