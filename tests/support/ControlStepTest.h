#pragma once

#include "ControlEvents.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

// One step done to the controls, how often each named handler must have run
// because of it and, where given, which sender it saw last.
struct ControlStep {
    std::string name;
    std::function<void()> action;
    std::map<std::string, int> runs;
    std::map<std::string, QObject*> lastSender = {};
};

// A window of controls whose handlers count their runs; Run checks the counts
// after each step.
class ControlStepTest : public ::testing::Test {
protected:
    void SetUp() override { window.setLayout(new QVBoxLayout); }

    template <typename W>
    W* Add(W* control)
    {
        window.layout()->addWidget(control);
        return control;
    }

    // A handler that counts its runs under name and notes its sender.
    EventHandler Counter(const std::string& name)
    {
        return [this, name](QObject* sender) {
            ++counts[name];
            senders[name] = sender;
        };
    }

    void Show()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 5000));
    }

    void Run(const std::vector<ControlStep>& steps)
    {
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            counts.clear();
            senders.clear();
            step.action();
            for (const auto& [handler, expected] : step.runs)
                EXPECT_EQ(counts[handler], expected) << handler;
            for (const auto& [handler, sender] : step.lastSender)
                EXPECT_EQ(senders[handler], sender) << handler;
        }
    }

    Application& app = TestApplication();
    QWidget window;
    std::map<std::string, int> counts;
    std::map<std::string, QObject*> senders;
};
