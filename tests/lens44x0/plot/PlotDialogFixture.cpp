/*
 * Generates one six-hour file per suite and gives each test a new loader that has fully loaded it
 * before the test body runs. Dialogs opened through Open are tracked by QPointer, so TearDown can
 * close them, flush deferred deletions, check each was deleted and only then drop the loader the
 * dialogs point to. The other helpers drive a dialog through real Qt events and find its parts by
 * object name or type. They map a plotted curve back to its CurveData through the curve's series.
 */
#include "PlotDialogFixture.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QtTest/QTest>

#include <algorithm>

// Shared by every test of the suite, created in SetUpTestSuite and released in TearDownTestSuite.
std::unique_ptr<TempFolder> PlotDialogTest::folder;
std::unique_ptr<GeneratedFile> PlotDialogTest::file;

void PlotDialogTest::SetUpTestSuite()
{
    folder = std::make_unique<TempFolder>();
    DataGenerator::Options options;
    options.rateHz = 1;
    options.start = 1714564800 + 7;
    options.seconds = 6 * 3600;
    options.zone = "Europe/Berlin";
    options.nanColumn = true;
    file = std::make_unique<GeneratedFile>(Generate(options, folder->File("AB12-0345-2024-05-01.txt")));
}

void PlotDialogTest::TearDownTestSuite()
{
    file.reset();
    folder.reset();
}

void PlotDialogTest::SetUp()
{
    // The application must exist before the loader is made and the load waits on events.
    TestApplication();
    loader = std::make_unique<QDataSet>();
    Load(file->path);
}

void PlotDialogTest::TearDown()
{
    for (const QPointer<PlotDialog>& dialog : dialogs) {
        if (dialog)
            dialog->close();
    }
    // Runs any deferred deletions the closes queued, so the QPointers below read null now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<PlotDialog>& dialog : dialogs)
        EXPECT_TRUE(dialog.isNull());
    // The loader goes only after the dialogs, which hold a pointer to it.
    loader.reset();
}

std::string PlotDialogTest::Key(const std::string& name)
{
    return std::string(Instrument) + ":DATA:" + name;
}

void PlotDialogTest::Points(const std::string& name, std::vector<double>& times, std::vector<double>& values)
{
    const std::vector<std::string>& names = file->names.at("DATA0");
    // find gives end for an absent name, so slot becomes names.size() and the assertion fails.
    const auto slot = static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    ASSERT_LT(slot, names.size());
    for (const DataGenerator::Record& record : file->Accepted("DATA")) {
        times.push_back(record.Time());
        values.push_back(record.values[slot]);
    }
}

void PlotDialogTest::Load(const std::string& path)
{
    // The recorder lives only for this wait, which ends at a Loaded event for this path.
    LoadRecorder recorder(*loader);
    const QString name = QString::fromStdString(path);
    loader->AddFile(name);
    ASSERT_TRUE(WaitUntil([&] {
        for (const LoadRecorder::Event& event : recorder.Of(name)) {
            if (event.kind == LoadRecorder::Event::Loaded)
                return true;
        }
        return false;
    }));
}

PlotDialog* PlotDialogTest::Open(const std::string& key)
{
    // Has no parent; the QPointer in dialogs lets TearDown close it and detect its deletion.
    auto* dialog = new PlotDialog(nullptr, loader.get(), key);
    dialogs.emplace_back(dialog);
    dialog->show();
    return dialog;
}

bool PlotDialogTest::Drop(PlotDialog* dialog, const QString& text, int x, Qt::DropAction action)
{
    // Qt hands a drop to the widget that accepted the drag's entry.
    QMimeData mime;
    mime.setText(text);
    const QPoint position(x, dialog->height() / 2);
    QDragEnterEvent enter(position, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    enter.setDropAction(action);
    QCoreApplication::sendEvent(dialog, &enter);
    // The drop is only delivered meaningfully to a widget that accepted the enter event.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(position, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(action);
    // Clearing acceptance first makes the result reflect only the dialog's drop handler.
    drop.ignore();
    QCoreApplication::sendEvent(dialog, &drop);
    return drop.isAccepted();
}

void PlotDialogTest::Click(PlotDialog* dialog, const char* name)
{
    auto* button = dialog->findChild<QAbstractButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isEnabled()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

QwtPlot* PlotDialogTest::Plot(PlotDialog* dialog)
{
    return dialog->findChild<QwtPlot*>("plot");
}

PlotZoomer* PlotDialogTest::Zoomer(PlotDialog* dialog)
{
    return dialog->findChild<PlotZoomer*>();
}

std::vector<QwtPlotCurve*> PlotDialogTest::Curves(PlotDialog* dialog)
{
    std::vector<QwtPlotCurve*> curves;
    for (QwtPlotItem* item : Plot(dialog)->itemList(QwtPlotItem::Rtti_PlotCurve))
        curves.push_back(static_cast<QwtPlotCurve*>(item));
    return curves;
}

PlotDialog::CurveData* PlotDialogTest::Record(QwtPlotCurve* curve)
{
    // Null for a curve whose series is not a CurveSeries.
    auto* series = dynamic_cast<PlotDialog::CurveSeries*>(curve->data());
    return series ? series->curveData : nullptr;
}

QwtPlotCurve* PlotDialogTest::Curve(PlotDialog* dialog, const std::string& entry)
{
    for (QwtPlotCurve* curve : Curves(dialog)) {
        const PlotDialog::CurveData* record = Record(curve);
        // Matches key or key-statistic, e.g. statistic "max" on key K matches entry "K-max".
        if (record && (record->statistic.empty() ? record->key : record->key + "-" + record->statistic) == entry)
            return curve;
    }
    return nullptr;
}

PlotDialog::CurveData* PlotDialogTest::Record(PlotDialog* dialog, const std::string& entry)
{
    QwtPlotCurve* curve = Curve(dialog, entry);
    return curve ? Record(curve) : nullptr;
}
