#pragma once

#include "GridWriter.h"

class QTableWidget;

// A table widget as a grid of text cells.
class TableGrid : public CellGrid {
public:
    explicit TableGrid(QTableWidget* table) : table(table) {}

    int RowCount() const override;
    int ColumnCount() const override;
    void SetRowCount(int rows) override;
    void SetColumnCount(int columns) override;
    void SetCell(int column, int row, const std::string& text) override;

private:
    QTableWidget* table;
};

// The widest text of one column, measured with the table's font.
int ColumnTextWidth(QTableWidget* table, int column);
// Shares the table's width between its columns by their widest texts.
void AutoSizeGridColumns(QTableWidget* table);
// Makes the table's least size show every row and every cell's text whole.
void FitGridToCells(QTableWidget* table);
