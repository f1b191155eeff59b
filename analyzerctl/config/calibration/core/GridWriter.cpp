/*
 * Writes cells into a CellGrid left to right and row by row, widening the grid whenever a row gets
 * longer, and splits a grid's width among its columns.
 */
#include "GridWriter.h"

#include <numeric>

void GridWriter::AddCell(const std::string& text)
{
    // The grid grows before the cell is set, so the new column can hold it.
    if (column + 1 > widest) {
        // The column count only grows. Shorter rows leave it as it is, and Clear does not reset
        // widest.
        widest = column + 1;
        grid->SetColumnCount(widest);
    }
    grid->SetCell(column, row, text);
    ++column;
}

void GridWriter::NewRow()
{
    ++row;
    // The row count is set to exactly row + 1. After Clear, the first NewRow makes a two-row grid
    // and drops any rows beyond it.
    grid->SetRowCount(row + 1);
    column = 0;
}

void GridWriter::Clear()
{
    column = 0;
    row = 0;
    for (int r = 0; r < grid->RowCount(); ++r) {
        for (int c = 0; c < grid->ColumnCount(); ++c)
            grid->SetCell(c, r, "");
    }
}

std::vector<int> AutoSizeGridColumns(const std::vector<int>& textWidths, int gridWidth)
{
    if (textWidths.empty())
        return {};
    const int total = std::accumulate(textWidths.begin(), textWidths.end(), 0);
    // Integer division drops the remainder. For text widths {40, 60} and gridWidth 205, spare is
    // 52, the widths are {92, 112}, and one pixel is left unused.
    const int spare = (gridWidth - total) / static_cast<int>(textWidths.size());
    std::vector<int> widths;
    for (int width : textWidths)
        widths.push_back(width + spare);
    return widths;
}
