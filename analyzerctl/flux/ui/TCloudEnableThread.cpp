#include "TCloudEnableThread.h"

#include "StatusServerReply.h"
#include "TfrmGlendor.h"

TCloudEnableThread::TCloudEnableThread(TfrmGlendor* form, bool enable, int port, std::string host,
                                       int receiveTimeoutMs)
    : CloudRequestThread(form, port, std::move(host), receiveTimeoutMs), enable(enable)
{
}

void TCloudEnableThread::Execute()
{
    // The box keeps the state the user chose until the next status poll, so
    // only whether the server answered matters.
    answered = ReadCloudEnableReply(Exchange(enable ? "orvan_cloud_enable\n" : "orvan_cloud_disable\n")).answered;
}

void TCloudEnableThread::ShowResult()
{
    form->CloudEnableAnswered(enable, answered);
}
