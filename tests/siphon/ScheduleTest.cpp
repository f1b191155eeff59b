#include "SiphonFixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

namespace {

class ScheduleTest : public SiphonTest {
protected:
    void SetUp() override
    {
        SiphonTest::SetUp();
        w = Start({}, nullptr, {[this] { return now.msecsSinceStartOfDay() / 1000; }, [this] { return monotonicMs; }});
        w->runSchedule = true;
        w->timePicker->setTime(QTime(0, 30));
    }

    // One countdown tick at that local time, one second after the last.
    void TickAt(const QTime& time, long long elapsedMs = 1000)
    {
        now = time;
        monotonicMs += elapsedMs;
        QMetaObject::invokeMethod(w->delayStartTimer, "timeout");
    }

    Window w;
    QTime now{12, 0};
    long long monotonicMs = 100000;
};

TEST_F(ScheduleTest, CountdownText)
{
    const std::pair<QTime, const char*> cases[] = {
        {QTime(23, 0), "Transfer will start in: 01:30:00"},
        {QTime(0, 45), "Transfer will start in: 23:45:00"},
        {QTime(0, 29, 59, 980), "Transfer will start in: 00:00:01"},
    };
    for (const auto& [time, text] : cases) {
        TickAt(time);
        EXPECT_EQ(w->StatusText(1), text);
    }
    EXPECT_EQ(w->calls["connect"], 0);
}

TEST_F(ScheduleTest, ZeroTickStarts)
{
    w->chkRaw->setChecked(true);
    w->btnStartClick();
    ASSERT_TRUE(w->delayStartTimer->isActive());
    TickAt(QTime(0, 30));
    EXPECT_EQ(w->calls["connect"], 1);
    EXPECT_EQ(w->statusAtConnect, "Preparing to transfer files");
    EXPECT_EQ(w->pendingOperation, siphon::Operation::Synchronise);
    // The failed connection arms the next day.
    EXPECT_TRUE(PumpUntil([&] { return w->delayStartTimer->isActive(); }));
}

TEST_F(ScheduleTest, AStartBetweenTwoTicksIsNotSkipped)
{
    w->chkRaw->setChecked(true);
    w->btnStartClick();
    TickAt(QTime(0, 29, 59, 980));
    EXPECT_EQ(w->calls["connect"], 0);
    TickAt(QTime(0, 30, 1, 20), 1040);
    EXPECT_EQ(w->calls["connect"], 1);
    TickAt(QTime(0, 30, 2, 20));
    TickAt(QTime(0, 30, 3, 20));
    EXPECT_EQ(w->calls["connect"], 1);
}

TEST_F(ScheduleTest, AClockSetBackStartsNothing)
{
    w->chkRaw->setChecked(true);
    w->btnStartClick();
    TickAt(QTime(3, 0));
    TickAt(QTime(2, 0));
    TickAt(QTime(2, 0, 1));
    EXPECT_EQ(w->calls["connect"], 0);
}

TEST_F(ScheduleTest, StartTimerChecksTypesAndHost)
{
    w->btnStartClick();
    w->chkICOS->setChecked(true);
    w->txtIP->setText("instrument.local");
    w->txtPassword->setText("pw");
    w->btnStartClick();
    std::vector<std::string> texts;
    for (const auto& box : boxes->Shown())
        texts.push_back(box.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"You must select at least one type of file to transfer.",
                                               "Can not connect to hostname"}));
    EXPECT_FALSE(w->delayStartTimer->isActive());
    // ICOS alone passes, counted as no type. (Without a password nothing is checked.)
    w->txtPassword->clear();
    w->btnStartClick();
    EXPECT_TRUE(w->delayStartTimer->isActive());
    EXPECT_TRUE(w->btnStop->isEnabled());
    EXPECT_FALSE(w->txtIP->isEnabled());
    // Start Timer counts as a verified connection.
    w->siphon::TfrmMain::btnStopClick();
    EXPECT_EQ(w->StatusText(0), "Connection Verified");
}

TEST_F(ScheduleTest, StopEndsTheCountdown)
{
    w->chkRaw->setChecked(true);
    w->chkActivateSchedule->setChecked(true);
    w->btnStartClick();
    TickAt(QTime(23, 0));
    w->btnStopClick();
    EXPECT_FALSE(w->delayStartTimer->isActive());
    EXPECT_TRUE(w->txtIP->isEnabled());
    EXPECT_TRUE(IniFile(SettingsDir() + "siphon_transfer.ini").ReadBool("schedule_transfer_panel", "chkActivateSchedule", false));
}

} // namespace
