/*
 * Builds the tabs for loaded data: progress, the variable summary, and a read-only log fed by
 * loader messages and by lines passed to OnMessage. A plot request from the summary opens a new
 * PlotDialog for that key.
 */
#include "FileWidget.h"

#include <QTextCursor>
#include <QTextEdit>

#include "FileLoadProgressWidget.h"
#include "PlotDialog.h"
#include "QDataSet.h"
#include "SummaryWidget.h"

FileWidget::FileWidget(QWidget* parent, QDataSet* loader)
    : QTabWidget(parent),
      loader(loader),
      summary(new SummaryWidget(this, loader)),
      progress(new FileLoadProgressWidget(this)),
      messages(new QTextEdit(this))
{
    summary->setObjectName("summary");
    progress->setObjectName("progress");
    messages->setObjectName("messages");
    messages->setReadOnly(true);
    messages->setAcceptRichText(false);
    addTab(progress, tr("Progress"));
    addTab(summary, tr("Variables"));
    addTab(messages, tr("Messages"));
    connect(loader, &QDataSet::Message, this, &FileWidget::OnDataSetMessage);
    connect(loader, &QDataSet::Progress, progress, &FileLoadProgressWidget::OnProgress);
    // The summary is both the connection's context and each dialog's parent, so the connection and
    // its dialogs go away with it.
    connect(summary, &SummaryWidget::PlotRequested, summary, [this](const QString& key) {
        (new PlotDialog(summary, this->loader, key.toUtf8().toStdString()))->show();
    });
}

void FileWidget::OnMessage(const QString& line)
{
    AppendParagraph(line);
}

void FileWidget::OnDataSetMessage(const QString& filename, const QString& message)
{
    AppendParagraph(filename + ": " + message);
}

void FileWidget::AppendParagraph(const QString& text)
{
    QTextCursor cursor(messages->document());
    cursor.movePosition(QTextCursor::End);
    // No block is inserted before the first line, so the log does not start with an empty
    // paragraph.
    if (!messages->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
}
