/*
 * Keeps the points of one plotted series and hands them to Qwt. CurveData fetches times and values
 * for a key and statistic from the QDataSet, either over the whole range or over a given window.
 * It also keeps the variable's overall value range apart from the extremes of the last fetch.
 * CurveSeries only reads a CurveData, so a curve draws whatever the latest FetchAll or FetchRange
 * left there.
 */
#include <cmath>
#include <limits>

#include "PlotDialog.h"
#include "QDataSet.h"

namespace {

constexpr double Largest = std::numeric_limits<double>::max();
constexpr double MostNegative = std::numeric_limits<double>::lowest();
// t0 = 0 and t1 = this: every point of the data.
constexpr double WholeRangeEnd = 2147483648.0;

}  // namespace

PlotDialog::CurveData::CurveData(QDataSet* dataSet, const std::string& key, const std::string& statistic)
    : dataSet(dataSet),
      key(key),
      statistic(statistic),
      fetchT0(Largest),
      fetchT1(MostNegative),
      valueMin(Largest),
      valueMax(MostNegative),
      fetchedMin(Largest),
      fetchedMax(MostNegative)
{
    // The range starts inverted (Largest above MostNegative), so if GetValueRange leaves it
    // untouched, HasValues reports false.
    dataSet->GetValueRange(key, valueMin, valueMax);
    FetchAll();
}

void PlotDialog::CurveData::FetchAll()
{
    times.clear();
    values.clear();
    dataSet->GetData(key, statistic, times, values, 0.0, WholeRangeEnd);
    // An empty fetch gives a time range of 0..1, so the bounding rectangle still has a positive
    // width.
    fetchT0 = times.empty() ? 0.0 : times.front();
    fetchT1 = times.empty() ? 1.0 : times.back();
    FindFetchedExtremes();
}

void PlotDialog::CurveData::FetchRange(double t0, double t1)
{
    times.clear();
    values.clear();
    fetchT0 = t0;
    fetchT1 = t1;
    dataSet->GetData(key, statistic, times, values, t0, t1);
    FindFetchedExtremes();
}

void PlotDialog::CurveData::FindFetchedExtremes()
{
    // With no values, fetchedMin stays above fetchedMax, and OnAutoScaleVertical's y0 > y1 check
    // reads that as nothing to scale.
    fetchedMin = Largest;
    fetchedMax = MostNegative;
    for (double value : values) {
        if (value < fetchedMin)
            fetchedMin = value;
        if (value > fetchedMax)
            fetchedMax = value;
    }
}

PlotDialog::CurveSeries::CurveSeries(CurveData* curveData) : curveData(curveData) {}

size_t PlotDialog::CurveSeries::size() const
{
    return curveData->values.size();
}

QPointF PlotDialog::CurveSeries::sample(size_t i) const
{
    return QPointF(curveData->times[i], curveData->values[i]);
}

QRectF PlotDialog::CurveSeries::boundingRect() const
{
    // The height comes from the variable's whole value range rather than the fetched extremes, so
    // Qwt's autoscaling does not shrink to the visible window.
    return QRectF(curveData->fetchT0, curveData->valueMin, curveData->fetchT1 - curveData->fetchT0,
                  curveData->valueMax - curveData->valueMin);
}

void PlotDialog::CurveSeries::setRectOfInterest(const QRectF&) {}
