/*
 * Tests SingleItemView fed by a LiveRefresh whose timers and clock come from ManualTimers, so time
 * only moves when the test advances it. The first test feeds values of very different widths and
 * checks that the value label never changes size and that neither the window nor the panel posts a
 * layout request. The second traces when a received value reaches the label, measured against the
 * end of lines, the refresh period, MaxWait, empty values and ResetValue.
 */
#include <gtest/gtest.h>

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "EventCounter.h"
#include "EventPump.h"
#include "LiveRefresh.h"
#include "ManualTimers.h"
#include "SingleItemView.h"
#include "TestApplication.h"
#include "xnode.h"

#include <memory>
#include <string>

namespace {

// The timer factory and the clock both call into timers, and the lambdas hold it by reference, so
// timers must outlive the returned LiveRefresh.
std::unique_ptr<LiveRefresh> ManualRefresh(ManualTimers& timers)
{
    return std::make_unique<LiveRefresh>(
        [&timers](std::function<void()> onTimeout) { return timers.MakeTimer(std::move(onTimeout)); },
        [&timers] { return timers.Now(); });
}

TEST(SingleItemView, NewValuesNeverLayTheWindowOutAgain)
{
    TestApplication();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* panel = new QFrame;
    auto* panelLayout = new QVBoxLayout(panel);
    // The label starts with its placeholder text. Its size after the first layout is the size that
    // every later value must keep.
    auto* value = new QLabel(QStringLiteral("------.--"));
    auto* name = new QLabel(QStringLiteral("--"));
    QFont big = value->font();
    big.setPointSize(24);
    value->setFont(big);
    panelLayout->addWidget(value);
    panelLayout->addWidget(name);
    layout->addWidget(panel);
    ManualTimers timers;
    const std::unique_ptr<LiveRefresh> refresh = ManualRefresh(timers);
    SingleItemView view(value, name, *refresh);
    window.show();
    PumpFor(50);

    // The counter is put on both the window and the panel, so it catches any layout request that a
    // new value posts on either of them.
    EventCounter requests(QEvent::LayoutRequest);
    window.installEventFilter(&requests);
    panel->installEventFilter(&requests);
    xnode node("CO2D", nullptr);
    const QSize size = value->size();
    // Each value is set without notification and handed to the view. MaxWait then passes so any
    // waiting value shows, and posted events are delivered before the size is compared.
    for (const char* text : {"1", "400.125", "-12345.5", "7", "-123456.789"}) {
        node.SetValueSilently(text);
        view.NodeChanged(&node);
        timers.Advance(LiveRefresh::MaxWait);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(value->size(), size) << text;
    }
    // The last value, -123456.789, shows as -123457. The view shortens the text to fit rather than
    // widen the label.
    EXPECT_EQ(value->text(), QStringLiteral("-123457"));
    EXPECT_EQ(requests.count, 0);
    EXPECT_GE(value->width(), value->fontMetrics().horizontalAdvance(QStringLiteral("-123457")));
}

// A panel fed faster than the refresh period: what it shows after each step.
TEST(SingleItemView, ShowsTheFirstValueAtOnceAndTheLatestAtTheFirstLineAPeriodLaterNeverAStaleOne)
{
    using namespace std::chrono_literals;
    TestApplication();
    QLabel value;
    QLabel name;
    ManualTimers timers;
    const std::unique_ptr<LiveRefresh> refresh = ManualRefresh(timers);
    SingleItemView view(&value, &name, *refresh);
    xnode node("CO2D", nullptr);
    // This mirrors one received line: the value changes silently, the view is told, and
    // LineApplied then reports the end of the line.
    const auto receive = [&](const char* text) {
        node.SetValueSilently(text);
        view.NodeChanged(&node);
        refresh->LineApplied();
    };
    const auto shown = [&] { return value.text().toStdString(); };

    receive("1");
    EXPECT_EQ(shown(), "1") << "the first value after a quiet period shows at the end of its line";
    // The values come at 20, 40 and 60 ms after 1 showed, which is still within the period, so 1
    // stays.
    for (const char* text : {"2", "3", "4"}) {
        timers.Advance(20ms);
        receive(text);
        EXPECT_EQ(shown(), "1") << "values within the period wait";
    }
    // At 100 ms no timer shows the waiting 4. The end of the next line shows 5, the latest value,
    // so the stale 4 is never shown.
    timers.Advance(40ms);
    EXPECT_EQ(shown(), "1") << "the period's end alone shows nothing while lines may come";
    receive("5");
    EXPECT_EQ(shown(), "5") << "the first line after the period shows the latest value";

    // Value 6 comes 50 ms after 5 showed. The 1 ms steps pin its showing to exactly MaxWait after
    // 5 showed, not MaxWait after 6 arrived.
    timers.Advance(50ms);
    receive("6");
    timers.Advance(LiveRefresh::MaxWait - 50ms - 1ms);
    EXPECT_EQ(shown(), "5");
    timers.Advance(1ms);
    EXPECT_EQ(shown(), "6") << "without lines, a value waits no longer than MaxWait after the last showing";

    // An empty value leaves 6 on the label and leaves no timer running. The next value, 7,
    // therefore counts as coming after a quiet period and shows at once.
    receive("");
    timers.Advance(LiveRefresh::MaxWait);
    EXPECT_EQ(shown(), "6") << "an empty value neither shows nor hides the one before it";
    EXPECT_FALSE(timers.AnyActive()) << "nothing waiting, no timer";
    receive("7");
    EXPECT_EQ(shown(), "7") << "after a quiet period a value shows at the end of its line again";

    // Value 8 waits, and ResetValue brings back the placeholder. Neither MaxWait nor the end of a
    // later line brings 8 back.
    receive("8");
    view.ResetValue();
    timers.Advance(LiveRefresh::MaxWait);
    receive("");
    EXPECT_EQ(shown(), "------.--") << "a reset panel never shows a value that waited before it";
}

} // namespace
