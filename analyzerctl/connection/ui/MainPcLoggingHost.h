/*
 * Adapts the main window to the PC logging window's host interface through a non-owning pointer,
 * so the main window must outlive every host; each override forwards one call.
 */
#pragma once

#include "PcLoggingHost.h"

class TfrmMain;

// The main window as the PC logging window uses it.
class MainPcLoggingHost : public PcLoggingHost {
public:
    explicit MainPcLoggingHost(TfrmMain* main) : main(main) {}

    xtree* GetTree() const override;
    ModelKind GetModelKind() const override;
    ConnectionKind GetConnectionKind() const override;
    void SendAndWait(const std::string& command, const std::string& expectedReply, std::function<void()> onReply,
                     unsigned timeoutMs) override;
    void SetOutputRate(float hz) override;
    void SetPCLoggingFile(const std::string& fileName) override;

private:
    TfrmMain* main;
};
