#pragma once

#include "ConnectionKind.h"
#include "ModelKind.h"
#include "SessionTimer.h"

#include <functional>
#include <memory>
#include <string>

class ConfigFiles;
class IntegrationPage;
class xtree;
class FluxComputerState;
class StatusServerClient;

// The connection's services as the configuration, site and flux-computer
// windows use them: commands, trees, timers and configuration files; they
// never see the main window itself. Moving between windows is MainNavigation.
class MainServices {
public:
    virtual ~MainServices() = default;

    virtual xtree* GetTree() const = 0;
    virtual ModelKind GetModelKind() const = 0;
    virtual ConnectionKind GetConnectionKind() const = 0;
    virtual FluxComputerState& GetFluxState() = 0;
    // The connection's one client of the flux computer's status server.
    virtual StatusServerClient& GetStatusClient() = 0;
    // As the main window's Disconnect button.
    virtual void RequestDisconnect() = 0;

    // Queues a command; onReply (may be empty) runs when a line holding
    // expectedReply arrives in time.
    virtual void SendAndWait(const std::string& command, const std::string& expectedReply,
                             std::function<void()> onReply, unsigned timeoutMs) = 0;
    // A query or a raw text goes out at once; anything else is queued
    // expecting "(Ack".
    virtual void SendCommand(const std::string& command, bool raw) = 0;
    // Applies one line as "(KV4410" + text + ")"; text holds the wrapped form
    // afterwards. Throws xmlError.
    virtual void ApplyReply(std::string& text, bool syncLogRate) = 0;
    virtual void ApplyText(const char* text) = 0;
    virtual void SetKeepWaiting(bool keep) = 0;

    virtual std::string GetOrigRs232Config() const = 0;
    virtual std::string GetOrigEnetConfig() const = 0;
    virtual void SetOrigRs232Config(const std::string& text) = 0;
    virtual void SetOrigEnetConfig(const std::string& text) = 0;

    virtual float GetPressure() const = 0;
    virtual float GetTemperature() const = 0;

    virtual void SetIntegrationPage(IntegrationPage* page) = 0;
    virtual void StartIntegration() = 0;
    virtual void StopIntegration() = 0;
    virtual ConfigFiles* GetConfigFiles() const = 0;
    // A stopped timer on the connection's clock; onTimeout runs on this thread.
    virtual std::unique_ptr<SessionTimer> MakeTimer(std::function<void()> onTimeout) = 0;
};
