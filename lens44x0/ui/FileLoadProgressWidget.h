#pragma once

#include <QString>
#include <QWidget>

#include <map>
#include <utility>

class QProgressBar;

// One bar for the loading of every file ever reported, each file weighed by
// its size; a file counts as remaining until it reports 100.
class FileLoadProgressWidget : public QWidget {
    Q_OBJECT
public:
    explicit FileLoadProgressWidget(QWidget* parent = nullptr);

public slots:
    void OnProgress(const QString& filename, int percent, qint64 size);

private:
    std::map<QString, std::pair<int, qint64>> fileProgress;
    QProgressBar* bar;
};
