#pragma once

#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <gtest/gtest.h>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>

#include <memory>
#include <string>
#include <vector>

#include "LoadRecorder.h"
#include "PlotDialog.h"
#include "PlotZoomer.h"
#include "QDataSet.h"
#include "TestApplication.h"

// A generated analyzer file of six hours, one record a second, in
// Europe/Berlin, loaded by the real loader; dialogs made on it are closed
// (and deleted) when the test ends.
class PlotDialogTest : public ::testing::Test {
public:
    static QwtPlot* Plot(PlotDialog* dialog);
    static PlotZoomer* Zoomer(PlotDialog* dialog);

protected:
    static constexpr const char* Instrument = "AB12-0345";
    static constexpr const char* Variable = "CO2(umol/mol)";

    static void SetUpTestSuite();
    static void TearDownTestSuite();

    void SetUp() override;
    void TearDown() override;

    static std::string Key(const std::string& name = Variable);
    // The accepted DATA records' times and values of a variable.
    static void Points(const std::string& name, std::vector<double>& times, std::vector<double>& values);

    void Load(const std::string& path);
    PlotDialog* Open(const std::string& key);
    // A drop of text at x (dialog coordinates, middle height) with action;
    // true when the dialog accepted it.
    bool Drop(PlotDialog* dialog, const QString& text, int x, Qt::DropAction action = Qt::CopyAction);
    // Clicks the enabled button of that object name.
    static void Click(PlotDialog* dialog, const char* name);
    // The plot's curves in the order added.
    static std::vector<QwtPlotCurve*> Curves(PlotDialog* dialog);
    static PlotDialog::CurveData* Record(QwtPlotCurve* curve);
    // The curve of an entry: a key, or a key with "-max" or "-min" for its
    // companions; null when none is plotted.
    static QwtPlotCurve* Curve(PlotDialog* dialog, const std::string& entry);
    static PlotDialog::CurveData* Record(PlotDialog* dialog, const std::string& entry);

    static std::unique_ptr<TempFolder> folder;
    static std::unique_ptr<GeneratedFile> file;
    std::unique_ptr<QDataSet> loader;
    std::vector<QPointer<PlotDialog>> dialogs;
};
