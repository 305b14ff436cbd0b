// What a row's tool tip says: sizes as du -h writes them (in words), the
// share of the total, the file count and the places that could not be read.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "analysis/result_grid.h"
#include "analysis/usage_run.h"
#include "app/row_summary.h"
#include "tests/support/case_name.h"

using namespace analysis;
using namespace app;

namespace {

// A grid of the parent row and one subdirectory row "big"; the parent row
// holds what the total has beyond the row. Negative bytes: no count ("??",
// or an aborted row).
struct SummaryCase {
    std::string what;
    std::int64_t total_bytes, row_bytes;
    std::int64_t total_files, row_files;
    std::int64_t problems;
    std::string expected_row;
    std::string expected_totals;
};

class RowSummary : public testing::TestWithParam<SummaryCase> {};

TEST_P(RowSummary, SizeShareFilesAndProblems) {
    const SummaryCase& c = GetParam();
    ResultGrid grid;
    grid.SetCell(0, kFirstDataRow, " <..Parent..>");
    const std::int64_t parent_bytes = c.total_bytes < 0 ? 0 : c.total_bytes - std::max<std::int64_t>(0, c.row_bytes);
    write_row(grid, kFirstDataRow, counted_row(RowKind::Parent, 0, parent_bytes));
    const int big_row = kFirstDataRow + 1;
    if (c.row_bytes < 0 && c.total_bytes >= 0) {
        write_row(grid, big_row, RowInfo{.kind = RowKind::Aborted});
    } else {
        grid.SetCell(0, big_row, "big");
        RowInfo big = counted_row(RowKind::Subdirectory, c.row_files, c.row_bytes);
        big.set_problems({c.problems, "/v/big/secret", EACCES});
        write_row(grid, big_row, big);
    }
    grid.SetRowCount(big_row + 1);
    // The totals as the run writes them, or "??" while it counts.
    RowInfo totals = c.total_bytes < 0 ? totals_row(-1, -1) : sum_of_rows(grid);
    if (c.total_bytes >= 0) totals.files = c.total_files;
    write_row(grid, kTotalsRow, totals);
    EXPECT_EQ(row_summary(grid, big_row).toStdString(), c.expected_row);
    EXPECT_EQ(row_summary(grid, kTotalsRow).toStdString(), c.expected_totals);
}

const std::string kOneProblem = "1 place could not be read: /v/big/secret (Permission denied)";

INSTANTIATE_TEST_SUITE_P(
    Cases, RowSummary,
    testing::Values(
        SummaryCase{"the whole total", 1503238553, 1503238553, 3210, 3210, 0, "1.4 GiB, 100% of the total, 3,210 files",
                    "1.4 GiB, 3,210 files"},
        SummaryCase{"an eighth", 8192000, 1024000, 1234567, 1, 0, "1000 KiB, 13% of the total, 1 file",
                    "7.9 MiB, 1,234,567 files"},
        SummaryCase{"a sliver", 1024000000, 1500, 10, 2, 0, "1.5 KiB, less than 1% of the total, 2 files",
                    "977 MiB, 10 files"},
        SummaryCase{"nothing counted", 0, 0, 0, 0, 0, "0 bytes, 0 files", "0 bytes, 0 files"},
        SummaryCase{"unreadable", 4096, 4096, 1, 1, 1, "4.0 KiB, 100% of the total, 1 file\n" + kOneProblem,
                    "4.0 KiB, 1 file\n" + kOneProblem},
        SummaryCase{"several unreadable", 4096, 4096, 1, 1, 3,
                    "4.0 KiB, 100% of the total, 1 file\n3 places could not be read; the first: /v/big/secret "
                    "(Permission denied)",
                    "4.0 KiB, 1 file\n3 places could not be read; the first: /v/big/secret (Permission denied)"},
        SummaryCase{"totals still counting", -1, 4096, -1, 1, 0, "", ""},
        SummaryCase{"still counting, problems known", -1, 4096, -1, 1, 1, kOneProblem, kOneProblem},
        SummaryCase{"aborted row", 4096, -1, 1, -1, 0, "", "4.0 KiB, 1 file"}),
    NameByWhat());

}  // namespace

// A mount point's zeros are not its size: its tool tip says why instead. The
// totals name the size the run counted, once a run has.
TEST(RowSummaryOf, AMountPointAndTheSizeCounted) {
    ResultGrid grid;
    grid.SetCell(0, kFirstDataRow, " <..Parent..>");
    write_row(grid, kFirstDataRow, counted_row(RowKind::Parent, 1, 2048));
    grid.SetCell(0, kFirstDataRow + 1, "mnt");
    RowInfo mount = counted_row(RowKind::Subdirectory, 0, 0);
    mount.other_file_system = true;
    write_row(grid, kFirstDataRow + 1, mount);
    grid.SetRowCount(kFirstDataRow + 2);
    write_row(grid, kTotalsRow, sum_of_rows(grid));
    EXPECT_EQ(row_summary(grid, kFirstDataRow + 1).toStdString(), "another file system, not counted; Enter counts it");
    EXPECT_EQ(row_summary(grid, kTotalsRow).toStdString(), "2.0 KiB, 1 file") << "no run named a size";
    EXPECT_EQ(counted_size_text(grid), "");

    for (const auto& [size, text] :
         {std::pair{CountedSize{false, false}, "Apparent Size"}, std::pair{CountedSize{true, false}, "Disk Usage"},
          std::pair{CountedSize{false, true}, "Apparent Size, hard links once"}}) {
        grid.set_counted_size(size);
        EXPECT_EQ(counted_size_text(grid).toStdString(), text);
        EXPECT_EQ(row_summary(grid, kTotalsRow).toStdString(), std::string("2.0 KiB, 1 file\nCounted as ") + text);
        EXPECT_EQ(row_summary(grid, kFirstDataRow).toStdString(), "2.0 KiB, 100% of the total, 1 file");
    }
}
