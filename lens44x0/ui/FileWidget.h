#pragma once

#include <QString>
#include <QTabWidget>

class FileLoadProgressWidget;
class QDataSet;
class QTextEdit;
class SummaryWidget;

// The tabs shown once files are opened: load progress, the variable summary
// and the messages of the loader and of the error stream.
class FileWidget : public QTabWidget {
    Q_OBJECT
public:
    FileWidget(QWidget* parent, QDataSet* loader);

public slots:
    void OnMessage(const QString& line);

private:
    void OnDataSetMessage(const QString& filename, const QString& message);
    // Text from files and streams is never read as markup.
    void AppendParagraph(const QString& text);

    QDataSet* loader;
    SummaryWidget* summary;
    FileLoadProgressWidget* progress;
    QTextEdit* messages;
};
