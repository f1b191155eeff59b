#pragma once

#include "ChartSettings.h"
#include "RealTimeTrace.h"

#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <qwt_scale_div.h>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class ChartHost;
class DataItems;
class Item;
class LiveRefresh;
class NodeInform;
class QFrame;
class QLabel;
class QToolButton;
class QwtPlotCurve;
class TfrmChartOptions;
class xnode;
class xtree;

namespace Ui {
class TfrmRTChart;
}

// A real-time chart: up to two data items of the live tree against time, one
// on the left and one on the right value axis, with the latest values under
// the chart. Every complete data record adds its point; the axes, the plot and
// the values show the latest record at most once a refresh period. The chart
// follows the Data node from its first ApplySettings until it is closed;
// closing, not the destructor, leaves the node, so a chart may be freed after
// the tree.
class TfrmRTChart : public QWidget {
    Q_OBJECT
public:
    TfrmRTChart(QWidget* owner, std::unique_ptr<ChartHost> host, DataItems* catalogue);
    ~TfrmRTChart() override;

    // Shows the chart and a setup dialog filled from chartoptions.ini.
    void OpenSetup();
    // Fits the chart into the status panel's host of that size, without the
    // toolbar or the right line; its setup then comes from sbOptions.
    void EmbedInStatusPanel(int width, int height);
    void TogglePause();

signals:
    // The chart window has closed; it no longer follows the tree.
    void Closed(TfrmRTChart* chart);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void tbChartOptionsClick();
    void sbOptionsClick();
    void Button6Click();
    void tbSaveChart();
    void tbPrintChart();

    struct Side;

    void ApplySettings();
    void Reset(int span);
    void ApplySide(const ChartAxisSettings& axis, Side& side);
    void UpdateTimeAxis(double minimum, double maximum);
    double AxisStep(double minimum, double maximum) const;
    // The scales the value axes that scale themselves take from the shown
    // lines' values (empty where no axis scales itself).
    std::array<QwtScaleDiv, 2> AutoValueScales() const;
    // Sets the time axis to run from minimum to maximum, updates every axis
    // and draws the chart; scales are those the value axes that scale
    // themselves take.
    void ReplotWithAxes(const std::array<QwtScaleDiv, 2>& scales, double minimum, double maximum);
    // The same with the time axis on the trace's range.
    void ReplotWithAxes(const std::array<QwtScaleDiv, 2>& scales);
    // Moves the time axis to run from minimum to maximum and draws it again,
    // without laying the chart out anew; false, and nothing changed, where
    // the move changes the axis' height or how far its labels reach beyond
    // its ends.
    bool ScrollTimeAxis(double minimum, double maximum);
    // The whole canvas pixels the time axis moves left to come within half
    // a pixel of the trace's range, with its span unchanged; nothing when
    // the span changed.
    std::optional<int> ScrollPixels() const;
    // Notes both lines as shown now.
    void NoteShownLines();
    // The canvas columns the visible lines changed since they were last
    // shown: those of their new points and of the segments to them, and
    // those of the points they dropped at their start (empty for none);
    // nothing when a line was cleared.
    std::optional<QRegion> ChangedColumns() const;
    void OnDataRecord();
    void ShowRecords();
    void OnSetupClosed();
    TfrmChartOptions* NewSetup();
    void DiscardSetup();
    void LeaveDataNode();
    void SaveChartTo(const std::string& fileName);
    void FormShow();

    std::unique_ptr<Ui::TfrmRTChart> ui;
    std::unique_ptr<ChartHost> host;
    DataItems* catalogue;
    xtree* tree;
    std::unique_ptr<NodeInform> dataInform;
    xnode* dataNode = nullptr;
    xnode* leftNode = nullptr;
    xnode* rightNode = nullptr;
    int leftDecimals = 0;
    int rightDecimals = 0;
    QPointer<TfrmChartOptions> setup;
    ChartSettings settings;
    Item* defaultLeft = nullptr;
    Item* defaultRight = nullptr;
    RealTimeTrace trace;
    double desiredIncrement = 1.0;
    // The axes as last updated: the time axis' range and the increment
    // asked for, and the scales of the value axes that scale themselves.
    double timeMinimum = 0.0;
    double timeMaximum = 0.0;
    double timeIncrement = 0.0;
    std::array<QwtScaleDiv, 2> valueScales;
    // What the time axis took of the layout when last laid out at its size,
    // once known: its start and end border and its height.
    std::optional<std::pair<QSize, std::array<int, 3>>> timeAxisRoom;
    // Each line as last shown: its count of points, the points it had been
    // given then and its first one's x.
    struct ShownLine {
        std::size_t count = 0;
        std::size_t added = 0;
        double firstX = 0.0;
    };
    std::array<ShownLine, 2> shownLines;
    QwtPlotCurve* Series1;
    QwtPlotCurve* Series2;
    QToolButton* sbOptions;
    QString leftText;
    QString rightText;
    std::shared_ptr<LiveRefresh> refresh;
};
