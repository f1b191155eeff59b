#pragma once

struct IntegrationSetup;

// The settings window's Integration page as the main window uses it.
class IntegrationPage {
public:
    virtual ~IntegrationPage() = default;
    // Validates the page; its set-up, or null after the page told the user why not.
    virtual IntegrationSetup* StartIntegration() = 0;
    // An integration ended: the page's start controls come back.
    virtual void EndIntegration() = 0;
};
