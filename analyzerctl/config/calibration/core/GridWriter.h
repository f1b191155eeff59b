#pragma once

#include <string>
#include <vector>

// The cells of a table control as the grid writer sees them.
class CellGrid {
public:
    virtual ~CellGrid() = default;
    virtual int RowCount() const = 0;
    virtual int ColumnCount() const = 0;
    virtual void SetRowCount(int rows) = 0;
    virtual void SetColumnCount(int columns) = 0;
    virtual void SetCell(int column, int row, const std::string& text) = 0;
};

// Fills a grid cell by cell, row after row; the column count grows to the
// widest row written.
class GridWriter {
public:
    explicit GridWriter(CellGrid* grid) : grid(grid) {}

    void AddCell(const std::string& text);
    void NewRow();
    // Empties every cell; the grid keeps its size.
    void Clear();

private:
    CellGrid* grid;
    int row = 0;
    int column = 0;
    int widest = 0;
};

// Column widths that share gridWidth: each column's widest text plus an equal
// share of the space left (negative when the texts are wider than the grid).
std::vector<int> AutoSizeGridColumns(const std::vector<int>& textWidths, int gridWidth);
