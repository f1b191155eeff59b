#pragma once

#include <string>

// What a session asks of the window that shows it.
class SessionHost {
public:
    virtual ~SessionHost() = default;
    // A box shown at once; error boxes carry the error icon.
    virtual void ShowBox(const std::string& text, const std::string& caption, bool error) = 0;
    // A box shown once the tree apply that asked for it has finished.
    virtual void ShowBoxLater(const std::string& text, const std::string& caption) = 0;
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
    // A line was applied to the live tree; text holds its wrapped form.
    // May throw xmlError.
    virtual void LineApplied(const std::string& text, bool syncLogRate) = 0;
    virtual void IntegrationRunningChanged(bool running) = 0;
    // The instrument confirmed the restore at disconnect.
    virtual void RestoreAcknowledged() = 0;
    // The connection ends: drop everything bound to the trees and catalogue,
    // which are freed next.
    virtual void ConnectionEnding() = 0;
};
