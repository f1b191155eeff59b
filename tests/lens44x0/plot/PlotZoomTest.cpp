// Zooming the plot dialog: the zoomer's stack and the button states, the
// y-limit fields, the auto-scales, the tracker text, and printing.
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QValidator>
#include <QtTest/QTest>
#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>

#include <filesystem>
#include <functional>
#include <locale>
#include <sstream>

#include "PlotDialogFixture.h"
#include "TestFiles.h"

namespace {

// The five enabled flags of the zoom buttons, in the order States reads them, compared as one
// value so a test checks the whole bar at once.
struct ButtonStates {
    bool previous, next, full, horizontal, vertical;
    bool operator==(const ButtonStates& o) const
    {
        return previous == o.previous && next == o.next && full == o.full && horizontal == o.horizontal &&
               vertical == o.vertical;
    }
};

// Prints the flags as five 0/1 digits in field order, so a failed comparison reads like 10111 for
// previous, full, horizontal and vertical on.
std::ostream& operator<<(std::ostream& out, const ButtonStates& s)
{
    return out << s.previous << s.next << s.full << s.horizontal << s.vertical;
}

// Reads each button's enabled flag by its object name; the names must match the dialog's tool
// buttons.
ButtonStates States(PlotDialog* dialog)
{
    const auto on = [&](const char* name) { return dialog->findChild<QToolButton*>(name)->isEnabled(); };
    return {on("previousZoomButton"), on("nextZoomButton"), on("autoScaleFullButton"),
            on("autoScaleHorizontalButton"), on("autoScaleVerticalButton")};
}

QLineEdit* Edit(PlotDialog* dialog, const char* name)
{
    return dialog->findChild<QLineEdit*>(name);
}

// Types text into a field as the user would and leaves it.
void Type(QLineEdit* edit, const QString& text)
{
    // Clearing first makes the typed text replace the old value rather than append to it;
    // keyClicks sends each character through the field's validator.
    edit->clear();
    QTest::keyClicks(edit, text);
    // editingFinished is emitted by hand because the test never moves focus away from the field.
    emit edit->editingFinished();
}

// Clicks the curve's legend entry; the assertion stops the test if that click did not leave the
// curve visible.
void ShowInLegend(PlotDialog* dialog, QwtPlotCurve* curve)
{
    QwtPlot* plot = PlotDialogTest::Plot(dialog);
    auto* legend = qobject_cast<QwtLegend*>(plot->legend());
    QTest::mouseClick(legend->legendWidget(plot->itemToInfo(curve)), Qt::LeftButton);
    ASSERT_TRUE(curve->isVisible());
}

class PlotZoomTest : public PlotDialogTest {};

// A freshly opened dialog has nothing to go back or forward to, and every auto-scale button is
// off.
TEST_F(PlotZoomTest, RubberBandAndStepsSetTheButtons)
{
    PlotDialog* dialog = Open(Key());
    EXPECT_EQ(States(dialog), (ButtonStates{false, false, false, false, false}));
    QWidget* canvas = Plot(dialog)->canvas();
    // Remembered so the drag can be shown to push exactly one level.
    const int levels = Zoomer(dialog)->zoomStack().size();

    const QPoint from(canvas->width() / 4, canvas->height() / 4);
    const QPoint to(canvas->width() / 2, canvas->height() / 2);
    // The expected x limits come from the plot's own pixel-to-value mapping; the tolerance of 1.0
    // allows for pixel rounding.
    const double left = Plot(dialog)->invTransform(QwtPlot::xBottom, from.x());
    const double right = Plot(dialog)->invTransform(QwtPlot::xBottom, to.x());
    // Press, move and release sent straight to the canvas make a rubber-band drag from a quarter
    // to half of the canvas in both directions.
    QMouseEvent press(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &press);
    QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &release);

    ASSERT_EQ(Zoomer(dialog)->zoomStack().size(), levels + 1);
    // After one zoom only Next stays off, because the new rectangle sits at the top of the stack.
    EXPECT_EQ(States(dialog), (ButtonStates{true, false, true, true, true}));
    const QRectF view = Zoomer(dialog)->zoomRect();
    EXPECT_NEAR(view.left(), left, 1.0);
    EXPECT_NEAR(view.right(), right, 1.0);
    // Each curve refetches for exactly the zoomed time window; the key and statistic in the
    // message say which curve differed.
    for (QwtPlotCurve* curve : Curves(dialog)) {
        const PlotDialog::CurveData* record = Record(curve);
        EXPECT_EQ(record->fetchT0, view.left()) << record->key << record->statistic;
        EXPECT_EQ(record->fetchT1, view.right()) << record->key << record->statistic;
    }

    // Stepping back to index 0 leaves Next as the only enabled button, with all three auto-scales
    // off again.
    while (Zoomer(dialog)->zoomRectIndex() != 0)
        Click(dialog, "previousZoomButton");
    EXPECT_EQ(States(dialog), (ButtonStates{false, true, false, false, false}));
    Click(dialog, "nextZoomButton");
    EXPECT_EQ(Zoomer(dialog)->zoomRectIndex(), 1u);

    // Without typed limits every zoom writes its vertical extent, smaller
    // value first, in six significant digits.
    Zoomer(dialog)->zoom(QRectF(view.left(), 1234567.0, view.width(), -1000.0));
    // The rectangle spans 1233567 to 1234567; six significant digits give 1.23357e+06 for the
    // minimum and 1.23457e+06 for the maximum.
    EXPECT_EQ(Edit(dialog, "yMinEdit")->text(), "1.23357e+06");
    EXPECT_EQ(Edit(dialog, "yMaxEdit")->text(), "1.23457e+06");

    // A point 20 pixels below the canvas top lies near the top of the new vertical range, so its
    // value starts with 1.23; the time part may or may not show seconds.
    const QString tracker = Zoomer(dialog)->trackerText(QPoint(canvas->width() / 3, 20)).text();
    EXPECT_TRUE(QRegularExpression(R"(^\(\d\d:\d\d(:\d\d)?,1\.23[0-9.e+]*\)$)").match(tracker).hasMatch())
        << tracker.toStdString();
}

TEST_F(PlotZoomTest, TypedLimitsApplyAndStay)
{
    PlotDialog* dialog = Open(Key());
    // Maximum typed before minimum: the button, not the order of typing, applies them.
    Type(Edit(dialog, "yMaxEdit"), "10");
    Type(Edit(dialog, "yMinEdit"), "5");
    Click(dialog, "yMinMaxButton");
    QRectF view = Zoomer(dialog)->zoomRect();
    // In the zoom rectangle top is the smaller y value, so 5 lands in top and 10 in bottom.
    EXPECT_EQ(view.top(), 5.0);
    EXPECT_EQ(view.bottom(), 10.0);

    // Auto-scaling moves the view but leaves the typed text in both fields.
    Click(dialog, "autoScaleVerticalButton");
    EXPECT_NE(Zoomer(dialog)->zoomRect().top(), 5.0);
    EXPECT_EQ(Edit(dialog, "yMinEdit")->text(), "5");
    EXPECT_EQ(Edit(dialog, "yMaxEdit")->text(), "10");

    // A minimum above the maximum is swapped on apply: 20 and 3 give a range from 3 to 20.
    Type(Edit(dialog, "yMinEdit"), "20");
    Type(Edit(dialog, "yMaxEdit"), "3");
    Click(dialog, "yMinMaxButton");
    view = Zoomer(dialog)->zoomRect();
    EXPECT_EQ(view.top(), 3.0);
    EXPECT_EQ(view.bottom(), 20.0);

    // The same limits again, or a field without a number: nothing.
    const int levels = Zoomer(dialog)->zoomStack().size();
    Click(dialog, "yMinMaxButton");
    Edit(dialog, "yMinEdit")->clear();
    Click(dialog, "yMinMaxButton");
    // Neither a repeat of the current limits nor a cleared field pushes a zoom level.
    EXPECT_EQ(Zoomer(dialog)->zoomStack().size(), levels);
}

// The application's default locale for the life of the object.
class DefaultLocale {
public:
    // The member saved is built before this body runs, so it holds the default locale from before
    // the change, and the destructor restores it.
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(saved); }

private:
    QLocale saved;
};

TEST_F(PlotZoomTest, FractionalLimitsUnderADecimalCommaLocale)
{
    // German uses a comma as decimal separator, which is what gives the validator check below its
    // meaning.
    const DefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
    PlotDialog* dialog = Open(Key());
    QString comma = "1,5";
    int position = 0;
    // The validator does not accept the comma form even under this locale; the fields take the dot
    // form, and 1.5 stays as typed.
    EXPECT_NE(Edit(dialog, "yMinEdit")->validator()->validate(comma, position), QValidator::Acceptable);
    Type(Edit(dialog, "yMinEdit"), "1.5");
    Type(Edit(dialog, "yMaxEdit"), "2.25");
    EXPECT_EQ(Edit(dialog, "yMinEdit")->text(), "1.5");
    Click(dialog, "yMinMaxButton");
    EXPECT_EQ(Zoomer(dialog)->zoomRect().top(), 1.5);
    EXPECT_EQ(Zoomer(dialog)->zoomRect().bottom(), 2.25);
}

TEST_F(PlotZoomTest, AutoScales)
{
    PlotDialog* dialog = Open(Key());
    const PlotDialog::CurveData* means = Record(dialog, Key());
    const PlotDialog::CurveData* maxima = Record(dialog, Key() + "-max");
    const PlotDialog::CurveData* minima = Record(dialog, Key() + "-min");
    const double first = means->times.front();
    // A four-hour window starting ten minutes after the first sample, with a y range of 0 to 1
    // that auto-scaling must replace.
    Zoomer(dialog)->zoom(QRectF(first + 600.0, 0.0, 4 * 3600.0, 1.0));

    // Vertical: the fetched means, then with "MAX" and "MIN" their extremes.
    Click(dialog, "autoScaleVerticalButton");
    // Vertical fitting uses the extremes of the fetched window only; fetchedMin above valueMin
    // shows the window leaves out the overall minimum.
    EXPECT_EQ(Zoomer(dialog)->zoomRect().top(), means->fetchedMin);
    EXPECT_EQ(Zoomer(dialog)->zoomRect().bottom(), means->fetchedMax);
    EXPECT_GT(means->fetchedMin, means->valueMin);
    // The field shows the new minimum in six significant digits, as zooming writes it.
    EXPECT_EQ(Edit(dialog, "yMinEdit")->text(), QString::number(means->fetchedMin, 'g', 6));
    ShowInLegend(dialog, Curve(dialog, Key() + "-max"));
    ShowInLegend(dialog, Curve(dialog, Key() + "-min"));
    // Showing the two companion curves refits the vertical range without another click, now from
    // the minima's low to the maxima's high.
    EXPECT_EQ(Zoomer(dialog)->zoomRect().top(), minima->fetchedMin);
    EXPECT_EQ(Zoomer(dialog)->zoomRect().bottom(), maxima->fetchedMax);
    EXPECT_LT(minima->fetchedMin, means->fetchedMin);

    // Horizontal with three visible curves: one level, back in one step.
    const QRectF before = Zoomer(dialog)->zoomRect();
    // Index noted to check that the horizontal auto-scale adds exactly one level to the stack.
    const unsigned index = Zoomer(dialog)->zoomRectIndex();
    Click(dialog, "autoScaleHorizontalButton");
    EXPECT_EQ(Zoomer(dialog)->zoomRectIndex(), index + 1);
    EXPECT_EQ(Zoomer(dialog)->zoomRect().left(), first);
    // Only x changes; the y range fitted above stays.
    EXPECT_EQ(Zoomer(dialog)->zoomRect().top(), before.top());
    Click(dialog, "previousZoomButton");
    EXPECT_EQ(Zoomer(dialog)->zoomRect(), before);

    // Full: the whole data and every variable's whole value range.
    Click(dialog, "autoScaleFullButton");
    // Full scale starts at the first sample and takes the means' whole value range, not just the
    // fetched part.
    EXPECT_EQ(Zoomer(dialog)->zoomRect().left(), first);
    EXPECT_EQ(Zoomer(dialog)->zoomRect().top(), means->valueMin);
    EXPECT_EQ(Zoomer(dialog)->zoomRect().bottom(), means->valueMax);
}

TEST_F(PlotZoomTest, PrintsOneLetterLandscapePageAndKeepsTheChoices)
{
    // Holds the three output PDFs; the third must never be written.
    TempFolder out;
    const std::string first = out.File("first.pdf");
    const std::string second = out.File("second.pdf");
    const std::string cancelled = out.File("cancelled.pdf");
    std::vector<QPrintDialog*> shown;
    // runPrintDialog is a replaceable hook; the old one is kept here and put back after the
    // clicks.
    const auto saved = PlotDialog::runPrintDialog;
    // The replacement answers the print dialog without showing it, acting on how many times it has
    // been called so far.
    PlotDialog::runPrintDialog = [&](QPrintDialog& dialog) {
        shown.push_back(&dialog);
        QPrinter* printer = dialog.printer();
        switch (shown.size()) {
        case 1:
            // First call: the printer starts as a landscape Letter page in colour.
            EXPECT_EQ(printer->pageLayout().orientation(), QPageLayout::Landscape);
            EXPECT_EQ(printer->pageLayout().pageSize().id(), QPageSize::Letter);
            EXPECT_EQ(printer->colorMode(), QPrinter::Color);
            printer->setOutputFileName(QString::fromStdString(first));
            return int(QDialog::Accepted);
        case 2:
            // Second call: the file name chosen before is still set, so printer settings persist
            // between prints.
            EXPECT_EQ(printer->outputFileName().toStdString(), first);
            printer->setOutputFileName(QString::fromStdString(second));
            return int(QDialog::Accepted);
        // Third and later calls set a file name but reject, so nothing should be printed.
        default:
            printer->setOutputFileName(QString::fromStdString(cancelled));
            return int(QDialog::Rejected);
        }
    };
    PlotDialog* dialog = Open(Key());
    for (int i = 0; i < 3; ++i)
        Click(dialog, "printButton");
    PlotDialog::runPrintDialog = saved;

    ASSERT_EQ(shown.size(), 3u);
    // The first and third calls receive the same QPrintDialog object, so the dialog is reused
    // rather than rebuilt.
    EXPECT_EQ(shown[0], shown[2]);
    for (const std::string& pdf : {first, second}) {
        const std::string bytes = ReadAll(pdf);
        // Each accepted print produced a file that begins with the PDF header.
        ASSERT_EQ(bytes.compare(0, 5, "%PDF-"), 0) << pdf;
        const std::size_t box = bytes.find("/MediaBox");
        ASSERT_NE(box, std::string::npos);
        // Reads the four MediaBox numbers after its opening bracket; the classic locale keeps the
        // decimal parsing independent of the environment.
        std::istringstream numbers(bytes.substr(bytes.find('[', box) + 1, 80));
        numbers.imbue(std::locale::classic());
        double mediaBox[4] = {};
        numbers >> mediaBox[0] >> mediaBox[1] >> mediaBox[2] >> mediaBox[3];
        // 792 by 612 points is an 11 by 8.5 inch page at 72 points per inch, which is Letter in
        // landscape.
        EXPECT_EQ(std::vector<double>(mediaBox, mediaBox + 4), (std::vector<double>{0, 0, 792, 612}));
        std::size_t pages = 0;
        const std::string page = "/Type /Page";
        // Counts "/Type /Page" entries, comparing one character more so that "/Type /Pages" tree
        // nodes are not counted.
        for (std::size_t at = bytes.find(page); at != std::string::npos; at = bytes.find(page, at + 1))
            pages += bytes.compare(at, page.size() + 1, page + "s") != 0;
        EXPECT_EQ(pages, 1u);
    }
    // The rejected dialog left no file behind.
    EXPECT_FALSE(std::filesystem::exists(cancelled));
}

}  // namespace
