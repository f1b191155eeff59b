/*
 * Adapts a QTableWidget to the CellGrid interface that a GridWriter fills, and sizes the table's
 * columns from the text they hold. Cells are created the first time they are written. Widths are
 * measured with the table's font and then split by the shared AutoSizeGridColumns arithmetic.
 */
#include "TableGrid.h"

#include <QFontMetrics>
#include <QTableWidget>

#include <algorithm>

int TableGrid::RowCount() const
{
    return table->rowCount();
}

int TableGrid::ColumnCount() const
{
    return table->columnCount();
}

void TableGrid::SetRowCount(int rows)
{
    table->setRowCount(rows);
}

void TableGrid::SetColumnCount(int columns)
{
    table->setColumnCount(columns);
}

void TableGrid::SetCell(int column, int row, const std::string& text)
{
    // Qt's item() takes the row first, while SetCell takes the column first. A missing item is
    // created and passed to setItem, and the table owns it from then on.
    QTableWidgetItem* item = table->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        table->setItem(row, column, item);
    }
    item->setText(QString::fromStdString(text));
}

int ColumnTextWidth(QTableWidget* table, int column)
{
    const QFontMetrics metrics(table->font());
    int widest = 0;
    // Positions without an item add nothing, so a column with no items measures 0.
    for (int row = 0; row < table->rowCount(); ++row) {
        if (const QTableWidgetItem* item = table->item(row, column))
            widest = std::max(widest, metrics.horizontalAdvance(item->text()));
    }
    return widest;
}

void AutoSizeGridColumns(QTableWidget* table)
{
    std::vector<int> widest;
    for (int column = 0; column < table->columnCount(); ++column)
        widest.push_back(ColumnTextWidth(table, column));
    // The viewport width leaves out the table's frame, so the computed widths fill only the
    // visible cell area.
    const std::vector<int> widths = AutoSizeGridColumns(widest, table->viewport()->width());
    for (int column = 0; column < int(widths.size()); ++column)
        table->setColumnWidth(column, widths[column]);
}
