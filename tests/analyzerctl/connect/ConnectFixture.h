#pragma once

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "MessageService.h"
#include "TempHome.h"
#include "TestApplication.h"
#include "TfrmConnect.h"
#include "TfrmMain.h"

// The program's two windows as the program entry makes them, in a fresh
// settings folder, with message boxes recorded.
class ConnectFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        frmConnect = std::make_unique<TfrmConnect>();
        frmMain = std::make_unique<TfrmMain>(frmConnect.get());
        frmConnect->SetMainWindow(frmMain.get());
        frmConnect->show();
    }
    void TearDown() override
    {
        frmMain.reset();
        frmConnect.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Runs the event loop until the condition holds; false after the limit.
    static bool WaitFor(const std::function<bool()>& condition, int limitMs = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        return true;
    }

    TempHome home;
    ScopedScriptedResponder boxes;
    std::unique_ptr<TfrmConnect> frmConnect;
    std::unique_ptr<TfrmMain> frmMain;
};
