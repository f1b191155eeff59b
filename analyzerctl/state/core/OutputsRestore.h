#pragma once

// The outputs window as the disconnect asks it which saved output sections
// hold changes deferred to the restore.
class OutputsRestore {
public:
    virtual ~OutputsRestore() = default;
    virtual bool IsRs232RestorePending() const = 0;
    virtual bool IsEnetRestorePending() const = 0;
};
