/*
 * Checks the grid as a store of cell texts with a RowInfo beside each row, and the totals summed
 * from those facts. The first tests write, change the row count or move rows, then read back to
 * see that nothing was lost or mixed up. The parameterized suite loads RowInfo values from the
 * first data row on, fits the row count to them and compares the result of sum_of_rows with the
 * expected figures.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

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
    // Row 9 lies past the five rows, yet the write is accepted and leaves the row count alone.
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
    // Two rows are just the fixed ones, so 2 is the highest count refused. The last check shows
    // that the failed call left the count at 5.
    EXPECT_THROW(grid.SetRowCount(2), std::invalid_argument);
    EXPECT_THROW(grid.SetCell(3, 0, "x"), std::out_of_range);
    EXPECT_THROW(grid.Cell(0, -1), std::out_of_range);
    EXPECT_EQ(grid.RowCount(), 5);
}

// The size and files texts are held once for all the rows that show them:
// a row written again, cleared or moved shows its own text and no other's,
// also once a text no row shows any more is gone and its place reused.
// A device and a row's problems share the room few rows need: setting or
// clearing either leaves the other as it was, and a copy keeps both.
TEST(ResultGrid, ARowKeepsAnyDeviceNumberAndItsProblemsApart) {
    // The values include zero, both sides of the 32-bit edge and all bits set, so no device number
    // can double as a mark for none.
    for (const std::uint64_t dev : {std::uint64_t{0}, std::uint64_t{2049}, std::uint64_t{0xffffffff},
                                    std::uint64_t{0x100000000}, ~std::uint64_t{0}}) {
        RowInfo info;
        info.set_dev(dev);
        info.set_problems({2, "/v/a/", EACCES});
        EXPECT_EQ(info.dev(), dev);
        info.set_problems({});
        EXPECT_EQ(info.dev(), dev);
        EXPECT_EQ(info.problem_count(), 0);
        EXPECT_EQ(info.first_problem_path(), "");
        info.set_problems({1, "/v/b/", EIO});
        info.set_dev(7);
        ResultGrid grid;
        grid.set_row_info(kFirstDataRow, info);
        // Clearing the source afterwards proves that the grid holds its own copy: kept must still
        // show the problem at /v/b/.
        info.set_problems({});
        const RowInfo& kept = grid.info(kFirstDataRow);
        EXPECT_EQ(kept.dev(), 7u);
        EXPECT_EQ(kept.problem_count(), 1);
        EXPECT_EQ(kept.first_problem_path(), "/v/b/");
        EXPECT_EQ(kept.first_problem_error(), EIO);
        info.set_dev(dev);
        EXPECT_EQ(info.dev(), dev);
    }
}

TEST(ResultGrid, SharedTextsStayEachRowsOwn) {
    ResultGrid grid;
    grid.SetRowCount(40);
    for (int row = 2; row < 40; ++row) {
        grid.SetCell(1, row, std::to_string(row % 3) + " KB");
        grid.SetCell(2, row, std::to_string(row));
    }
    for (int row = 2; row < 40; row += 2) grid.SetCell(2, row, "");
    for (int row = 2; row < 40; row += 4) grid.SetCell(2, row, "x" + std::to_string(row));
    // Rows divisible by 5 lose their size text; the others are written again with the text they
    // already show, which must not disturb the rows sharing it.
    for (int row = 2; row < 40; ++row) grid.SetCell(1, row, row % 5 ? grid.Cell(1, row) : "");
    grid.swap_rows(3, 38);
    // The list holds offsets from row 4: 1, 0, 2 exchanges rows 4 and 5 and leaves row 6 where it
    // is.
    grid.reorder_rows(4, {1, 0, 2});
    auto size_of = [](int row) { return row % 5 ? std::to_string(row % 3) + " KB" : std::string(); };
    auto files_of = [](int row) {
        return row % 4 == 2 ? "x" + std::to_string(row) : row % 2 == 0 ? std::string() : std::to_string(row);
    };
    for (int row = 2; row < 40; ++row) {
        // Maps a place back to the row whose texts it now holds. Row 3 holds old row 38: 38 % 3 is
        // 2, so the size is 2 KB, and 38 % 4 is 2, so the files text is x38. Row 4 holds old row
        // 5, with an empty size and the files text 5.
        const int was = row == 3 ? 38 : row == 38 ? 3 : row == 4 ? 5 : row == 5 ? 4 : row;
        EXPECT_EQ(grid.Cell(1, row), size_of(was)) << row;
        EXPECT_EQ(grid.Cell(2, row), files_of(was)) << row;
    }
}

// The totals a run writes: the counted rows' sums, all rows' problems with
// the first in row order, and a byte sum past the limit told as such.
struct TotalsCase {
    std::string what;
    std::vector<RowInfo> rows;
    std::int64_t kb, bytes, files;
    bool saturated;
    std::int64_t problems;
    std::string first_problem;
};
void PrintTo(const TotalsCase& c, std::ostream* os) { *os << c.what; }
class ResultGridTotals : public testing::TestWithParam<TotalsCase> {};

TEST_P(ResultGridTotals, AreTheSumsOfTheCountedRows) {
    const TotalsCase& c = GetParam();
    ResultGrid grid;
    int row = kFirstDataRow;
    for (const RowInfo& info : c.rows) grid.set_row_info(row++, info);
    // After the loop, row is one past the last row written, which is the count that takes in the
    // fixed rows and these data rows.
    grid.SetRowCount(row);
    const RowInfo totals = sum_of_rows(grid);
    EXPECT_EQ(totals.kind, RowKind::Totals);
    EXPECT_EQ(totals.kb, c.kb);
    EXPECT_EQ(totals.bytes, c.bytes);
    EXPECT_EQ(totals.files, c.files);
    EXPECT_EQ(totals.saturated, c.saturated);
    EXPECT_EQ(totals.problem_count(), c.problems);
    EXPECT_EQ(totals.first_problem_path(), c.first_problem);
}

RowInfo with_problem(RowInfo info, std::int64_t count, const std::string& path) {
    info.set_problems({count, path, EACCES});
    return info;
}

// One such row fits in a signed 64-bit sum, but two make 2^63, one more than INT64_MAX.
constexpr std::int64_t kHuge = std::int64_t{1} << 62;

// When the bytes saturate, the KB total is capped too: two rows of 2^62 bytes are 2^52 KB each,
// 2^53 together, but INT64_MAX / 1024 is 2^53 - 1. In the last case a row has KB and no bytes, so
// its bytes are taken as 3 * 1024 = 3072.
INSTANTIATE_TEST_SUITE_P(
    Rows, ResultGridTotals,
    testing::Values(
        // The KB are the rows' KB added, not the bytes' KB.
        TotalsCase{"kb of the rows",
                   {counted_row(RowKind::Parent, 1, 1500), counted_row(RowKind::Subdirectory, 2, 1500)},
                   2,
                   3000,
                   3,
                   false,
                   0,
                   ""},
        TotalsCase{"aborted and empty rows add nothing",
                   {counted_row(RowKind::Parent, 1, 2048), RowInfo{}, RowInfo{.kind = RowKind::Aborted}},
                   2,
                   2048,
                   1,
                   false,
                   0,
                   ""},
        TotalsCase{"problems, the first in row order",
                   {with_problem(counted_row(RowKind::Parent, 0, 0), 0, ""),
                    with_problem(counted_row(RowKind::Subdirectory, 0, 0), 2, "/r/b/x"),
                    with_problem(counted_row(RowKind::Subdirectory, 0, 0), 1, "/r/c/y")},
                   0,
                   0,
                   0,
                   false,
                   3,
                   "/r/b/x"},
        TotalsCase{"two rows that do not saturate, together do",
                   {counted_row(RowKind::Parent, 1, kHuge), counted_row(RowKind::Subdirectory, 1, kHuge)},
                   INT64_MAX / 1024,
                   INT64_MAX,
                   2,
                   true,
                   0,
                   ""},
        TotalsCase{"a saturated row saturates them",
                   {counted_row(RowKind::Parent, 0, 0), counted_row(RowKind::Subdirectory, 5, INT64_MAX, true)},
                   INT64_MAX / 1024,
                   INT64_MAX,
                   5,
                   true,
                   0,
                   ""},
        TotalsCase{"a row of KB alone counts at its KB's worth",
                   {RowInfo{.kb = 3, .files = 1, .kind = RowKind::Subdirectory}},
                   3,
                   3072,
                   1,
                   false,
                   0,
                   ""}));
