/*
 * Passes the PC logging window's requests straight to the main window, including commands sent
 * with their expected reply and time-out.
 */
#include "MainPcLoggingHost.h"

#include "TfrmMain.h"
#include "TfrmStatus.h"

xtree* MainPcLoggingHost::GetTree() const
{
    return main->GetTree();
}

ModelKind MainPcLoggingHost::GetModelKind() const
{
    return main->GetModelKind();
}

ConnectionKind MainPcLoggingHost::GetConnectionKind() const
{
    return main->GetConnectionKind();
}

void MainPcLoggingHost::SendAndWait(const std::string& command, const std::string& expectedReply,
                                    std::function<void()> onReply, unsigned timeoutMs)
{
    main->SendAndWait(command, expectedReply, std::move(onReply), timeoutMs);
}

void MainPcLoggingHost::SetOutputRate(float hz)
{
    main->SetOutputRate(hz);
}

void MainPcLoggingHost::SetPCLoggingFile(const std::string& fileName)
{
    // Without a status form the file name is dropped with no effect.
    if (TfrmStatus* status = main->GetStatusForm())
        status->SetPCLoggingFile(fileName);
}
