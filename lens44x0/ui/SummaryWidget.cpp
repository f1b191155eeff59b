/*
 * Lists every loaded variable key in a table, with one column per instrument:tag group and one row
 * per variable name. The table is rebuilt from scratch whenever the data set loads or removes a
 * file. A double-click emits PlotRequested with the full key stored in the cell's user data. A
 * press records that key and the cursor position; a later mouse move with the left button held,
 * far enough away, starts a copy drag carrying the key as text. The move only reads what the press
 * stored.
 */
#include "SummaryWidget.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <set>
#include <string>

#include "QDataSet.h"
#include "SummaryTableWidget.h"
#include "VariableKey.h"

SummaryWidget::SummaryWidget(QWidget* parent, QDataSet* loader)
    : QWidget(parent), loader(loader), table(new SummaryTableWidget(this))
{
    // Closing deletes the widget, and its connections to loader go with it.
    setAttribute(Qt::WA_DeleteOnClose);
    table->setObjectName("table");
    table->setColumnCount(1);
    table->setHorizontalHeaderLabels({tr("Variable")});
    table->setToolTip(tr("Double-click or Drag to plot"));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table);
    connect(loader, &QDataSet::FileLoaded, this, &SummaryWidget::Update);
    connect(loader, &QDataSet::FileRemoved, this, &SummaryWidget::Update);
    connect(table, &QTableWidget::cellDoubleClicked, this, &SummaryWidget::OnCellDoubleClicked);
    connect(table, &QTableWidget::cellPressed, this, &SummaryWidget::OnCellPressed);
    connect(table, &SummaryTableWidget::GotMouseMoveEvent, this, &SummaryWidget::OnCellMouseMoved);
    // Fills the table once for data loaded before this widget existed.
    Update();
}

void SummaryWidget::Update()
{
    // A new column starts each time a key's group differs from the previous key's. A group whose
    // keys are not adjacent in the set's sorted order therefore gets more than one column.
    std::set<std::string> keys;
    loader->GetVariableKeys(keys);
    // clear drops items and headers; the counts are reset so the first group lands in column 0 of
    // a single column.
    table->clear();
    table->setRowCount(0);
    table->setColumnCount(1);
    QStringList headers;
    if (keys.empty())
        headers << tr("Variable");
    std::string group;
    int row = 0;
    int column = 0;
    for (const std::string& key : keys) {
        const VariableKey parts = VariableKey::Parse(key);
        // Keys without a tag are left out of the table.
        if (parts.tag.empty())
            continue;
        const std::string keyGroup = parts.instrument + ":" + parts.tag;
        // An empty headers list marks the first group, which takes column 0 without adding a
        // column. Example: keys A:x:p, A:x:q, B:y:r give column "A:x" with rows 0 and 1, and
        // column "B:y" with row 0.
        if (headers.isEmpty() || keyGroup != group) {
            if (!headers.isEmpty()) {
                table->setColumnCount(table->columnCount() + 1);
                ++column;
            }
            group = keyGroup;
            headers << QString::fromStdString(group);
            row = 0;
        }
        // The row count grows to the longest group. Shorter columns leave empty cells, for which
        // item() returns null; the press and double-click handlers check for that.
        if (row >= table->rowCount())
            table->setRowCount(row + 1);
        auto* item = new QTableWidgetItem(QString::fromStdString(parts.name));
        // The full key rides in UserRole because the shown text is only the name.
        item->setData(Qt::UserRole, QString::fromStdString(key));
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        table->setItem(row++, column, item);
    }
    table->setHorizontalHeaderLabels(headers);
    table->resizeColumnsToContents();
}

void SummaryWidget::OnCellPressed(int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    if (!item)
        return;
    // Screen coordinates, to compare with screenPos in OnCellMouseMoved.
    pressPosition = QCursor::pos();
    dragKey = item->data(Qt::UserRole).toString();
}

void SummaryWidget::OnCellDoubleClicked(int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    if (!item)
        return;
    const QString key = item->data(Qt::UserRole).toString();
    if (!key.isEmpty())
        emit PlotRequested(key);
}

void SummaryWidget::OnCellMouseMoved(QMouseEvent* event)
{
    // SummaryTableWidget forwards every move, including hovering with no button held.
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint moved = event->screenPos().toPoint() - pressPosition;
    // Three times the platform drag distance; for a distance of 10, the cursor must move 30 pixels
    // in Manhattan length.
    if (moved.manhattanLength() < 3 * QApplication::startDragDistance())
        return;
    // exec runs its own event loop until the drop or cancel; the drag object is parented to this
    // widget.
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setText(dragKey);
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction);
}
