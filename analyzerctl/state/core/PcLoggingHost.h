#pragma once

#include "ConnectionKind.h"
#include "ModelKind.h"

#include <functional>
#include <string>

class xtree;

// What the PC logging window uses of the main window and its status panel.
class PcLoggingHost {
public:
    virtual ~PcLoggingHost() = default;

    virtual xtree* GetTree() const = 0;
    virtual ModelKind GetModelKind() const = 0;
    virtual ConnectionKind GetConnectionKind() const = 0;
    // Queues a command; onReply (may be empty) runs when a line holding
    // expectedReply arrives in time.
    virtual void SendAndWait(const std::string& command, const std::string& expectedReply,
                             std::function<void()> onReply, unsigned timeoutMs) = 0;
    // Sends the output rate of the link's own output.
    virtual void SetOutputRate(float hz) = 0;
    // Tells the status panel, while there is one, the file being written; ""
    // when logging stops.
    virtual void SetPCLoggingFile(const std::string& fileName) = 0;
};
