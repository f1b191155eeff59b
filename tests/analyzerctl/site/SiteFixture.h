#pragma once

#include "SettingsFixture.h"
#include "TfrmLogging.h"
#include "TfrmMetadata.h"

#include <QToolButton>

#include <string>

// A main window connected over a scripted link, with its site-setup window.
class SiteTest : public SettingsTest {
protected:
    void ConnectSite(int modelKind)
    {
        ConnectAs(modelKind);
        site = ConnectionForm<TfrmMetadata>(main.get());
        ASSERT_NE(site, nullptr);
    }

    // Presses "Site Setup" and answers the showing's queries, "(Outputs ?)"
    // with outputs; the lines sent.
    Sent ShowAnswered(const std::string& outputs = "(Outputs(Logging(Freq 1.0)(Split 0)))")
    {
        const size_t start = link->Sent().size();
        main->findChild<QToolButton*>("tbSite")->click();
        for (int i = 0; i < 20 && link->Sent().size() > start; ++i) {
            const size_t before = link->Sent().size();
            const std::string head = link->Sent().back();
            Deliver(link, head == "(Outputs ?)" ? outputs : "(Ack(Received TRUE))");
            timers->Advance(std::chrono::milliseconds(50));
            if (link->Sent().size() == before)
                break;
        }
        return SentSince(start);
    }

    // Applies one instrument line to the live tree.
    void Reply(const std::string& line) { Deliver(link, line); }

    template <typename T>
    T* Site(const char* name) const
    {
        T* control = site->findChild<T*>(name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    TfrmMetadata* site = nullptr;
};
