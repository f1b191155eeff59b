// The plot dialog over a generated file loaded by the real loader: curves,
// drops, the legend rule, the points of each span and the decided cases.
#include <QLineEdit>
#include <QToolButton>
#include <QtTest/QTest>
#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot.h>
#include <qwt_plot_zoomer.h>
#include <qwt_text.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "PlotDialogFixture.h"
#include "Timezone.h"

namespace {

// Null when the plot has no QwtLegend; otherwise the label widget of that curve's legend entry.
QwtLegendLabel* LegendLabel(PlotDialog* dialog, QwtPlotCurve* curve)
{
    QwtPlot* plot = PlotDialogTest::Plot(dialog);
    auto* legend = qobject_cast<QwtLegend*>(plot->legend());
    if (!legend)
        return nullptr;
    return qobject_cast<QwtLegendLabel*>(legend->legendWidget(plot->itemToInfo(curve)));
}

void ClickLegend(PlotDialog* dialog, QwtPlotCurve* curve)
{
    QwtLegendLabel* label = LegendLabel(dialog, curve);
    ASSERT_NE(label, nullptr);
    QTest::mouseClick(label, Qt::LeftButton);
}

// Brute-force statistics blocks of one level from the records: a block
// ends at the first multiple of length at or after a record's whole second
// and the last, open block has no point.
struct Block {
    double end;
    double mean;
    double max;
    double min;
};

// Precondition: times must not be empty, since the last group is erased unconditionally.
std::vector<Block> Blocks(const std::vector<double>& times, const std::vector<double>& values, int length)
{
    std::map<long long, std::vector<double>> grouped;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const auto second = static_cast<long long>(times[i]);
        // Rounds up to a multiple of length. With length 60, second 61 gives (61+59)/60*60 = 120,
        // and second 120 stays 120.
        grouped[(second + length - 1) / length * length].push_back(values[i]);
    }
    // Drops the last group, the open block that has no point.
    grouped.erase(std::prev(grouped.end()));
    std::vector<Block> blocks;
    for (const auto& [end, members] : grouped) {
        double sum = 0.0;
        for (double value : members)
            sum += value;
        blocks.push_back({static_cast<double>(end), sum / static_cast<double>(members.size()),
                          *std::max_element(members.begin(), members.end()),
                          *std::min_element(members.begin(), members.end())});
    }
    return blocks;
}

TEST_F(PlotDialogTest, NewDialogShowsTheVariableAndHiddenCompanions)
{
    PlotDialog* dialog = Open(Key());
    EXPECT_EQ(dialog->windowTitle(), "File Viewer");
    EXPECT_EQ(Plot(dialog)->axisTitle(QwtPlot::xBottom).text(), "Time (Europe/Berlin)");
    EXPECT_FALSE(Plot(dialog)->axisEnabled(QwtPlot::yRight));
    // Three curves: the variable and its hidden max and min companions.
    ASSERT_EQ(Curves(dialog).size(), 3u);

    QwtPlotCurve* curve = Curve(dialog, Key());
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->title().text().toStdString(), Key());
    EXPECT_EQ(curve->title().color(), QColor(Qt::red));
    EXPECT_EQ(curve->pen().color(), QColor(Qt::red));
    EXPECT_EQ(curve->pen().style(), Qt::SolidLine);
    EXPECT_EQ(curve->pen().widthF(), 1.0);
    EXPECT_TRUE(curve->isVisible());
    EXPECT_TRUE(curve->testPaintAttribute(QwtPlotCurve::FilterPoints));
    ASSERT_NE(LegendLabel(dialog, curve), nullptr);
    EXPECT_TRUE(LegendLabel(dialog, curve)->isChecked());
    for (const auto& [suffix, title] : {std::pair{"-max", "MAX"}, std::pair{"-min", "MIN"}}) {
        QwtPlotCurve* companion = Curve(dialog, Key() + suffix);
        ASSERT_NE(companion, nullptr);
        EXPECT_EQ(companion->title().text(), title);
        EXPECT_EQ(companion->title().color(), QColor(Qt::red));
        EXPECT_EQ(companion->pen().style(), Qt::DashLine);
        EXPECT_EQ(companion->pen().capStyle(), Qt::RoundCap);
        EXPECT_EQ(companion->pen().joinStyle(), Qt::RoundJoin);
        EXPECT_FALSE(companion->isVisible());
        EXPECT_FALSE(LegendLabel(dialog, companion)->isChecked());
    }

    const std::map<std::string, QString> tips = {
        {"previousZoomButton", "Go to previous zoom level"},
        {"nextZoomButton", "Go to next zoom level"},
        {"autoScaleFullButton", "Auto scale to view entire data set"},
        {"autoScaleHorizontalButton", "Auto scale horizontally"},
        {"autoScaleVerticalButton", "Auto scale vertically"},
    };
    for (const auto& [name, tip] : tips) {
        auto* button = dialog->findChild<QToolButton*>(QString::fromStdString(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->toolTip(), tip);
        // The zoom buttons start disabled.
        EXPECT_FALSE(button->isEnabled());
        EXPECT_FALSE(button->icon().isNull());
    }

    // The fields hold the variable's whole range.
    std::vector<double> times;
    std::vector<double> values;
    Points(Variable, times, values);
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    // The fields show the variable's least and greatest value to six significant digits.
    EXPECT_EQ(dialog->findChild<QLineEdit*>("yMinEdit")->text(), QString::number(*lo, 'g', 6));
    EXPECT_EQ(dialog->findChild<QLineEdit*>("yMaxEdit")->text(), QString::number(*hi, 'g', 6));

    // The whole data: first point after the start, block means.
    const PlotDialog::CurveData* record = Record(dialog, Key());
    ASSERT_FALSE(record->times.empty());
    // The fetched range equals the first and last shown times. Fewer points than records means
    // whole-range data comes as block means.
    EXPECT_EQ(record->fetchT0, record->times.front());
    EXPECT_EQ(record->fetchT1, record->times.back());
    EXPECT_LT(record->times.size(), times.size());
}

TEST_F(PlotDialogTest, DropsAddCurvesOnTheirSideInTheNextColours)
{
    PlotDialog* dialog = Open(Key());
    // A move drop is refused and adds no curve.
    EXPECT_FALSE(Drop(dialog, QString::fromStdString(Key("H2O(mmol/mol)")), 100, Qt::MoveAction));
    EXPECT_EQ(Curves(dialog).size(), 3u);

    // x=100 lands on the left axis; x=600 further down puts the curve on the right axis and
    // enables yRight.
    EXPECT_TRUE(Drop(dialog, QString::fromStdString(Key("H2O(mmol/mol)")), 100));
    QwtPlotCurve* left = Curve(dialog, Key("H2O(mmol/mol)"));
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->yAxis(), QwtPlot::yLeft);
    EXPECT_EQ(left->pen().color(), QColor(Qt::darkYellow));
    EXPECT_FALSE(Plot(dialog)->axisEnabled(QwtPlot::yRight));
    EXPECT_FALSE(Record(dialog, Key("H2O(mmol/mol)"))->times.empty());

    EXPECT_TRUE(Drop(dialog, QString::fromStdString(Key("Pressure(kPa)")), 600));
    for (const char* suffix : {"", "-max", "-min"}) {
        QwtPlotCurve* right = Curve(dialog, Key("Pressure(kPa)") + suffix);
        ASSERT_NE(right, nullptr);
        EXPECT_EQ(right->yAxis(), QwtPlot::yRight);
        EXPECT_EQ(right->pen().color(), QColor(Qt::darkGreen));
    }
    EXPECT_TRUE(Plot(dialog)->axisEnabled(QwtPlot::yRight));

    // A key already plotted, or one whose companion's name it would take,
    // adds nothing.
    PlotDialog::CurveData* before = Record(dialog, Key("H2O(mmol/mol)"));
    EXPECT_FALSE(Drop(dialog, QString::fromStdString(Key("H2O(mmol/mol)")), 100));
    EXPECT_FALSE(Drop(dialog, QString::fromStdString(Key("H2O(mmol/mol)-max")), 100));
    // Nine curves: three keys, each with two companions.
    EXPECT_EQ(Curves(dialog).size(), 9u);
    EXPECT_EQ(Record(dialog, Key("H2O(mmol/mol)")), before);

    // Any text is a key: its curves have no points and a title drawn as
    // plain text.
    const QString foreign = "<b>not a key</b>";
    EXPECT_TRUE(Drop(dialog, foreign, 100));
    QwtPlotCurve* text = Curve(dialog, foreign.toStdString());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->title().text(), foreign);
    const QFont font = dialog->font();
    // Measured as plain text, unlike rich text, so markup in a dropped key is not interpreted.
    EXPECT_EQ(text->title().textSize(font), QwtText(foreign, QwtText::PlainText).textSize(font));
    EXPECT_NE(text->title().textSize(font), QwtText(foreign, QwtText::RichText).textSize(font));
    EXPECT_EQ(text->dataSize(), 0u);
    EXPECT_FALSE(Record(dialog, foreign.toStdString())->HasValues());
    // Its time range counts as 0 to 1 s: the zoom base reaches back to 1970.
    EXPECT_EQ(Zoomer(dialog)->zoomBase().left(), 0.0);

    EXPECT_EQ(text->pen().color(), QColor(Qt::darkMagenta));
    // The colours continue after darkMagenta in this order, the last of them wrapping back to red.
    const std::vector<QColor> later = {Qt::magenta, Qt::darkRed, Qt::darkCyan, Qt::blue,
                                       Qt::black,   Qt::darkBlue, Qt::red};
    for (std::size_t i = 0; i < later.size(); ++i) {
        const QString key = "drop " + QString::number(i);
        EXPECT_TRUE(Drop(dialog, key, 100));
        EXPECT_EQ(Curve(dialog, key.toStdString())->pen().color(), later[i]) << i;
    }
}

TEST_F(PlotDialogTest, LegendKeepsTheLastVisibleCurve)
{
    PlotDialog* dialog = Open(Key());
    QwtPlotCurve* curve = Curve(dialog, Key());
    QwtPlotCurve* maxima = Curve(dialog, Key() + "-max");

    // Clicking the only visible curve's label leaves it visible and checked.
    ClickLegend(dialog, curve);
    EXPECT_TRUE(curve->isVisible());
    EXPECT_TRUE(LegendLabel(dialog, curve)->isChecked());

    ClickLegend(dialog, maxima);
    EXPECT_TRUE(maxima->isVisible());
    // With max now shown, the variable can be hidden; max, being the last visible curve, then
    // stays shown when clicked.
    ClickLegend(dialog, curve);
    EXPECT_FALSE(curve->isVisible());
    EXPECT_FALSE(LegendLabel(dialog, curve)->isChecked());
    ClickLegend(dialog, maxima);
    EXPECT_TRUE(maxima->isVisible());
    EXPECT_TRUE(LegendLabel(dialog, maxima)->isChecked());
}

TEST_F(PlotDialogTest, PointsAreRecordsUpTo5000SecondsAndBlocksBeyond)
{
    std::vector<double> times;
    std::vector<double> values;
    Points(Variable, times, values);
    PlotDialog* dialog = Open(Key());
    const PlotDialog::CurveData* means = Record(dialog, Key());
    const PlotDialog::CurveData* maxima = Record(dialog, Key() + "-max");
    const PlotDialog::CurveData* minima = Record(dialog, Key() + "-min");

    const double from = times.front() + 1234.5;
    // A 5000 s span shows raw records in [from, from+5000], and max and min then equal the values
    // themselves.
    Zoomer(dialog)->zoom(QRectF(from, 300.0, 5000.0, 200.0));
    std::vector<double> expectedTimes;
    std::vector<double> expectedValues;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (times[i] >= from && times[i] <= from + 5000.0) {
            expectedTimes.push_back(times[i]);
            expectedValues.push_back(values[i]);
        }
    }
    EXPECT_EQ(means->times, expectedTimes);
    EXPECT_EQ(means->values, expectedValues);
    EXPECT_EQ(maxima->values, expectedValues);
    EXPECT_EQ(minima->values, expectedValues);

    const double blockFrom = times.front() + 700.0;
    const double blockTo = blockFrom + 5 * 3600.0;
    // A five-hour span shows 60-second blocks whose end lies within it.
    Zoomer(dialog)->zoom(QRectF(blockFrom, 300.0, blockTo - blockFrom, 200.0));
    std::vector<Block> expected;
    for (const Block& block : Blocks(times, values, 60)) {
        if (block.end >= blockFrom && block.end <= blockTo)
            expected.push_back(block);
    }
    ASSERT_EQ(means->times.size(), expected.size());
    ASSERT_EQ(maxima->values.size(), expected.size());
    ASSERT_EQ(minima->values.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(means->times[i], expected[i].end);
        // Relative tolerance allows for a different summation order of the mean.
        EXPECT_NEAR(means->values[i], expected[i].mean, 1e-9 * std::fabs(expected[i].mean));
        EXPECT_EQ(maxima->values[i], expected[i].max);
        EXPECT_EQ(minima->values[i], expected[i].min);
    }
    // The fetch range equals the zoom's horizontal span.
    EXPECT_EQ(means->fetchT0, blockFrom);
    EXPECT_EQ(means->fetchT1, blockTo);
}

TEST_F(PlotDialogTest, VariableWithoutValuesTakesNoPartInTheExtents)
{
    PlotDialog* dialog = Open(Key("AGC(%)"));
    ASSERT_FALSE(Record(dialog, Key("AGC(%)"))->HasValues());
    // With no values, the fields fall back to 0 and 1.
    EXPECT_EQ(dialog->findChild<QLineEdit*>("yMinEdit")->text(), "0");
    EXPECT_EQ(dialog->findChild<QLineEdit*>("yMaxEdit")->text(), "1");

    // Vertical auto-scale without a value zooms nothing.
    const QRectF view = Zoomer(dialog)->zoomRect();
    // Zooming to half the width pushes one level, so the check after the click can show that
    // nothing more was pushed.
    Zoomer(dialog)->zoom(QRectF(view.left(), view.top(), view.width() / 2, view.height()));
    const int levels = Zoomer(dialog)->zoomStack().size();
    Click(dialog, "autoScaleVerticalButton");
    EXPECT_EQ(Zoomer(dialog)->zoomStack().size(), levels);

    // With a variable that has values, the fields and the zoom base follow
    // that one alone.
    EXPECT_TRUE(Drop(dialog, QString::fromStdString(Key("Pressure(kPa)")), 100));
    const PlotDialog::CurveData* pressure = Record(dialog, Key("Pressure(kPa)"));
    EXPECT_EQ(dialog->findChild<QLineEdit*>("yMinEdit")->text(), QString::number(pressure->fetchedMin, 'g', 6));
    EXPECT_EQ(dialog->findChild<QLineEdit*>("yMaxEdit")->text(), QString::number(pressure->fetchedMax, 'g', 6));
    EXPECT_TRUE(std::isfinite(Zoomer(dialog)->zoomBase().height()));
    // The zoom base starts at or below pressure's least value.
    EXPECT_LE(Zoomer(dialog)->zoomBase().top(), pressure->valueMin);
}

TEST_F(PlotDialogTest, RemovedFileLeavesThePointsUntilTheNextZoom)
{
    PlotDialog* dialog = Open(Key());
    const PlotDialog::CurveData* record = Record(dialog, Key());
    const std::size_t shown = record->times.size();
    ASSERT_GT(shown, 0u);
    // Removing the file keeps the shown points; the next zoom refetches and finds none, and replot
    // and full auto-scale keep them empty.
    loader->RemoveFile(QString::fromStdString(file->path));
    EXPECT_EQ(record->times.size(), shown);
    const QRectF view = Zoomer(dialog)->zoomRect();
    Zoomer(dialog)->zoom(QRectF(view.left() + 60.0, view.top(), 3000.0, view.height()));
    EXPECT_TRUE(record->times.empty());
    Plot(dialog)->replot();
    Click(dialog, "autoScaleFullButton");
    EXPECT_TRUE(record->times.empty());
}

// The default zone folder for the life of the object.
class ZoneFolder {
public:
    // Sets Timezone::defaultFolder for this object's life and restores the previous value on
    // destruction.
    explicit ZoneFolder(const std::string& folder) : saved(Timezone::defaultFolder)
    {
        Timezone::defaultFolder = folder;
    }
    ~ZoneFolder() { Timezone::defaultFolder = saved; }

private:
    std::string saved;
};

TEST_F(PlotDialogTest, ZoneFileRemovedSinceLoadingReadsAsUtc)
{
    TempFolder zones;
    std::filesystem::create_directories(zones.File("Europe"));
    std::filesystem::copy_file("/usr/share/zoneinfo/UTC", zones.File("UTC"));
    std::filesystem::copy_file("/usr/share/zoneinfo/Europe/Berlin", zones.File("Europe/Berlin"));
    // The copied UTC and Berlin zone files become the zone folder, so one of them can be removed
    // after loading.
    ZoneFolder folderInUse(zones.File(""));

    DataGenerator::Options options;
    options.instrument = "ZZ01-0001";
    options.zone = "Europe/Berlin";
    const GeneratedFile berlin = Generate(options, zones.File("ZZ01-0001.txt"));
    Load(berlin.path);
    std::filesystem::remove(zones.File("Europe/Berlin"));

    PlotDialog* dialog = Open("ZZ01-0001:DATA:" + std::string(Variable));
    // With the Berlin zone file gone, the axis reads plain "Time", and points are still shown.
    EXPECT_EQ(Plot(dialog)->axisTitle(QwtPlot::xBottom).text(), "Time");
    EXPECT_FALSE(Record(dialog, "ZZ01-0001:DATA:" + std::string(Variable))->times.empty());
}

}  // namespace
