#pragma once

#include "CloudRequestThread.h"

// Registers the flux computer with the cloud service ("orvan_cloud_provision").
class TProvisionCloudThread : public CloudRequestThread {
    Q_OBJECT
public:
    TProvisionCloudThread(TfrmGlendor* form, int port, std::string host,
                          int receiveTimeoutMs = ReceiveTimeoutMs);

protected:
    void Execute() override;
    void ShowResult() override;

private:
    std::string reply;
};
