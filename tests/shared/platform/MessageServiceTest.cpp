/*
 * Checks MessageService, which routes message boxes and input boxes to a replaceable responder.
 * Each test gets a ScopedScriptedResponder that answers from queued answers and texts and records
 * every box it is asked to show; tests read those records through Shown. Some tests install their
 * own responder through SetResponder and put the previous one back afterwards. These cover boxes
 * raised on a worker thread being answered on the GUI thread, a cancelled WaitTicket ending a
 * worker's wait, and an exception leaving an event handler being shown as an error box.
 */
#include "Application.h"
#include "EventPump.h"
#include "MessageService.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <atomic>
#include <clocale>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

class MessageServiceTest : public ::testing::Test {
protected:
    // Makes sure the application object exists before any box is raised.
    void SetUp() override { TestApplication(); }
    // Installed for the whole of each test, and reached through operator->.
    ScopedScriptedResponder responder;
};

TEST_F(MessageServiceTest, RecordsBoxesAndAnswersFromTheScript)
{
    // Answers are used in the order pushed, one for each box.
    responder->PushAnswer(MsgAnswer::No);
    responder->PushAnswer(MsgAnswer::Cancel);
    EXPECT_EQ(MessageService::Show("Delete it?", "Confirm", MsgButtons::YesNo, MsgIcon::Question),
              MsgAnswer::No);
    EXPECT_EQ(MessageService::Show("Go on?", "Continue", MsgButtons::OkCancel), MsgAnswer::Cancel);
    // With the script used up, the first button answers.
    EXPECT_EQ(MessageService::Show("Again?", "Retry", MsgButtons::RetryCancel), MsgAnswer::Retry);

    // auto makes this a copy, so boxes raised later do not appear in it.
    const auto shown = responder->Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "Delete it?");
    EXPECT_EQ(shown[0].caption, "Confirm");
    EXPECT_EQ(shown[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(shown[0].icon, MsgIcon::Question);
    EXPECT_EQ(shown[1].caption, "Continue");
}

TEST_F(MessageServiceTest, InputBoxesAreRecordedAndAnsweredFromTheirOwnScript)
{
    // Texts and answers are separate queues: the text answers the first input box and the answer
    // goes to the later message box.
    responder->PushText("hit.hex");
    responder->PushAnswer(MsgAnswer::No);
    EXPECT_EQ(MessageService::AskText("Name of the file", "Enter file name", ""), "hit.hex");
    EXPECT_EQ(MessageService::AskText("Name of the file", "Enter file name", "old.hex"), "old.hex")
        << "with the script used up, the default";
    EXPECT_EQ(MessageService::Show("Go on?", "Continue", MsgButtons::YesNo), MsgAnswer::No);
    // Input boxes are recorded alongside message boxes, in the order they were raised.
    const auto shown = responder->Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "Name of the file");
    EXPECT_EQ(shown[0].caption, "Enter file name");

    // Overrides only Answer and leaves input boxes to the base class.
    class SilentResponder : public MessageResponder {
        MsgAnswer Answer(const MessageBoxRequest&) override { return MsgAnswer::Ok; }
    };
    const auto previous = MessageService::SetResponder(std::make_shared<SilentResponder>());
    // With the base class handling the input box, AskText gives an empty string and not its
    // default text.
    EXPECT_EQ(MessageService::AskText("Name", "Caption", "default"), "") << "a responder without input boxes cancels";
    // Puts the scripted responder back for the fixture's later use.
    MessageService::SetResponder(previous);
}

TEST_F(MessageServiceTest, AskYesNoIsTrueOnlyForYes)
{
    responder->PushAnswer(MsgAnswer::Yes);
    responder->PushAnswer(MsgAnswer::No);
    // AskYesNo shows a Yes/No box with no icon, as the record below confirms.
    EXPECT_TRUE(AskYesNo("This will perform a CO2 zero.  Do you want to continue?", "Confirm"));
    EXPECT_FALSE(AskYesNo("Sure?", "Confirm"));
    const auto shown = responder->Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "This will perform a CO2 zero.  Do you want to continue?");
    EXPECT_EQ(shown[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(shown[0].icon, MsgIcon::None);
}

// A responder that notes the thread it answered on.
class ThreadNotingResponder : public MessageResponder {
public:
    MsgAnswer Answer(const MessageBoxRequest&) override
    {
        // Written on whichever thread calls Answer and read on the test thread, so the field is
        // atomic.
        thread = QThread::currentThread();
        return MsgAnswer::Yes;
    }
    std::atomic<QThread*> thread{nullptr};
};

TEST_F(MessageServiceTest, BoxFromWorkerThreadIsShownOnTheGuiThread)
{
    auto noting = std::make_shared<ThreadNotingResponder>();
    const auto previous = MessageService::SetResponder(noting);
    std::atomic<bool> done{false};
    MsgAnswer answer = MsgAnswer::Ok;
    std::thread worker([&] {
        // Called off the GUI thread; the worker waits here until the answer comes back.
        answer = MessageService::Show("Lost communication with the instrument.", "Error");
        done = true;
    });
    // The GUI thread has to pump its events for the box to be answered. PumpUntil stops once the
    // worker reports done, or after 10000 ms.
    PumpUntil([&] { return done.load(); }, 10000);
    worker.join();
    MessageService::SetResponder(previous);
    // done still false here means the pump timed out.
    ASSERT_TRUE(done);
    EXPECT_EQ(answer, MsgAnswer::Yes);
    // Answer must have run on the application's thread, not on the worker.
    EXPECT_EQ(noting->thread.load(), QCoreApplication::instance()->thread());
}

TEST_F(MessageServiceTest, CancelledWorkerBoxEndsTheWaitAndIsNeverShown)
{
    auto ticket = std::make_shared<WaitTicket>();
    // Starts with a value so the test can tell that Show returned an empty optional.
    std::optional<MsgAnswer> answer = MsgAnswer::Ok;
    // The GUI thread does not run its loop until the worker has given up.
    std::thread worker([&] { answer = MessageService::Show(MessageBoxRequest{"Queued", "Error"}, ticket); });
    // No events are pumped yet, so only this Cancel can let the worker's Show return.
    ticket->Cancel();
    worker.join();
    // A cancelled wait gives no answer.
    EXPECT_FALSE(answer);
    // Pumping afterwards delivers whatever the worker queued, and the box must still not reach the
    // responder.
    PumpFor(100);
    EXPECT_TRUE(responder->Shown().empty());
}

class ThrowingObject : public QObject {
public:
    bool event(QEvent* e) override
    {
        // The thrown text is what the error box is expected to show.
        if (e->type() == QEvent::User)
            throw std::runtime_error("Could not process query: Foo in :KV4410");
        return QObject::event(e);
    }
};

TEST_F(MessageServiceTest, ExceptionFromHandlerIsShownInTheExceptionBox)
{
    // The application title becomes the caption of the exception box.
    Application::SetTitle("KV-4410");
    ThrowingObject target;
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    // Delivers the posted event synchronously, so the box is recorded before Shown is read.
    QCoreApplication::sendPostedEvents(&target, QEvent::User);
    const auto shown = responder->Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "KV-4410");
    EXPECT_EQ(shown[0].text, "Could not process query: Foo in :KV4410");
    EXPECT_EQ(shown[0].icon, MsgIcon::Error);
}

TEST_F(MessageServiceTest, ApplicationSetsTheCNumericLocale)
{
    // QApplication takes the user's locale from the environment; numbers stay in "C".
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

} // namespace
