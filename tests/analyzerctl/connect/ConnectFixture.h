#pragma once

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "EventPump.h"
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


    TempHome home;
    ScopedScriptedResponder boxes;
    std::unique_ptr<TfrmConnect> frmConnect;
    std::unique_ptr<TfrmMain> frmMain;
};
