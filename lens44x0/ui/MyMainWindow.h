#pragma once

#include <QMainWindow>
#include <QString>

class MyFrame;

// The viewer's main window. Its geometry and the export's time columns are
// kept in the per-user settings file, written whole when the window closes,
// on a thread of its own that the program's end waits for within its bound.
class MyMainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Every argument after the program's own that does not begin with "-"
    // names a file to open.
    MyMainWindow(const QString& title, const QString& programPath, int argc, char** argv);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The size of a first start: the file list, the tabs and four instrument
    // columns of the Variables table read whole.
    QSize FirstStartSize() const;
    // Says so, with the cause, when the file cannot be written: back in the
    // event loop, or at the program's end.
    void SaveSettings() const;

    MyFrame* frame;
};
