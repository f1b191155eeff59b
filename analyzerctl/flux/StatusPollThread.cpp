/*
 * Sends one "status" line over the thread's own connection and passes whether it connected, plus
 * the reply, to the form's PollAnswered.
 */
#include "StatusPollThread.h"

#include "TfrmGlendor.h"

StatusPollThread::StatusPollThread(TfrmGlendor* form, int port, std::string host, int timeoutMs)
    : CloudRequestThread(form, port, std::move(host), timeoutMs, timeoutMs)
{
}

void StatusPollThread::Execute()
{
    reply = Exchange("status\n");
}

void StatusPollThread::ShowResult()
{
    form->PollAnswered(Connected(), reply);
}
