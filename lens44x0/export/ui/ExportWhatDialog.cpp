/*
 * Lets the user pick one entry, a file name, a file type, a split length and, for text files, the
 * time columns, which GetChoices then reports. The file name follows the chosen type's extension
 * and, until the user types in the name field, the selected entry. OnStateChanged runs after each
 * change to keep the Export button and the time-column box in step. The save-file dialog is a
 * replaceable function.
 */
#include "ExportWhatDialog.h"

#include "WindowPlacement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A file name from an entry: lower case, ':' as '-', and no folder
// separators or control characters.
QString NameOfEntry(const QString& entry)
{
    // "Sonic:Tag/1" gives "sonic-tag-1".
    QString name = entry.toLower();
    for (QChar& c : name) {
        if (c == ':' || c == '/' || c == '\\' || c.category() == QChar::Other_Control)
            c = '-';
    }
    return name;
}

}  // namespace

ExportWhatDialog::ExportWhatDialog(QWidget* parent, std::uint32_t mask)
    : QDialog(parent),
      list(new QListWidget(this)),
      filename(new QLineEdit(this)),
      fileType(new QComboBox(this)),
      split(new QComboBox(this)),
      exportButton(new QPushButton(tr("Export"), this)),
      timeColumns(new QGroupBox(tr("Text File Time Columns"), this)),
      saveDialog([](QWidget* parent, const QString& title, const QString& start) {
          // The default save dialog; SetSaveDialog can replace it.
          return QFileDialog::getSaveFileName(parent, title, start);
      })
{
    // Object names let each widget be looked up with findChild.
    list->setObjectName("list");
    filename->setObjectName("filename");
    fileType->setObjectName("fileType");
    split->setObjectName("split");
    exportButton->setObjectName("exportButton");
    timeColumns->setObjectName("timeColumns");
    list->setSortingEnabled(true);
    exportButton->setEnabled(false);

    // Item data is the extension that SetFilename appends; Text and Diagnostics share .txt.
    fileType->addItem(tr("TOB1 (.tob1)"), ".tob1");
    fileType->addItem(tr("Text (.txt)"), ".txt");
    fileType->addItem(tr("Diagnostics (.txt)"), ".txt");
    // Item data is the split length in seconds, with 0 for no split.
    split->addItem(tr("None"), 0);
    split->addItem(tr("Half Hour"), 1800);
    split->addItem(tr("One Hour"), 3600);
    split->addItem(tr("Two Hours"), 2 * 3600);
    split->addItem(tr("Four Hours"), 14400);
    split->addItem(tr("Daily"), 86400);

    auto* browse = new QPushButton(tr("Browse..."), this);
    browse->setObjectName("browse");
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName("cancel");

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("File Name:"), this), 0, 0);
    grid->addWidget(filename, 0, 1);
    grid->addWidget(browse, 0, 2);
    grid->addWidget(new QLabel(tr("File Type:"), this), 1, 0);
    grid->addWidget(fileType, 1, 1);
    grid->addWidget(new QLabel(tr("File Split:"), this), 2, 0);
    grid->addWidget(split, 2, 1);
    grid->setColumnStretch(1, 1);

    // Box i stands for mask bit 1 << i, in the same order as TextWriter's Seconds through
    // UtcOffset bits.
    const char* const names[] = {"Seconds", "Nanoseconds", "Date", "Time", "Timestamp", "Timestamp with UTC offset"};
    const char* const objectNames[] = {"seconds", "nanoseconds", "date", "time", "timestamp", "utcOffset"};
    auto* boxes = new QGridLayout(timeColumns);
    for (std::size_t bit = 0; bit < timeColumnBoxes.size(); ++bit) {
        QCheckBox* box = new QCheckBox(tr(names[bit]), timeColumns);
        box->setObjectName(objectNames[bit]);
        box->setChecked(mask & (1u << bit));
        // Even bits go to the first row and odd bits to the second, three columns wide; the
        // stretch on column 3 keeps them to the left.
        boxes->addWidget(box, static_cast<int>(bit % 2), static_cast<int>(bit / 2));
        timeColumnBoxes[bit] = box;
    }
    boxes->setColumnStretch(3, 1);
    // Stays disabled until OnStateChanged sees the Text type.
    timeColumns->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(exportButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Data to export:"), this));
    layout->addWidget(list, 1);
    layout->addLayout(grid);
    layout->addWidget(timeColumns);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(exportButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(browse, &QPushButton::clicked, this, &ExportWhatDialog::OnBrowseClicked);
    connect(filename, &QLineEdit::editingFinished, this, &ExportWhatDialog::OnStateChanged);
    connect(fileType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ExportWhatDialog::OnFileTypeChanged);
    // textEdited fires only on user edits and not on setText, so only typing marks the name as the
    // user's own.
    connect(filename, &QLineEdit::textEdited, this, &ExportWhatDialog::OnFilenameEdited);
    connect(list, &QListWidget::itemSelectionChanged, this, &ExportWhatDialog::OnListSelectionChanged);

    // The first type is TOB1, so the name starts as export.tob1.
    SetFilename("export");
    OnStateChanged();
    KeepWindowPlaced(this);
}

void ExportWhatDialog::SetFragments(const std::set<std::string>& entries)
{
    // A new entry list lets the name follow the selection again; selecting row 0 runs
    // OnListSelectionChanged and names the file after the first entry.
    nameTyped = false;
    list->clear();
    for (const std::string& entry : entries)
        list->addItem(QString::fromStdString(entry));
    if (list->count() > 0)
        list->setCurrentRow(0);
    OnStateChanged();
}

void ExportWhatDialog::GetChoices(std::string& entry, std::string& fileName, std::int32_t& type,
                                  std::int32_t& length, std::uint32_t& mask) const
{
    // With nothing selected, the outputs are left as the caller set them.
    const QListWidgetItem* item = list->currentItem();
    if (!item)
        return;
    entry = item->text().toStdString();
    fileName = filename->text().toStdString();
    type = GetFileType();
    length = split->currentData().toInt();
    mask = GetTimeColumns();
}

std::int32_t ExportWhatDialog::GetFileType() const
{
    // The type is chosen by the shown text: TOB1 first, then Diagnostics, and Text for anything
    // else.
    const QString text = fileType->currentText();
    if (text.contains("TOB1"))
        return Tob1;
    if (text.contains("Diagnostics"))
        return Diagnostics;
    return Text;
}

std::uint32_t ExportWhatDialog::GetTimeColumns() const
{
    std::uint32_t mask = 0;
    for (std::size_t bit = 0; bit < timeColumnBoxes.size(); ++bit) {
        if (timeColumnBoxes[bit]->isChecked())
            mask |= 1u << bit;
    }
    return mask;
}

void ExportWhatDialog::SetFilename(const QString& name)
{
    const QString extension = fileType->currentData().toString();
    // A name that already ends in the extension, compared case-sensitively, is kept: "a.tob1"
    // stays, but "a.TOB1" becomes "a.TOB1.tob1".
    filename->setText(name.endsWith(extension, Qt::CaseSensitive) ? name : name + extension);
}

void ExportWhatDialog::OnBrowseClicked()
{
    const QString chosen = saveDialog(this, tr("Export Filename"), filename->text());
    // A cancelled dialog leaves the name unchanged.
    if (chosen.isEmpty())
        return;
    SetFilename(chosen);
    OnStateChanged();
}

void ExportWhatDialog::OnStateChanged()
{
    timeColumns->setEnabled(GetFileType() == Text);
    // Export needs a non-empty name and at least one entry in the list.
    exportButton->setEnabled(!filename->text().isEmpty() && list->count() > 0);
}

void ExportWhatDialog::OnFileTypeChanged()
{
    QString text = filename->text();
    // previousFileType starts at 0, the first item, whose extension the initial name carries;
    // switching from TOB1 to Text turns export.tob1 into export.txt, and a name without the old
    // extension just gains the new one.
    if (previousFileType >= 0) {
        const QString extension = fileType->itemData(previousFileType).toString();
        if (text.endsWith(extension, Qt::CaseSensitive))
            text.chop(extension.size());
    }
    previousFileType = fileType->currentIndex();
    SetFilename(text);
    OnStateChanged();
}

void ExportWhatDialog::OnFilenameEdited()
{
    nameTyped = true;
}

void ExportWhatDialog::OnListSelectionChanged()
{
    const QListWidgetItem* item = list->currentItem();
    // A name the user typed is kept.
    if (nameTyped || !item) {
        OnStateChanged();
        return;
    }
    const QString name = NameOfEntry(item->text());
    const QString text = filename->text();
    int separator = text.lastIndexOf('/');
    if (separator < 0)
        separator = text.lastIndexOf('\\');
    // The folder part is kept: "/home/u/old.tob1" with entry "Sonic:A" becomes
    // "/home/u/sonic-a.tob1". A separator at index 0 or 1, or none at all, leaves only the entry's
    // name.
    if (separator <= 1)
        SetFilename(name);
    else
        SetFilename(text.left(separator + 1) + name);
    OnStateChanged();
}
