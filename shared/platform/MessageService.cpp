/*
 * Routes every message box through one replaceable responder, which is built on first use as a
 * QMessageBox responder. A call on the GUI thread, or with no application, is answered in place. A
 * worker thread instead queues a PendingBox, posts AnswerPendingBoxes to the event loop and blocks
 * on its WaitTicket until the GUI thread stores the answer and marks the ticket done. KeepBoxes
 * switches later calls to recording boxes, and ShowKept replays or logs them.
 */
#include "MessageService.h"

#include "ModalDialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>


namespace {

// The boxes held back for ShowKept, and whether Show holds them; keptMutex guards both because
// Show may run on any thread.
std::mutex keptMutex;
bool keeping = false;
std::vector<MessageBoxRequest> keptBoxes;

void Keep(const MessageBoxRequest& box)
{
    std::lock_guard<std::mutex> lock(keptMutex);
    keptBoxes.push_back(box);
}

bool Keeping()
{
    std::lock_guard<std::mutex> lock(keptMutex);
    return keeping;
}

// The default responder shows a QMessageBox over the active window, or as a top-level box when no
// window is active, and runs it through RunModal.
class QMessageBoxResponder : public MessageResponder {
public:
    MsgAnswer Answer(const MessageBoxRequest& box) override
    {
        auto* dialog = new QMessageBox(IconOf(box.icon), QString::fromStdString(box.caption),
                                       QString::fromStdString(box.text), ButtonsOf(box.buttons),
                                       QApplication::activeWindow());
        // A box that went with its window (a connection ending while it was
        // open) counts as cancelled.
        int button = QMessageBox::NoButton;
        // A box still shown when its loop returns was never answered: the
        // event loop is ending, and the box waits for the program's end.
        bool unanswered = false;
        // The callback runs only if the box still exists after its loop. Otherwise button stays
        // NoButton, and AnswerOf maps it to the cancelling answer, for example No for a YesNo box.
        RunModal(dialog, [&](int result) {
            button = result;
            unanswered = dialog->isVisible();
        });
        if (unanswered)
            Keep(box);
        return AnswerOf(static_cast<QMessageBox::StandardButton>(button), box.buttons);
    }

    std::string AnswerText(const MessageBoxRequest& box, const std::string& defaultText) override
    {
        bool ok = false;
        const QString text = QInputDialog::getText(QApplication::activeWindow(), QString::fromStdString(box.caption),
                                                   QString::fromStdString(box.text), QLineEdit::Normal,
                                                   QString::fromStdString(defaultText), &ok);
        // QInputDialog reports Cancel through ok, so a cancelled box yields an empty string even
        // when defaultText was not empty.
        return ok ? text.toStdString() : std::string();
    }

private:
    static QMessageBox::Icon IconOf(MsgIcon icon)
    {
        switch (icon) {
        case MsgIcon::Information: return QMessageBox::Information;
        case MsgIcon::Warning: return QMessageBox::Warning;
        case MsgIcon::Error: return QMessageBox::Critical;
        case MsgIcon::Question: return QMessageBox::Question;
        case MsgIcon::None: break;
        }
        return QMessageBox::NoIcon;
    }

    static QMessageBox::StandardButtons ButtonsOf(MsgButtons buttons)
    {
        switch (buttons) {
        case MsgButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
        case MsgButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
        case MsgButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case MsgButtons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
        case MsgButtons::Ok: break;
        }
        return QMessageBox::Ok;
    }

    // Closing the box with Escape or the title bar counts as its cancelling answer.
    static MsgAnswer AnswerOf(QMessageBox::StandardButton button, MsgButtons buttons)
    {
        switch (button) {
        case QMessageBox::Ok: return MsgAnswer::Ok;
        case QMessageBox::Yes: return MsgAnswer::Yes;
        case QMessageBox::No: return MsgAnswer::No;
        case QMessageBox::Retry: return MsgAnswer::Retry;
        case QMessageBox::Cancel: return MsgAnswer::Cancel;
        default: break;
        }
        // Any other button, such as NoButton from a box freed while open, falls back by button
        // set: Ok for an Ok box, No for YesNo, and Cancel for the rest.
        switch (buttons) {
        case MsgButtons::Ok: return MsgAnswer::Ok;
        case MsgButtons::YesNo: return MsgAnswer::No;
        default: return MsgAnswer::Cancel;
        }
    }
};

std::mutex responderMutex;
std::shared_ptr<MessageResponder> currentResponder;

// Builds the QMessageBox responder lazily, also after SetResponder(nullptr). It returns a shared
// copy, so a responder replaced while a box is open stays alive until that call ends.
std::shared_ptr<MessageResponder> CurrentResponder()
{
    std::lock_guard<std::mutex> lock(responderMutex);
    if (!currentResponder)
        currentResponder = std::make_shared<QMessageBoxResponder>();
    return currentResponder;
}

// The answer of a box's first button: Yes for YesNo and YesNoCancel, Retry for RetryCancel, and Ok
// otherwise. Kept boxes and an empty ScriptedResponder queue use it.
MsgAnswer FirstAnswer(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::YesNo:
    case MsgButtons::YesNoCancel: return MsgAnswer::Yes;
    case MsgButtons::RetryCancel: return MsgAnswer::Retry;
    case MsgButtons::Ok:
    case MsgButtons::OkCancel: break;
    }
    return MsgAnswer::Ok;
}

// Boxes asked for by worker threads, waiting for the GUI thread. Shared with
// the asking thread, which may stop waiting before its box is answered. The
// hand-over uses std::mutex and std::condition_variable only, so the thread
// checkers see it.
struct PendingBox {
    MessageBoxRequest box;
    // Fixed when the box is queued, so a SetResponder call made afterwards does not change who
    // answers this box.
    std::shared_ptr<MessageResponder> responder;
    std::shared_ptr<WaitTicket> ticket;
    MsgAnswer answer = MsgAnswer::Ok;
};

std::mutex pendingMutex;
std::deque<std::shared_ptr<PendingBox>> pendingBoxes;

// Runs on the GUI thread.
void AnswerPendingBoxes()
{
    // Drains the whole queue. Each Show posts one call, so a call posted for a box that an earlier
    // call already took finds the queue empty and returns.
    for (;;) {
        std::shared_ptr<PendingBox> pending;
        {
            std::lock_guard<std::mutex> lock(pendingMutex);
            if (pendingBoxes.empty())
                return;
            pending = pendingBoxes.front();
            pendingBoxes.pop_front();
        }
        // A box whose asker has already stopped waiting is dropped without being shown.
        if (pending->ticket->Cancelled())
            continue;
        pending->answer = pending->responder->Answer(pending->box);
        pending->ticket->Done();
    }
}

} // namespace

MsgAnswer MessageService::Show(const std::string& text, const std::string& caption,
                               MsgButtons buttons, MsgIcon icon)
{
    // The ticket is made here and shared with no other code that could call the wait off, so the
    // result is dereferenced unchecked.
    return *Show(MessageBoxRequest{text, caption, buttons, icon}, std::make_shared<WaitTicket>());
}

std::optional<MsgAnswer> MessageService::Show(const MessageBoxRequest& box,
                                              const std::shared_ptr<WaitTicket>& ticket)
{
    // While keeping, every call from any thread records the box and returns its first button
    // without showing anything; for example, a YesNoCancel box gets Yes.
    if (Keeping()) {
        Keep(box);
        return FirstAnswer(box.buttons);
    }
    const auto responder = CurrentResponder();
    QCoreApplication* app = QCoreApplication::instance();
    // On the GUI thread, or with no application to post to, the box is answered directly, and a
    // ticket already called off gives no answer.
    if (!app || QThread::currentThread() == app->thread()) {
        if (ticket->Cancelled())
            return std::nullopt;
        return responder->Answer(box);
    }
    const auto pending = std::make_shared<PendingBox>(PendingBox{box, responder, ticket});
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        pendingBoxes.push_back(pending);
    }
    QMetaObject::invokeMethod(app, [] { AnswerPendingBoxes(); }, Qt::QueuedConnection);
    // Blocks this worker. False means the wait was called off; the queued box is then either
    // skipped by AnswerPendingBoxes or answered with the answer never read.
    if (!ticket->Wait())
        return std::nullopt;
    return pending->answer;
}

std::string MessageResponder::AnswerText(const MessageBoxRequest&, const std::string&)
{
    return {};
}

std::string MessageService::AskText(const std::string& prompt, const std::string& caption,
                                    const std::string& defaultText)
{
    // Unlike Show, this does not hand the box to the GUI thread. It asks the responder on the
    // calling thread, with an OkCancel request whose text is the prompt.
    return CurrentResponder()->AnswerText(MessageBoxRequest{prompt, caption, MsgButtons::OkCancel}, defaultText);
}

std::shared_ptr<MessageResponder> MessageService::SetResponder(std::shared_ptr<MessageResponder> responder)
{
    std::lock_guard<std::mutex> lock(responderMutex);
    auto previous = std::move(currentResponder);
    currentResponder = std::move(responder);
    return previous;
}

void MessageService::KeepBoxes()
{
    std::lock_guard<std::mutex> lock(keptMutex);
    keeping = true;
}

void MessageService::ShowKept()
{
    std::vector<MessageBoxRequest> boxes;
    {
        std::lock_guard<std::mutex> lock(keptMutex);
        keeping = false;
        // Keeping stops, and the list is taken under the lock before any box is shown, so boxes
        // raised while these are on screen go through Show normally.
        boxes.swap(keptBoxes);
    }
    const auto responder = CurrentResponder();
    const auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    const bool display = gui && QGuiApplication::platformName() != "offscreen" &&
                         QGuiApplication::platformName() != "minimal";
    // A replaced responder, such as a test's ScriptedResponder, still receives the kept boxes
    // without a display; only the QMessageBox responder falls back to qWarning.
    const bool shown = display || !dynamic_cast<QMessageBoxResponder*>(responder.get());
    for (const MessageBoxRequest& box : boxes) {
        if (shown)
            responder->Answer(box);
        else
            qWarning("%s: %s", box.caption.c_str(), box.text.c_str());
    }
}

MsgAnswer ScriptedResponder::Answer(const MessageBoxRequest& box)
{
    std::lock_guard<std::mutex> lock(mutex);
    shown.push_back(box);
    // The box is recorded before it is answered, so Shown also lists boxes answered from an empty
    // queue.
    if (answers.empty())
        return FirstAnswer(box.buttons);
    const MsgAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

std::string ScriptedResponder::AnswerText(const MessageBoxRequest& box, const std::string& defaultText)
{
    std::lock_guard<std::mutex> lock(mutex);
    shown.push_back(box);
    if (texts.empty())
        return defaultText;
    const std::string text = texts.front();
    texts.pop_front();
    return text;
}

void ScriptedResponder::PushText(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex);
    texts.push_back(text);
}

void ScriptedResponder::PushAnswer(MsgAnswer answer)
{
    std::lock_guard<std::mutex> lock(mutex);
    answers.push_back(answer);
}

std::vector<MessageBoxRequest> ScriptedResponder::Shown() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return shown;
}

void ScriptedResponder::ClearShown()
{
    std::lock_guard<std::mutex> lock(mutex);
    shown.clear();
}

// Member order matters: responder is built before previous, whose initialiser installs it.
ScopedScriptedResponder::ScopedScriptedResponder()
    : responder(std::make_shared<ScriptedResponder>()),
      previous(MessageService::SetResponder(responder))
{
}

// Puts back the earlier responder, which may be null; the next box then builds a fresh QMessageBox
// responder.
ScopedScriptedResponder::~ScopedScriptedResponder()
{
    MessageService::SetResponder(previous);
}

bool AskYesNo(const std::string& text, const std::string& caption)
{
    return MessageService::Show(text, caption, MsgButtons::YesNo, MsgIcon::None) == MsgAnswer::Yes;
}

void MessageService::ShowForWorker(const std::string& text, const std::string& caption,
                                   const std::shared_ptr<WaitTicket>& ticket)
{
    // An Ok box without an icon, from MessageBoxRequest's defaults; the answer, or its absence
    // after a called-off wait, is discarded.
    Show(MessageBoxRequest{text, caption}, ticket);
}
