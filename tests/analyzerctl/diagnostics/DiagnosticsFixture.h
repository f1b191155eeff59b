#pragma once

#include "MainWindowFixture.h"
#include "TdlgFactoryReset.h"
#include "TfrmDiagnostics.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>

// The diagnostics window of a main window connected over a scripted link.
class DiagnosticsTest : public MainWindowTest {
protected:
    void ConnectAs(int connectionKind, int modelKind)
    {
        if (!dialog)
            dialog = std::make_unique<TdlgFactoryReset>(nullptr);
        main->SetFactoryResetDialog(dialog.get());
        link = Connect(connectionKind, modelKind);
        window = ConnectionForm<TfrmDiagnostics>(main.get());
        ASSERT_NE(window, nullptr);
    }

    template <typename T = QWidget>
    T* Control(const char* name) const
    {
        T* control = window->findChild<T*>(name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    // Presses the button of that name in owner.
    static void Press(const QObject* owner, const char* name)
    {
        auto* button = owner->findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    // The timer of that name in owner times out.
    static void Fire(const QObject* owner, const char* name)
    {
        auto* timer = owner->findChild<QTimer*>(name);
        ASSERT_NE(timer, nullptr) << name;
        QMetaObject::invokeMethod(timer, "timeout");
    }
    // A click on the label of that name in the window.
    void ClickLabel(const char* name) const { QTest::mouseClick(Control<QLabel>(name), Qt::LeftButton); }
    std::string Text(const char* label) const { return Control<QLabel>(label)->text().toStdString(); }
    bool Shown(const char* name) const { return !Control(name)->isHidden(); }
    bool TabShown(const char* name) const
    {
        auto* tabs = Control<QTabWidget>("pcDiagnostics");
        return tabs->isTabVisible(tabs->indexOf(Control(name)));
    }

    std::unique_ptr<TdlgFactoryReset> dialog;
    ScriptedLink* link = nullptr;
    TfrmDiagnostics* window = nullptr;
};
