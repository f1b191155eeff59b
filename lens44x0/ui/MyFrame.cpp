/*
 * Builds the main window: a file list beside a stack that shows the start page until files are
 * added and then the file tabs, with buttons to add, remove, export, open help and close. Files
 * come from the dialog or from drops and go to the model, which loads them, and each load or
 * removal re-checks whether anything can be exported. While the window lives, std::cerr writes
 * into a buffer whose lines go to the messages tab. Export runs in two steps: OnExportFile
 * collects instrument and tag pairs and emits ExportRequested, and OnExportRequested asks the
 * dialog and runs the chosen export.
 */
#include "MyFrame.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <iostream>
#include <set>

#include "AboutWidget.h"
#include "ExportCommand.h"
#include "ExportWhatDialog.h"
#include "FileItemModel.h"
#include "FileItemView.h"
#include "FileWidget.h"
#include "OpenDocument.h"
#include "QDataSet.h"
#include "SettingsFolder.h"
#include "VariableKey.h"
#include "messagebuf.h"

namespace {

// A 22 by 22 icon with a plus or a minus sign.
QIcon SignIcon(bool plus)
{
    // The horizontal stroke makes the minus; the plus adds a vertical one through the same center
    // pixel 11.
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(QColor(40, 90, 160), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(5, 11, 17, 11);
    if (plus)
        painter.drawLine(11, 5, 11, 17);
    return QIcon(pixmap);
}

// The help file of a program: in the "help" resource folder found from the
// program's folder, named after it with the extension ".pdf".
std::string HelpPathFor(const QString& programPath)
{
    const QFileInfo program(programPath);
    QString name = program.fileName();
    // Only the last extension is dropped, and a name whose only dot is its first character keeps
    // it: viewer.exe gives help/viewer.pdf.
    const int dot = name.lastIndexOf('.');
    if (dot > 0)
        name.truncate(dot);
    const std::string help = "help/" + name.toStdString() + ".pdf";
    // GetResourceDir is given the relative help path and the program's folder with a trailing '/',
    // and its result is put before the relative path.
    return GetResourceDir(help, program.absolutePath().toStdString() + "/") + help;
}

QToolButton* FlatToolButton(QWidget* parent, bool plus, const QString& tip)
{
    auto* button = new QToolButton(parent);
    button->setIcon(SignIcon(plus));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

}  // namespace

MyFrame::MyFrame(QWidget* parent, const QString& programPath)
    : QWidget(parent),
      helpPath(HelpPathFor(programPath)),
      view(new FileItemView(this)),
      model(new FileItemModel(this)),
      stack(new QStackedWidget(this)),
      fileWidget(new FileWidget(this, model->Loader())),
      aboutWidget(new AboutWidget(this)),
      errorBuffer(std::make_unique<messagebuf>()),
      btnAdd(FlatToolButton(this, true, tr("Add a file"))),
      btnRemove(FlatToolButton(this, false, tr("Remove a file"))),
      btnExport(new QPushButton(tr("Export..."), this)),
      btnHelp(new QPushButton(tr("Help..."), this)),
      btnClose(new QPushButton(tr("Close"), this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAcceptDrops(true);
    view->setObjectName("view");
    stack->setObjectName("stack");
    fileWidget->setObjectName("fileWidget");
    btnAdd->setObjectName("btnAdd");
    btnRemove->setObjectName("btnRemove");
    btnExport->setObjectName("btnExport");
    btnHelp->setObjectName("btnHelp");
    btnClose->setObjectName("btnClose");

    view->setModel(model);
    view->setMinimumWidth(200);
    stack->setMinimumSize(480, 360);
    // Page 0 is the start page and page 1 the file tabs; AddFiles switches to page 1.
    stack->addWidget(aboutWidget);
    stack->addWidget(fileWidget);
    stack->setCurrentIndex(0);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(view);
    splitter->addWidget(stack);
    splitter->setStretchFactor(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnRemove);
    buttons->addStretch();
    buttons->addWidget(btnExport);
    buttons->addWidget(btnHelp);
    buttons->addWidget(btnClose);
    // Export stays off until the loader reports at least one variable key.
    btnExport->setEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);
    layout->addLayout(buttons);

    connect(btnAdd, &QToolButton::clicked, this, &MyFrame::OnOpenFile);
    connect(btnRemove, &QToolButton::clicked, this, &MyFrame::OnCloseFile);
    connect(btnClose, &QPushButton::clicked, this, [this] { window()->close(); });
    connect(btnExport, &QPushButton::clicked, this, &MyFrame::OnExportFile);
    connect(btnHelp, &QPushButton::clicked, this, &MyFrame::OnHelp);
    connect(this, &MyFrame::ExportRequested, this, &MyFrame::OnExportRequested);
    connect(errorBuffer.get(), &messagebuf::LineWritten, fileWidget, &FileWidget::OnMessage);
    connect(model, &FileItemModel::FileLoaded, this, &MyFrame::OnFileLoaded);
    connect(model, &FileItemModel::FileRemoved, this, &MyFrame::OnFileRemoved);
    // The redirect comes after the messages connection, so the first line written to std::cerr
    // already reaches the tab. The old buffer is kept for the destructor.
    previousErrorBuffer = std::cerr.rdbuf(errorBuffer.get());
}

MyFrame::~MyFrame()
{
    std::cerr.rdbuf(previousErrorBuffer);
    // Loads end (and their threads are joined) while the tabs still listen.
    delete model;
}

void MyFrame::AddFiles(const QStringList& files)
{
    model->AddFiles(files);
    // The tabs show from the first call on, even if every name was already listed.
    stack->setCurrentIndex(1);
}

void MyFrame::OnOpenFile()
{
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setViewMode(QFileDialog::Detail);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList files = dialog.selectedFiles();
    if (!files.isEmpty())
        AddFiles(files);
}

void MyFrame::OnCloseFile()
{
    QModelIndexList rows = view->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return;
    // Rows are removed from the highest down, so each removal leaves the rows still to come at
    // their indexes: selected rows 1 and 3 go as 3, then 1.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() > b.row(); });
    for (const QModelIndex& row : rows)
        model->RemoveRow(model->index(row.row()));
    // The selection is cleared and export re-checked, since the removed files' keys may have been
    // the last ones.
    view->clearSelection();
    UpdateExportButton();
}

void MyFrame::OnExportFile()
{
    std::set<std::string> keys;
    model->Loader()->GetVariableKeys(keys);
    QStringList entries;
    for (const std::string& key : keys) {
        const VariableKey parts = VariableKey::Parse(key);
        // Keys without a tag are skipped, and the rest collapse into unique instrument:tag
        // entries, sorted for the dialog.
        if (parts.tag.empty())
            continue;
        const QString entry = QString::fromStdString(parts.instrument + ":" + parts.tag);
        if (!entries.contains(entry))
            entries << entry;
    }
    if (entries.isEmpty())
        return;
    entries.sort();
    emit ExportRequested(entries);
}

void MyFrame::OnExportRequested(const QStringList& entries)
{
    // The dialog is created on first use and kept for later exports. GetChoices writes timeColumns
    // back, so the next dialog and text export use it.
    if (!exportDialog)
        exportDialog = new ExportWhatDialog(this, timeColumns);
    std::set<std::string> fragments;
    for (const QString& entry : entries)
        fragments.insert(entry.toStdString());
    exportDialog->SetFragments(fragments);
    if (exportDialog->exec() != QDialog::Accepted)
        return;
    std::string entry;
    std::string fileName;
    std::int32_t fileType = ExportWhatDialog::Text;
    std::int32_t split = 0;
    exportDialog->GetChoices(entry, fileName, fileType, split, timeColumns);
    if (entry.empty() || fileName.empty())
        return;
    // The entry is split at its first colon: the instrument is before it, and the tag runs after
    // it up to the first CR or LF. So "A:B" followed by a line break and more gives instrument A
    // and tag B.
    const std::size_t colon = entry.find(':');
    if (colon == std::string::npos)
        return;
    const std::string instrument = entry.substr(0, colon);
    const std::size_t lineEnd = entry.find_first_of("\r\n", colon + 1);
    const std::string tag = entry.substr(colon + 1, lineEnd == std::string::npos ? lineEnd : lineEnd - colon - 1);
    if (tag.empty())
        return;
    // Any file type other than Diagnostics or Tob1 exports as text.
    if (fileType == ExportWhatDialog::Diagnostics)
        ExportDiagnostics(instrument, tag, fileName, split);
    else if (fileType == ExportWhatDialog::Tob1)
        ExportTob1(instrument, tag, fileName, split);
    else
        ExportText(instrument, tag, fileName, split);
}

void MyFrame::ExportTob1(const std::string& instrument, const std::string& tag, const std::string& fileName,
                         std::int32_t split)
{
    ExportCommand::Tob1(this, *model->Loader(), instrument, tag, fileName, split);
}

void MyFrame::ExportText(const std::string& instrument, const std::string& tag, const std::string& fileName,
                         std::int32_t split)
{
    ExportCommand::Text(this, *model->Loader(), instrument, tag, fileName, split, timeColumns);
}

void MyFrame::ExportDiagnostics(const std::string& instrument, const std::string& tag, const std::string& fileName,
                                std::int32_t)
{
    ExportCommand::Diagnostics(this, *model->Loader(), instrument, tag, fileName);
}

void MyFrame::OnHelp()
{
    // canonicalFilePath is empty for a file that does not exist, so a missing help file makes the
    // button do nothing.
    const QString path = QFileInfo(QString::fromStdString(helpPath)).canonicalFilePath();
    if (path.isEmpty())
        return;
    OpenHelpFile(path, this);
}

void MyFrame::OnFileLoaded(const QString&)
{
    UpdateExportButton();
}

void MyFrame::OnFileRemoved(const QString&)
{
    UpdateExportButton();
}

void MyFrame::UpdateExportButton()
{
    btnExport->setEnabled(false);
    std::set<std::string> keys;
    model->Loader()->GetVariableKeys(keys);
    btnExport->setEnabled(!keys.empty());
}

void MyFrame::dragEnterEvent(QDragEnterEvent* event)
{
    // File managers often propose a move: a drop here only ever reads the files.
    if (event->mimeData()->hasFormat("text/uri-list") && (event->possibleActions() & Qt::CopyAction)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void MyFrame::dropEvent(QDropEvent* event)
{
    // A drop that cannot be a copy is refused here too, matching dragEnterEvent.
    if (!(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return;
    }
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        files << url.toLocalFile();
    if (!files.isEmpty())
        AddFiles(files);
    // The drop is reported as a copy, so the source keeps its files.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
