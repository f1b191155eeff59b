#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "WaitTicket.h"

enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgAnswer { Ok, Cancel, Yes, No, Retry };

// One message box as the program asked for it.
struct MessageBoxRequest {
    std::string text;
    std::string caption;
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
};

// Answers message boxes: the program's responder shows a QMessageBox.
class MessageResponder {
public:
    virtual ~MessageResponder() = default;
    virtual MsgAnswer Answer(const MessageBoxRequest& box) = 0;
    // The text typed into an input box whose prompt is box.text; empty on
    // Cancel. A responder that shows no input boxes cancels them.
    virtual std::string AnswerText(const MessageBoxRequest& box, const std::string& defaultText);
};

// Every message box of the programs goes through here. Show may be called from
// any thread: a worker's box is shown on the GUI thread by a blocking queued
// call, so the GUI thread must never wait on a worker that may show one.
class MessageService {
public:
    static MsgAnswer Show(const std::string& text, const std::string& caption,
                          MsgButtons buttons = MsgButtons::Ok, MsgIcon icon = MsgIcon::None);
    // Show for a caller whose wait may be called off through ticket from any
    // thread: a box not yet on screen is then never shown, and the caller goes
    // on at once with no answer (a box already on screen stays until closed).
    static std::optional<MsgAnswer> Show(const MessageBoxRequest& box, const std::shared_ptr<WaitTicket>& ticket);
    // An Ok box for a worker that reports through a callback of its own, such
    // as the serial link's reporter.
    static void ShowForWorker(const std::string& text, const std::string& caption,
                              const std::shared_ptr<WaitTicket>& ticket);

    // Replaces the responder (null restores the QMessageBox one); returns the
    // one it replaced so a test can put it back.
    // An input box with OK and Cancel on the GUI thread: the text typed, empty
    // on Cancel.
    static std::string AskText(const std::string& prompt, const std::string& caption,
                               const std::string& defaultText);

    static std::shared_ptr<MessageResponder> SetResponder(std::shared_ptr<MessageResponder> responder);

    // For the program's end: from now on every box is kept, answered with
    // its first button, for ShowKept. A box the program's windows could not
    // show because the event loop was ending is kept as well.
    static void KeepBoxes();
    // Shows the kept boxes, in order, or writes them to standard error
    // where no window can be shown (no display), and stops keeping.
    static void ShowKept();
};

// A responder for tests: records every box verbatim and answers from a queue
// of preset answers; with the queue empty it answers the first button of the box.
// Input boxes are recorded too and answered from their own queue of texts, with
// the default text when it is empty.
class ScriptedResponder : public MessageResponder {
public:
    MsgAnswer Answer(const MessageBoxRequest& box) override;
    std::string AnswerText(const MessageBoxRequest& box, const std::string& defaultText) override;

    void PushAnswer(MsgAnswer answer);
    void PushText(const std::string& text);
    std::vector<MessageBoxRequest> Shown() const;
    void ClearShown();

private:
    mutable std::mutex mutex;
    std::deque<MsgAnswer> answers;
    std::deque<std::string> texts;
    std::vector<MessageBoxRequest> shown;
};

// Installs a ScriptedResponder for the life of the object.
class ScopedScriptedResponder {
public:
    ScopedScriptedResponder();
    ~ScopedScriptedResponder();
    ScopedScriptedResponder(const ScopedScriptedResponder&) = delete;
    ScopedScriptedResponder& operator=(const ScopedScriptedResponder&) = delete;

    ScriptedResponder& operator*() const { return *responder; }
    ScriptedResponder* operator->() const { return responder.get(); }

private:
    std::shared_ptr<ScriptedResponder> responder;
    std::shared_ptr<MessageResponder> previous;
};

// The application's Yes/No box without an icon; true for Yes.
bool AskYesNo(const std::string& text, const std::string& caption);
