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

#include <string>

namespace {

LiveRefresh::TimerMaker ManualMaker(ManualTimers& timers)
{
    return [&timers](std::function<void()> onTimeout) { return timers.MakeTimer(std::move(onTimeout)); };
}

TEST(SingleItemView, NewValuesNeverLayTheWindowOutAgain)
{
    TestApplication();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* panel = new QFrame;
    auto* panelLayout = new QVBoxLayout(panel);
    auto* value = new QLabel(QStringLiteral("------.--"));
    auto* name = new QLabel(QStringLiteral("--"));
    QFont big = value->font();
    big.setPointSize(24);
    value->setFont(big);
    panelLayout->addWidget(value);
    panelLayout->addWidget(name);
    layout->addWidget(panel);
    ManualTimers timers;
    LiveRefresh refresh(ManualMaker(timers));
    SingleItemView view(value, name, refresh);
    window.show();
    PumpFor(50);

    EventCounter requests(QEvent::LayoutRequest);
    window.installEventFilter(&requests);
    panel->installEventFilter(&requests);
    xnode node("CO2D", nullptr);
    const QSize size = value->size();
    for (const char* text : {"1", "400.125", "-12345.5", "7", "-123456.789"}) {
        node.SetValueSilently(text);
        view.NodeChanged(&node);
        timers.Advance(LiveRefresh::Period);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(value->size(), size) << text;
    }
    EXPECT_EQ(value->text(), QStringLiteral("-123457"));
    EXPECT_EQ(requests.count, 0);
    EXPECT_GE(value->width(), value->fontMetrics().horizontalAdvance(QStringLiteral("-123457")));
}

// A panel fed faster than the refresh period: what it shows after each step.
TEST(SingleItemView, ShowsTheFirstValueAtOnceAndTheLatestWithinOnePeriodNeverAStaleOne)
{
    using namespace std::chrono_literals;
    TestApplication();
    QLabel value;
    QLabel name;
    ManualTimers timers;
    LiveRefresh refresh(ManualMaker(timers));
    SingleItemView view(&value, &name, refresh);
    xnode node("CO2D", nullptr);
    const auto receive = [&](const char* text) {
        node.SetValueSilently(text);
        view.NodeChanged(&node);
    };
    const auto shown = [&] { return value.text().toStdString(); };

    receive("1");
    EXPECT_EQ(shown(), "1") << "the first value after a quiet period shows at once";
    for (const char* text : {"2", "3", "4"}) {
        timers.Advance(20ms);
        receive(text);
        EXPECT_EQ(shown(), "1") << "values within the period wait";
    }
    timers.Advance(39ms);
    EXPECT_EQ(shown(), "1");
    timers.Advance(1ms);
    EXPECT_EQ(shown(), "4") << "the period's end shows the latest value";

    receive("5");
    receive("");
    timers.Advance(LiveRefresh::Period);
    EXPECT_EQ(shown(), "5") << "an empty value neither shows nor hides the one before it";
    timers.Advance(LiveRefresh::Period);
    EXPECT_FALSE(timers.AnyActive()) << "a period without values ends the refresh";
    receive("6");
    EXPECT_EQ(shown(), "6") << "after a quiet period a value shows at once again";

    receive("7");
    view.ResetValue();
    timers.Advance(LiveRefresh::Period);
    EXPECT_EQ(shown(), "------.--") << "a reset panel never shows a value that waited before it";
}

} // namespace
