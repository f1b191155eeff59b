#pragma once

#include "ChartHost.h"
#include "DataItems.h"
#include "EventPump.h"
#include "IniFile.h"
#include "LiveRefresh.h"
#include "ManualTimers.h"
#include "MessageService.h"
#include "SettingsFolder.h"
#include "TempHome.h"
#include "TestApplication.h"
#include "TfrmChartOptions.h"
#include "TfrmRTChart.h"
#include "xtree.h"
#include "xtreefuncs.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Stands in for the main window: the live tree built from the shipped
// schema, a refresh on the test's clock, and a count of the pause-all
// requests.
class ScriptedChartHost : public ChartHost {
public:
    ScriptedChartHost(xtree* tree, std::shared_ptr<LiveRefresh> refresh, int* pauseRequests)
        : tree(tree), refresh(std::move(refresh)), pauseRequests(pauseRequests)
    {
    }
    xtree* GetTree() const override { return tree; }
    void ToggleChartsPaused() override { ++*pauseRequests; }
    std::shared_ptr<LiveRefresh> GetLiveRefresh() const override { return refresh; }

private:
    xtree* tree;
    std::shared_ptr<LiveRefresh> refresh;
    int* pauseRequests;
};

// Charts on a KV-4410 catalogue in a fresh settings folder holding the
// shipped chartoptions.ini, with message boxes recorded.
class ChartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureSettings();
        std::ifstream schema(KV_RESOURCES_DIR "/4410tree.dtd");
        tree = xtreefuncs::BuildTree(schema);
        catalogue = std::make_unique<DataItems>(tree.get(), 2);
    }
    void TearDown() override
    {
        charts.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    TfrmRTChart& NewChart()
    {
        auto host = std::make_unique<ScriptedChartHost>(tree.get(), refresh, &pauseRequests);
        charts.push_back(std::make_unique<TfrmRTChart>(&owner, std::move(host), catalogue.get()));
        return *charts.back();
    }

    // chartoptions.ini as shipped, with some keys replaced.
    static void WriteOptions(const std::map<std::string, std::string>& changes = {})
    {
        const std::string path = OptionsPath();
        std::remove(path.c_str());
        QFile::copy(QString::fromStdString(GetExeDir() + "defaults/chartoptions-default.ini"),
                    QString::fromStdString(path));
        QFile::setPermissions(QString::fromStdString(path), QFile::ReadOwner | QFile::WriteOwner);
        IniFile ini(path);
        for (const auto& [key, value] : changes)
            ini.WriteString("frmChartOptions", key, value);
    }
    static std::string OptionsPath() { return GetSettingsDir() + "chartoptions.ini"; }
    static std::string Option(const std::string& key)
    {
        return IniFile(OptionsPath()).ReadString("frmChartOptions", key, "<none>");
    }

    // Lets the longest wait pass without lines: the charts show their latest records.
    void EndPeriod() { timers.Advance(LiveRefresh::MaxWait); }

    // One complete data record, applied as a received line.
    void Record(const std::string& ndx, const std::string& co2, const std::string& co2d = "16.5")
    {
        tree->ApplyText(("(KV4410(Data(Ndx " + ndx + ")(CO2D " + co2d + ")(CO2MF " + co2 + ")))").c_str(), true);
        refresh->LineApplied();
    }
    // One record a second: the instrument counts 300 a second.
    void Second(int second, const std::string& co2 = "400.5") { Record(std::to_string(1000 + 300 * second), co2); }

    // The chart's open setup dialog, or null.
    static TfrmChartOptions* Setup(TfrmRTChart& chart)
    {
        for (TfrmChartOptions* dialog : chart.findChildren<TfrmChartOptions*>()) {
            if (dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }
    template <typename T>
    static T* Control(QWidget* window, const char* name)
    {
        T* control = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    Application& application = TestApplication();
    ManualTimers timers;
    std::shared_ptr<LiveRefresh> refresh = std::make_shared<LiveRefresh>(
        [this](std::function<void()> onTimeout) { return timers.MakeTimer(std::move(onTimeout)); },
        [this] { return timers.Now(); });
    TempHome home;
    ScopedScriptedResponder boxes;
    std::unique_ptr<xtree> tree;
    std::unique_ptr<DataItems> catalogue;
    QWidget owner;
    int pauseRequests = 0;
    std::vector<std::unique_ptr<TfrmRTChart>> charts;
};
