#pragma once

#include "SettingsPages.h"

#include <string>

// Where the windows of a connection send the user: the connection's other
// windows and the help. Each call does nothing once the connection's windows
// are gone.
class MainNavigation {
public:
    virtual ~MainNavigation() = default;

    virtual void OpenSettings(SettingsPages::Page page) = 0;
    virtual void OpenDiagnostics() = 0;
    virtual void OpenInputs() = 0;
    // Site setup on its CH4 page (again, when it is open).
    virtual void ShowSiteSetup() = 0;
    virtual void SiteSetupClosed() = 0;
    // The USB logging window.
    virtual void ShowLoggingForm() = 0;
    virtual void OpenPcLogging() = 0;
    // One of the program's help files; a relative path is taken in "help/".
    virtual void ShowHelp(const std::string& file) = 0;
};
