#pragma once

#include "LineLists.h"
#include "MainWindowFixture.h"
#include "TfrmSettings.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

using Sent = std::vector<std::string>;

// A main window connected over a scripted link, with its settings window.
class SettingsTest : public MainWindowTest {
protected:
    // Connects as the model kind and acknowledges what the main window sent.
    void ConnectAs(int modelKind)
    {
        link = Connect(2, modelKind);
        AnswerAll();
        settings = ConnectionForm<TfrmSettings>(main.get());
        ASSERT_NE(settings, nullptr);
    }

    // Answers the command on the wire and every one the queue sends after it;
    // the lines sent meanwhile.
    Sent AnswerAll()
    {
        const size_t start = link->Sent().size();
        for (int i = 0; i < 200 && !link->Sent().empty(); ++i) {
            const size_t before = link->Sent().size();
            Deliver(link, link->Sent().back() == "(Info ?)" ? "(Info(USB(State 0)))" : "(Ack(Received TRUE))");
            timers->Advance(std::chrono::milliseconds(50));
            if (link->Sent().size() == before)
                break;
        }
        const Sent sent = link->Sent();
        return Sent(sent.begin() + long(start), sent.end());
    }

    // Opens on the page and answers the opening queries; the lines sent.
    Sent OpenAnswered(unsigned page)
    {
        const size_t start = link->Sent().size();
        settings->Open(page);
        AnswerAll();
        const Sent sent = link->Sent();
        return Sent(sent.begin() + long(start), sent.end());
    }

    // The window active, so that keys count as the user's.
    void Activate()
    {
        QApplication::setActiveWindow(settings);
        ASSERT_TRUE(QTest::qWaitForWindowActive(settings, 5000));
    }

    template <typename T>
    T* Control(const char* name) const
    {
        T* control = settings->findChild<T*>(name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    bool ApplyEnabled() const { return Control<QPushButton>("btnApply")->isEnabled(); }

    // Lines sent after mark.
    Sent SentSince(size_t mark) const { return LinesFrom(link->Sent(), mark); }

    ScriptedLink* link = nullptr;
    TfrmSettings* settings = nullptr;
};
