/*
 * Tests the setup dialog of a live chart through its named controls, on charts made by ChartTest,
 * with message boxes recorded and chartoptions.ini kept in a fresh settings folder. A test opens
 * the dialog from the chart's toolbar, types or picks values, then presses OK or Cancel or closes
 * the window. The results are read back from the options file with Option or FileText, and from
 * the plot with the ChartCurves helpers. OK checks its fields, writes the file and applies the
 * settings to the chart; closing applies them without checks or writing; Cancel changes nothing.
 */
#include "ChartCurves.h"
#include "ChartFixture.h"

#include "ColorBox.h"
#include "Item.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <fstream>
#include <sstream>

namespace {

class ChartSetup : public ChartTest {
protected:
    // A chart with its setup dialog open from the toolbar.
    TfrmChartOptions* Open(TfrmRTChart& chart)
    {
        // The toolbar button opens the dialog; Setup then finds it as the visible TfrmChartOptions
        // child.
        chart.findChild<QToolButton*>("tbChartOptions")->click();
        TfrmChartOptions* setup = Setup(chart);
        EXPECT_NE(setup, nullptr);
        return setup;
    }
    static QLineEdit* Edit(QWidget* dialog, const char* name) { return Control<QLineEdit>(dialog, name); }
    static void Press(QWidget* dialog, const char* button) { Control<QPushButton>(dialog, button)->click(); }
    // The lists skip Time, Date and Sequence Number, so list index i shows catalogue item i + 3 (1
    // shows 4, 2 shows 5).
    QString Label(int index) const { return QString::fromWCharArray(catalogue->GetItem(index)->GetWideLabel()); }
    static std::string FileText()
    {
        // The file's whole text, so a test can show that a failed OK wrote nothing.
        std::ifstream file(OptionsPath());
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

TEST_F(ChartSetup, OkChecksTheSpanThenTheLeftThenTheRightRange)
{
    // Each case has more than one bad field, so the single box names the first check that fails:
    // the span before the left range, the left before the right.
    const struct {
        std::vector<std::pair<const char*, const char*>> texts;
        const char* message;
    } cases[] = {
        {{{"txtXmax", "abc"}, {"txtYmin", "x"}}, "Enter an integer for x-axis max."},
        {{{"txtYmin", "x"}, {"txtYmaxRight", ""}},
         "Enter floating point numbers for the left y-axis min and max values."},
        {{{"txtYmaxRight", ""}}, "Enter floating point numbers for the right y-axis min and max values."},
    };
    TfrmRTChart& chart = NewChart();
    TfrmChartOptions* setup = Open(chart);
    const std::string before = FileText();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        boxes->ClearShown();
        for (const auto& [edit, text] : c.texts)
            Edit(setup, edit)->setText(text);
        Press(setup, "btnOK");
        ASSERT_EQ(boxes->Shown().size(), 1u);
        EXPECT_EQ(boxes->Shown()[0].text, c.message);
        EXPECT_EQ(boxes->Shown()[0].caption, "Error");
        EXPECT_TRUE(setup->isVisible()) << "the dialog stays open";
        EXPECT_EQ(FileText(), before);
        // All three fields go back to "10", so only the next case's texts are bad.
        for (const char* edit : {"txtXmax", "txtYmin", "txtYmaxRight"})
            Edit(setup, edit)->setText("10");
    }
}

TEST_F(ChartSetup, OkWritesEveryControl)
{
    TfrmRTChart& chart = NewChart();
    TfrmChartOptions* setup = Open(chart);
    // With the file gone, every key read back below must have been written by this OK.
    std::remove(OptionsPath().c_str());
    Control<QComboBox>(setup, "cbChoices")->setCurrentIndex(2);
    Control<QComboBox>(setup, "cbChoicesRight")->setCurrentIndex(3);
    Control<ColorBox>(setup, "leftColorBox")->SetSelected(0x008000);
    Control<ColorBox>(setup, "rightColorBox")->SetSelected(0x800080);
    Control<QCheckBox>(setup, "chkLAutoScale")->setChecked(false);
    Control<QCheckBox>(setup, "chkRAutoScale")->setChecked(true);
    Control<QRadioButton>(setup, "rbMinutes")->setChecked(true);
    Edit(setup, "txtXmax")->setText("15");
    Edit(setup, "txtYmax")->setText("450");
    Edit(setup, "txtYmin")->setText("350.5");
    Edit(setup, "txtYmaxRight")->setText("20");
    Edit(setup, "txtYminRight")->setText("-2");
    Press(setup, "btnOK");
    // Colours are stored as decimal integers (0x008000 = 32768, 0x800080 = 8388736), and each
    // radio button as its own 0 or 1.
    const std::map<std::string, std::string> expected = {
        {"cbChoices", "2"},       {"cbChoicesRight", "3"}, {"leftColorBox", "32768"}, {"rightColorBox", "8388736"},
        {"chkLAutoScale", "0"},   {"chkRAutoScale", "1"},  {"rbSeconds", "0"},        {"rbMinutes", "1"},
        {"rbDecTime", "0"},       {"txtXmax", "15"},       {"txtYmax", "450"},        {"txtYmin", "350.5"},
        {"txtYmaxRight", "20"},   {"txtYminRight", "-2"},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(Option(key), value) << key;

    QwtPlot* plot = Plot(chart);
    EXPECT_EQ(AxisItem(chart, QwtPlot::yLeft), Label(5)) << "after Time, Date and Sequence Number";
    EXPECT_FALSE(plot->axisAutoScale(QwtPlot::yLeft));
    EXPECT_DOUBLE_EQ(plot->axisScaleDiv(QwtPlot::yLeft).lowerBound(), 350.5);
    EXPECT_DOUBLE_EQ(plot->axisScaleDiv(QwtPlot::yLeft).upperBound(), 450.0);
    // Series1 is the left line, so it takes the left colour.
    EXPECT_EQ(Curve(chart, "Series1")->pen().color(), ColorBox::ToQColor(0x008000));
    EXPECT_EQ(AxisItem(chart, QwtPlot::yRight), Label(6));
    EXPECT_TRUE(plot->axisAutoScale(QwtPlot::yRight));
    // Span 15 with minutes applied: the time axis ends at 15 and its title names the unit.
    EXPECT_EQ(Span(chart), 15.0);
    EXPECT_EQ(plot->axisTitle(QwtPlot::xBottom).text(), "Time (minutes)");
}

TEST_F(ChartSetup, TheCloseButtonAppliesWithoutWritingAndCancelChangesNothing)
{
    TfrmRTChart& chart = NewChart();
    TfrmChartOptions* setup = Open(chart);
    Edit(setup, "txtXmax")->setText("30");
    Press(setup, "btnCancel");
    // Cancel throws away the typed 30: both the chart and the file keep 60.
    EXPECT_EQ(Span(chart), 60.0);
    EXPECT_EQ(Option("txtXmax"), "60");

    setup = Open(chart);
    // A reopened dialog no longer reports the earlier cancel.
    EXPECT_FALSE(setup->IsCancelled());
    Edit(setup, "txtXmax")->setText("30");
    Edit(setup, "txtYmin")->setText("not checked");
    // Closing runs no checks, so the bad left minimum raises no box, yet the span 30 still reaches
    // the chart.
    setup->close();
    EXPECT_TRUE(boxes->Shown().empty()) << "no checks";
    EXPECT_EQ(Span(chart), 30.0);
    EXPECT_EQ(Option("txtXmax"), "60") << "only OK writes the file";
}

TEST_F(ChartSetup, ASpanWithAFractionPassesTheCheckButReadsAs1000)
{
    TfrmRTChart& chart = NewChart();
    TfrmChartOptions* setup = Open(chart);
    Edit(setup, "txtXmax")->setText("60.5");
    // The OK check lets 60.5 through, but the span is then read by the whole-integer rule of
    // SpanFromText, which turns a fraction into 1000.
    Press(setup, "btnOK");
    EXPECT_TRUE(boxes->Shown().empty());
    EXPECT_EQ(Span(chart), 1000.0);
}

TEST_F(ChartSetup, AutoScaleGreysTheRangeAndClearingItFreesIt)
{
    TfrmRTChart& chart = NewChart();
    TfrmChartOptions* setup = Open(chart);
    QCheckBox* autoScale = Control<QCheckBox>(setup, "chkLAutoScale");
    // Each click on the box toggles both left range fields between disabled and enabled.
    ASSERT_TRUE(autoScale->isChecked()) << "as shipped";
    EXPECT_FALSE(Edit(setup, "txtYmax")->isEnabled());
    autoScale->click();
    EXPECT_TRUE(Edit(setup, "txtYmax")->isEnabled());
    EXPECT_TRUE(Edit(setup, "txtYmin")->isEnabled());
    autoScale->click();
    EXPECT_FALSE(Edit(setup, "txtYmin")->isEnabled());
}

TEST_F(ChartSetup, ADialogShowsWhatAnotherChartConfirmed)
{
    TfrmRTChart& first = NewChart();
    TfrmRTChart& second = NewChart();
    TfrmChartOptions* setup = Open(first);
    Edit(setup, "txtXmax")->setText("45");
    Control<QComboBox>(setup, "cbChoices")->setCurrentIndex(6);
    Press(setup, "btnOK");
    // The second chart was made before the OK, yet its dialog shows 45 and index 6 from the
    // written file, while the chart itself keeps 60 until its own OK.
    setup = Open(second);
    EXPECT_EQ(Edit(setup, "txtXmax")->text(), "45");
    EXPECT_EQ(Control<QComboBox>(setup, "cbChoices")->currentIndex(), 6);
    EXPECT_EQ(Span(second), 60.0) << "not confirmed in this chart yet";
    EXPECT_EQ(Span(NewChart()), 45.0) << "a new chart starts with it";
}

TEST_F(ChartSetup, KeyFiltersDropWhatTheFieldsCannotHold)
{
    TfrmRTChart& chart = NewChart();
    TfrmChartOptions* setup = Open(chart);
    // Clearing left auto-scale enables txtYmax, so it takes the typed keys.
    Control<QCheckBox>(setup, "chkLAutoScale")->setChecked(false);
    const struct {
        const char* edit;
        const char* typed;
        const char* kept;
    } cases[] = {{"txtXmax", "6.0a-5", "605"}, {"txtYmax", "-1.5e3x,E", "-1.5e3E"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        QLineEdit* edit = Edit(setup, c.edit);
        edit->clear();
        QTest::keyClicks(edit, c.typed);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Left);
        EXPECT_EQ(edit->text().toStdString(), std::string(c.kept).substr(0, std::string(c.kept).size() - 1));
    }
}

TEST_F(ChartSetup, ListsOfferTheChartItemsButNotDateTimeOrNumber)
{
    TfrmRTChart& chart = NewChart();
    TfrmChartOptions* setup = Open(chart);
    for (const char* name : {"cbChoices", "cbChoicesRight"}) {
        SCOPED_TRACE(name);
        QComboBox* list = Control<QComboBox>(setup, name);
        // Both lists start with None, with CO2 at list index 4.
        EXPECT_EQ(list->itemText(0), "None");
        EXPECT_EQ(list->itemText(4), QString::fromUtf8("CO2 (µmol/mol)"));
        EXPECT_EQ(list->findText("Time"), -1);
        EXPECT_EQ(list->findText("Date"), -1);
        EXPECT_EQ(list->findText("Sequence Number"), -1);
        EXPECT_NE(list->findText("Integral"), -1) << "a value of the PC side";
        EXPECT_EQ(list->findText("HIT Power (W)"), -1) << "USB logging only";
    }
    // A dialog built directly has never loaded the file, so its lists show their starting
    // selections.
    TfrmChartOptions fresh(&chart, catalogue.get());
    EXPECT_EQ(Control<QComboBox>(&fresh, "cbChoices")->currentIndex(), 0);
    EXPECT_EQ(Control<QComboBox>(&fresh, "cbChoicesRight")->currentIndex(), -1) << "no selection until loaded";
}

TEST_F(ChartSetup, AnIndexBeyondTheListOrARangeThatIsNoNumberLeavesDefaults)
{
    // Index 99 is beyond the left list, so the left axis is off; right index 1 shows item 4. With
    // right auto-scale off, the unreadable maximum leaves the default 1000, while the minimum -5
    // is applied.
    WriteOptions({{"cbChoices", "99"}, {"cbChoicesRight", "1"}, {"chkRAutoScale", "0"}, {"txtYmaxRight", "abc"},
                  {"txtYminRight", "-5"}});
    TfrmRTChart& chart = NewChart();
    EXPECT_EQ(AxisItem(chart, QwtPlot::yLeft), "") << "an index saved for a longer list";
    EXPECT_EQ(AxisItem(chart, QwtPlot::yRight), Label(4));
    EXPECT_DOUBLE_EQ(Plot(chart)->axisScaleDiv(QwtPlot::yRight).upperBound(), 1000.0) << "kept";
    EXPECT_DOUBLE_EQ(Plot(chart)->axisScaleDiv(QwtPlot::yRight).lowerBound(), -5.0);
}

TEST_F(ChartSetup, WithTheLeftListOnNoneOkKeepsTheLeftRangeOfTheChart)
{
    // The file sets a manual left range of 300..500.
    WriteOptions({{"chkLAutoScale", "0"}, {"txtYmax", "500"}, {"txtYmin", "300"}});
    TfrmRTChart& chart = NewChart();
    TfrmChartOptions* setup = Open(chart);
    Control<QComboBox>(setup, "cbChoices")->setCurrentIndex(0);
    Control<QCheckBox>(setup, "chkLAutoScale")->setChecked(true);
    Edit(setup, "txtYmax")->setText("9");
    // With the left list on None, OK changes none of the chart's left settings: auto-scale stays
    // off and the range stays 300..500, despite the ticked box and the typed 9.
    Press(setup, "btnOK");
    EXPECT_EQ(AxisItem(chart, QwtPlot::yLeft), "");
    EXPECT_FALSE(Plot(chart)->axisAutoScale(QwtPlot::yLeft));
    EXPECT_DOUBLE_EQ(Plot(chart)->axisScaleDiv(QwtPlot::yLeft).upperBound(), 500.0);
    EXPECT_DOUBLE_EQ(Plot(chart)->axisScaleDiv(QwtPlot::yLeft).lowerBound(), 300.0);
}

TEST_F(ChartSetup, AnUnreadableOptionsFileIsReported)
{
    TfrmRTChart& chart = NewChart();
    std::remove(OptionsPath().c_str());
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(OptionsPath()))) << "a folder in the file's place";
    // OpenSetup, called directly rather than from the toolbar, reports the unreadable options in
    // an Error box.
    chart.OpenSetup();
    ASSERT_FALSE(boxes->Shown().empty());
    EXPECT_EQ(boxes->Shown()[0].text, "Could not display form options.");
    EXPECT_EQ(boxes->Shown()[0].caption, "Error");
}

} // namespace
