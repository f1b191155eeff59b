#pragma once

#include "LineLists.h"
#include "MainWindowFixture.h"
#include "StatusServerClient.h"
#include "TfrmGlendor.h"
#include "TfrmStatus.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <string>
#include <vector>

// The flux-computer window of a connected main window, the status panel kept
// off the status server.
class GlendorWindow : public MainWindowTest {
protected:
    void FindWindow()
    {
        main->GetStatusForm()->close();
        form = main->findChild<TfrmGlendor*>();
        ASSERT_NE(form, nullptr);
        // After the window's own handler: a count seen has been shown.
        QObject::connect(&main->GetStatusClient(), &StatusServerClient::Answered, form, [this] { ++answers; });
    }
    // Turns the event loop until the status client's next answer; its
    // answers come from the event loop, so none is missed right after a tick.
    bool NextAnswer()
    {
        const int seen = answers;
        return PumpUntil([&] { return answers > seen; });
    }

    void SelectRow(const char* name)
    {
        auto* list = Control<QTreeWidget>("lvFlux");
        const QList<QTreeWidgetItem*> rows = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1) << name;
        list->setCurrentItem(rows.front());
    }

    template <typename T>
    T* Control(const char* name) const
    {
        T* control = form->findChild<T*>(name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    // Presses the button of that name in the window.
    void Press(const char* name) const
    {
        auto* button = form->findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    // A click on the label of that name in the window.
    void ClickLabel(const char* name) const { QTest::mouseClick(Control<QLabel>(name), Qt::LeftButton); }
    QTimer* RefreshTimer() const { return Control<QTimer>("gd23_refresh_Timer"); }
    // The refresh timer times out.
    void Tick() const { QMetaObject::invokeMethod(RefreshTimer(), "timeout"); }
    QString Text(const char* label) const { return Control<QLabel>(label)->text(); }
    bool Shown(const char* name) const { return !Control<QWidget>(name)->isHidden(); }
    bool PageShown(const char* name) const
    {
        auto* pages = Control<QTabWidget>("pcFlux");
        return pages->isTabVisible(pages->indexOf(Control<QWidget>(name)));
    }
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> texts;
        for (const MessageBoxRequest& box : boxes->Shown())
            texts.push_back(box.text);
        return texts;
    }

    TfrmGlendor* form = nullptr;
    // The status client's answers since the window was found.
    int answers = 0;
};

// The window over a scripted link.
class GlendorTest : public GlendorWindow {
protected:
    void SetUp() override
    {
        GlendorWindow::SetUp();
        link = Connect();
        FindWindow();
    }

    // Acknowledges the command on the wire and every one the queue sends after it.
    void AnswerAll()
    {
        for (int i = 0; i < 100; ++i) {
            const size_t before = link->Sent().size();
            Deliver(link, "(Ack(Received TRUE))");
            timers->Advance(std::chrono::milliseconds(50));
            if (link->Sent().size() == before)
                break;
        }
    }
    // The lines written since the mark.
    std::vector<std::string> SentSince(size_t mark) const { return LinesFrom(link->Sent(), mark); }
    bool WasSent(const std::string& line, size_t mark = 0) const { return Holds(SentSince(mark), line); }
    // The device list and the chosen unit, as the analyzer reports them.
    void ReportDevices(const std::string& devList, const std::string& device)
    {
        Deliver(link, "(FluxDevices(DevList " + devList + ")(Device " + device + "))");
    }

    ScriptedLink* link = nullptr;
};
