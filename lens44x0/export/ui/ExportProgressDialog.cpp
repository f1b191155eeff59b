/*
 * Shows a window-modal progress bar for one export, mapping record times linearly onto 0..100 from
 * the instrument's loaded time range; every update lets events through so Cancel and repaints
 * work.
 */
#include "ExportProgressDialog.h"

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <limits>

#include "QDataSet.h"

ExportProgressDialog::ExportProgressDialog(QWidget* parent, QDataSet& data, const std::string& instrument)
    : QProgressDialog(tr("Exporting file"), tr("Cancel"), 0, 100, parent)
{
    setWindowModality(Qt::WindowModal);
    // Shown at once and until the export ends, whatever the value.
    setAutoReset(false);
    setAutoClose(false);
    setMinimumDuration(0);
    setValue(0);
    // Starts inverted, so a range call that sets nothing leaves end below begin.
    double begin = std::numeric_limits<double>::max();
    double end = -begin;
    data.Read([&](const DataSet& set) { set.GetInstrumentTimeRange(instrument, begin, end); });
    // An empty range keeps the bar at 0.
    if (end > begin) {
        // Begin 1000 and end 1200 give scale 0.5 and offset -500, so t 1100 shows 50.
        scale = 100.0 / (end - begin);
        offset = -100.0 * begin / (end - begin);
    } else {
        scale = 0.0;
    }
    QApplication::setOverrideCursor(Qt::BusyCursor);
    show();
    QApplication::processEvents();
}

ExportProgressDialog::~ExportProgressDialog()
{
    QApplication::restoreOverrideCursor();
}

void ExportProgressDialog::SetFilename(const std::string& fileName)
{
    setLabelText(tr("Exporting file: ") + QString::fromStdString(fileName));
    QApplication::processEvents();
}

void ExportProgressDialog::Update(double t)
{
    const double percent = t * scale + offset;
    // Times outside the range clamp to 0 or 100; a non-finite result shows 0.
    setValue(std::isfinite(percent) ? static_cast<int>(std::clamp(percent, 0.0, 100.0)) : 0);
    QApplication::processEvents();
}
