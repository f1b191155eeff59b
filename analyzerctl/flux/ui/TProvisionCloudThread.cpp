/*
 * Sends the provision request on a worker thread and passes the raw reply, empty after any
 * failure, to the window's ProvisionAnswered.
 */
#include "TProvisionCloudThread.h"

#include "TfrmGlendor.h"

TProvisionCloudThread::TProvisionCloudThread(TfrmGlendor* form, int port, std::string host, int receiveTimeoutMs)
    : CloudRequestThread(form, port, std::move(host), receiveTimeoutMs)
{
}

void TProvisionCloudThread::Execute()
{
    reply = Exchange("orvan_cloud_provision\n");
}

void TProvisionCloudThread::ShowResult()
{
    form->ProvisionAnswered(reply);
}
