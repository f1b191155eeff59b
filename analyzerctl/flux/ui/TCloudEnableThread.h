#pragma once

#include "CloudRequestThread.h"

// Switches the flux computer's cloud connection on or off
// ("orvan_cloud_enable", "orvan_cloud_disable").
class TCloudEnableThread : public CloudRequestThread {
    Q_OBJECT
public:
    TCloudEnableThread(TfrmGlendor* form, bool enable, int port, std::string host,
                       int receiveTimeoutMs = ReceiveTimeoutMs);

protected:
    void Execute() override;
    void ShowResult() override;

private:
    const bool enable; // the state requested
    bool answered = false;
};
