#include "MyMainWindow.h"

#include <QCloseEvent>
#include <QFile>
#include <QSettings>
#include <QStringList>

#include "MyFrame.h"

MyMainWindow::MyMainWindow(const QString& title, const QString& programPath, int argc, char** argv)
    : frame(new MyFrame(this, programPath))
{
    setCentralWidget(frame);
    setWindowTitle(title);
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-')
            files << QFile::decodeName(argv[i]);
    }
    if (!files.isEmpty())
        frame->AddFiles(files);
    const QSettings settings("Orvan", "lens44x0");
    if (!restoreGeometry(settings.value("geometry").toByteArray()))
        resize(FirstStartSize());
    const unsigned timeColumns = settings.value("timecols").toUInt();
    frame->SetTimeColumns(timeColumns != 0 ? timeColumns : 12);
}

QSize MyMainWindow::FirstStartSize() const
{
    const QFontMetrics metrics = fontMetrics();
    return QSize(90 * metrics.horizontalAdvance(QLatin1Char('M')), 40 * metrics.height());
}

void MyMainWindow::closeEvent(QCloseEvent* event)
{
    QSettings settings("Orvan", "lens44x0");
    settings.setValue("geometry", saveGeometry());
    settings.setValue("timecols", frame->TimeColumns());
    QMainWindow::closeEvent(event);
}
