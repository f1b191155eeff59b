#pragma once

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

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

    // A control of the Connect window by its object name.
    template <typename Control>
    Control* Find(const char* name) const
    {
        auto* control = frmConnect->findChild<Control*>(QString::fromUtf8(name));
        if (!control)
            throw std::runtime_error(std::string("no control ") + name);
        return control;
    }
    // The timer of that name times out.
    void Fire(const char* name) const { ASSERT_TRUE(QMetaObject::invokeMethod(Find<QTimer>(name), "timeout")); }
    // A click on an item of the instrument list.
    void ClickListed(QTreeWidgetItem* item) const
    {
        auto* list = Find<QTreeWidget>("lvInstruments");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    }
    // The attempt of a Connect click has ended: Exit works again.
    bool AttemptEnded(int ms = 30000) const
    {
        return PumpUntil([this] { return Find<QPushButton>("btnCancel")->isEnabled(); }, ms);
    }
    // Clicks a Connect button and lets the attempt run to its end.
    void ClickConnect(const char* button = "Button2")
    {
        Find<QPushButton>(button)->click();
        ASSERT_TRUE(AttemptEnded());
    }

    TempHome home;
    ScopedScriptedResponder boxes;
    std::unique_ptr<TfrmConnect> frmConnect;
    std::unique_ptr<TfrmMain> frmMain;
};
