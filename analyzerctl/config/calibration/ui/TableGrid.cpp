/*
 * Adapts a QTableWidget to the CellGrid interface that a GridWriter fills, and sizes the table
 * from its text. AutoSizeGridColumns splits the current viewport width among the columns by their
 * widest texts. FitGridToCells sets the table's minimum size so that every row and every cell's
 * text fits. Both measure cell text with the table's font through ColumnTextWidth.
 */
#include "TableGrid.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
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
    // Qt's item() takes the row first, while SetCell takes the column first. A new item is passed
    // to setItem, and the table owns it from then on.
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
    // Positions without an item add nothing, so an empty column measures 0.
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
    // The viewport width leaves out the table's frame, so the widths fill only the cell area.
    const std::vector<int> widths = AutoSizeGridColumns(widest, table->viewport()->width());
    for (int column = 0; column < int(widths.size()); ++column)
        table->setColumnWidth(column, widths[column]);
}

void FitGridToCells(QTableWidget* table)
{
    // An item view draws a cell's text inside a margin on either side, and
    // the grid line takes a pixel of each column.
    const int margins = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) + 1;
    // Each column needs its widest text plus the margins. With a focus-frame margin of 2, for
    // example, margins is 2 * (2 + 1) + 1 = 7 pixels per column.
    int width = 0;
    for (int column = 0; column < table->columnCount(); ++column)
        width += ColumnTextWidth(table, column) + margins;
    // The frame is on both sides. The height uses the vertical header's length, the sum of the row
    // heights: 9 rows of 20 pixels give 180.
    const int frame = 2 * table->frameWidth();
    table->setMinimumSize(width + frame, table->verticalHeader()->length() + frame);
}
