#pragma once

#include <QDialog>
#include <QPointF>
#include <QRectF>
#include <qwt_series_data.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

enum class PlotIcon;
class PlotZoomer;
class QDataSet;
class QLineEdit;
class QPrintDialog;
class QPrinter;
class QPushButton;
class QToolButton;
class QwtLegend;
class QwtPlot;
class QwtPlotCurve;
class QwtPlotGrid;
class TimeScaleDraw;
class TimeScaleEngine;

// The viewer's plot window: variables of the loaded files against time.
// Every variable brings its curve and two hidden companions with the block
// maxima and minima; each series fetches the points of the time range on
// screen after every change of the view.
class PlotDialog : public QDialog {
    Q_OBJECT
public:
    // The points of one series for the latest fetched time range.
    class CurveData {
    public:
        CurveData(QDataSet* dataSet, const std::string& key, const std::string& statistic);

        void FetchAll();
        void FetchRange(double t0, double t1);
        // valueMin and valueMax hold a value of the variable.
        bool HasValues() const { return valueMin <= valueMax; }

        QDataSet* dataSet;
        std::string key;
        std::string statistic;
        std::vector<double> times;
        std::vector<double> values;
        double fetchT0;
        double fetchT1;
        double valueMin;
        double valueMax;
        double fetchedMin;
        double fetchedMax;

    private:
        void FindFetchedExtremes();
    };

    // A curve's view of its series.
    class CurveSeries : public QwtSeriesData<QPointF> {
    public:
        explicit CurveSeries(CurveData* curveData);

        size_t size() const override;
        QPointF sample(size_t i) const override;
        // The fetched time range across the variable's whole value range.
        QRectF boundingRect() const override;
        void setRectOfInterest(const QRectF& rect) override;

        CurveData* curveData;
    };

    PlotDialog(QWidget* parent, QDataSet* dataSet, const std::string& key);
    ~PlotDialog() override;

    // Runs the print dialog; tests answer it in place of the user.
    static std::function<int(QPrintDialog&)> runPrintDialog;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    static const std::vector<QColor>& curveColours();
    void AddCurves(const std::string& key, bool rightAxis);
    void InitZoomBase();
    void ExtendZoomBase();
    void SetYMinMaxText(double a, double b);
    bool ReadYMinMax(double& lo, double& hi) const;

    void OnZoomed(const QRectF& r);
    void OnZoomLeft();
    void OnZoomRight();
    void OnAutoScaleFull();
    void OnAutoScaleVertical();
    void OnAutoScaleHorizontal();
    void OnPrintClicked();
    void OnLegendChecked(const QVariant& item, bool on, int index);
    void OnYMinMaxEditChanged();
    void OnYMinMaxApplyClicked();

    QToolButton* MakeToolButton(const char* name, PlotIcon icon, const QString& toolTip);
    void AddCurve(const std::string& entry, const QString& title, const QPen& pen, bool rightAxis,
                  bool visible);
    void SetLegendChecked(QwtPlotCurve* curve, bool on);
    bool IsPlotted(const std::string& key) const;
    // The value range of every series that has values: 0..1 when none has.
    void ValueExtent(double& y0, double& y1) const;
    void SetZoomButtons(bool previous, bool next);

    QDataSet* dataSet;
    std::map<std::string, std::unique_ptr<CurveData>> records;
    std::map<std::string, QwtPlotCurve*> curves;
    QwtPlot* plot;
    QwtPlotGrid* grid;
    TimeScaleDraw* timeScaleDraw;
    TimeScaleEngine* timeScaleEngine;
    PlotZoomer* zoomer;
    QToolButton* previousZoomButton;
    QToolButton* nextZoomButton;
    QToolButton* autoScaleFullButton;
    QToolButton* autoScaleHorizontalButton;
    QToolButton* autoScaleVerticalButton;
    QPushButton* yMinMaxButton;
    QLineEdit* yMinEdit;
    QLineEdit* yMaxEdit;
    bool yRangeEdited = false;
    QPushButton* closeButton;
    QPushButton* printButton;
    std::unique_ptr<QPrinter> printer;
    QPrintDialog* printDialog = nullptr;
    QwtLegend* legend;
};
