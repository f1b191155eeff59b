#include "MessageService.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>

namespace {

class QMessageBoxResponder : public MessageResponder {
public:
    MsgAnswer Answer(const MessageBoxRequest& box) override
    {
        QMessageBox dialog(IconOf(box.icon), QString::fromStdString(box.caption),
                           QString::fromStdString(box.text), ButtonsOf(box.buttons),
                           QApplication::activeWindow());
        return AnswerOf(static_cast<QMessageBox::StandardButton>(dialog.exec()), box.buttons);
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
        switch (buttons) {
        case MsgButtons::Ok: return MsgAnswer::Ok;
        case MsgButtons::YesNo: return MsgAnswer::No;
        default: return MsgAnswer::Cancel;
        }
    }
};

std::mutex responderMutex;
std::shared_ptr<MessageResponder> currentResponder;

std::shared_ptr<MessageResponder> CurrentResponder()
{
    std::lock_guard<std::mutex> lock(responderMutex);
    if (!currentResponder)
        currentResponder = std::make_shared<QMessageBoxResponder>();
    return currentResponder;
}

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

// Boxes asked for by worker threads, waiting for the GUI thread. The hand-over
// uses std::mutex and std::condition_variable only, so the thread checkers see it.
struct PendingBox {
    MessageBoxRequest box;
    std::shared_ptr<MessageResponder> responder;
    MsgAnswer answer = MsgAnswer::Ok;
    bool done = false;
};

std::mutex pendingMutex;
std::condition_variable pendingDone;
std::deque<PendingBox*> pendingBoxes;

// Runs on the GUI thread.
void AnswerPendingBoxes()
{
    for (;;) {
        PendingBox* pending = nullptr;
        {
            std::lock_guard<std::mutex> lock(pendingMutex);
            if (pendingBoxes.empty())
                return;
            pending = pendingBoxes.front();
            pendingBoxes.pop_front();
        }
        const MsgAnswer answer = pending->responder->Answer(pending->box);
        {
            std::lock_guard<std::mutex> lock(pendingMutex);
            pending->answer = answer;
            pending->done = true;
        }
        pendingDone.notify_all();
    }
}

} // namespace

MsgAnswer MessageService::Show(const std::string& text, const std::string& caption,
                               MsgButtons buttons, MsgIcon icon)
{
    const MessageBoxRequest box{text, caption, buttons, icon};
    const auto responder = CurrentResponder();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return responder->Answer(box);
    PendingBox pending{box, responder};
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        pendingBoxes.push_back(&pending);
    }
    QMetaObject::invokeMethod(app, [] { AnswerPendingBoxes(); }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(pendingMutex);
    pendingDone.wait(lock, [&pending] { return pending.done; });
    return pending.answer;
}

std::shared_ptr<MessageResponder> MessageService::SetResponder(std::shared_ptr<MessageResponder> responder)
{
    std::lock_guard<std::mutex> lock(responderMutex);
    auto previous = std::move(currentResponder);
    currentResponder = std::move(responder);
    return previous;
}

MsgAnswer ScriptedResponder::Answer(const MessageBoxRequest& box)
{
    std::lock_guard<std::mutex> lock(mutex);
    shown.push_back(box);
    if (answers.empty())
        return FirstAnswer(box.buttons);
    const MsgAnswer answer = answers.front();
    answers.pop_front();
    return answer;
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

ScopedScriptedResponder::ScopedScriptedResponder()
    : responder(std::make_shared<ScriptedResponder>()),
      previous(MessageService::SetResponder(responder))
{
}

ScopedScriptedResponder::~ScopedScriptedResponder()
{
    MessageService::SetResponder(previous);
}

bool AskYesNo(const std::string& text, const std::string& caption)
{
    return MessageService::Show(text, caption, MsgButtons::YesNo, MsgIcon::None) == MsgAnswer::Yes;
}
