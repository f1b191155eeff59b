/*
 * Shows one bar for all file loads, keeping each file's last reported percent and size and
 * recomputing the total on every report.
 */
#include "FileLoadProgressWidget.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

FileLoadProgressWidget::FileLoadProgressWidget(QWidget* parent) : QWidget(parent), bar(new QProgressBar(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    bar->setObjectName("bar");
    bar->setRange(0, 100);
    bar->setOrientation(Qt::Horizontal);
    // Before any report the bar reads full, with no files remaining.
    bar->setFormat("0 Files Remaining (%p% Done)");
    bar->setValue(100);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Load Data Files"), this));
    layout->addWidget(bar);
    layout->addStretch();
}

void FileLoadProgressWidget::OnProgress(const QString& filename, int percent, qint64 size)
{
    fileProgress[filename] = {percent, size};
    qint64 total = 0;
    qint64 done = 0;
    int remaining = 0;
    for (const auto& [name, report] : fileProgress) {
        total += report.second;
        // Example: a 200-byte file at 50% and a 100-byte file at 100% give done 200 of 300, shown
        // as 66%, with one file remaining.
        done += report.first * report.second / 100;
        remaining += report.first < 100;
    }
    // Only empty files so far: nothing is left to read.
    bar->setValue(total > 0 ? static_cast<int>(done * 100 / total) : 100);
    bar->setFormat(QString::number(remaining) + " Files Remaining (%p% Done)");
}
