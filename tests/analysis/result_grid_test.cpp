#include <gtest/gtest.h>

#include "analysis/result_grid.h"

using namespace analysis;

TEST(ResultGrid, StartsWithFiveRowsAndEmptyCells) {
    ResultGrid grid;
    EXPECT_EQ(grid.RowCount(), 5);
    EXPECT_EQ(ResultGrid::FixedRows, 2);
    EXPECT_EQ(ResultGrid::ColCount, 3);
    EXPECT_EQ(grid.Cell(2, 4), "");
}

TEST(ResultGrid, CellsBeyondTheRowCountAreKeptAndShowWhenItGrows) {
    ResultGrid grid;
    grid.SetCell(0, 9, "nine");
    EXPECT_EQ(grid.RowCount(), 5);
    grid.SetRowCount(10);
    EXPECT_EQ(grid.Cell(0, 9), "nine");
}

TEST(ResultGrid, LoweringTheRowCountKeepsTheTextsOfTheRowsCutOff) {
    ResultGrid grid;
    grid.SetRowCount(10);
    for (int row = 5; row < 10; ++row) grid.SetCell(1, row, std::to_string(row));
    grid.SetRowCount(5);
    grid.SetRowCount(10);
    for (int row = 5; row < 10; ++row) EXPECT_EQ(grid.Cell(1, row), std::to_string(row));
}

TEST(ResultGrid, RejectsARowCountThatLeavesNoDataRowAndBadIndexes) {
    ResultGrid grid;
    EXPECT_THROW(grid.SetRowCount(2), std::invalid_argument);
    EXPECT_THROW(grid.SetCell(3, 0, "x"), std::out_of_range);
    EXPECT_THROW(grid.Cell(0, -1), std::out_of_range);
    EXPECT_EQ(grid.RowCount(), 5);
}
