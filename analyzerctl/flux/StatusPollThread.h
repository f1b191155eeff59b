#pragma once

#include "CloudRequestThread.h"

// One tick of the flux-computer window's status poll: "status" over a
// connection of its own, connect and receive each bounded.
class StatusPollThread : public CloudRequestThread {
    Q_OBJECT
public:
    StatusPollThread(TfrmGlendor* form, int port, std::string host, int timeoutMs);

protected:
    void Execute() override;
    void ShowResult() override;

private:
    std::string reply;
};
