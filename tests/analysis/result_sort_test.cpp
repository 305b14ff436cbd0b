#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "analysis/text_util.h"
#include "analysis/usage_analysis.h"
#include "test_host.h"

namespace {

using Row = std::array<std::string, 3>;

class ResultSort : public testing::Test {
protected:
    void fill(const std::vector<Row>& data) {
        grid.SetCell(0, 0, "Sub-Dir");
        grid.SetCell(0, 1, "Total of all Dirs");
        grid.SetCell(1, 1, "??");
        for (std::size_t i = 0; i < data.size(); ++i)
            for (int c = 0; c < 3; ++c) grid.SetCell(c, static_cast<int>(i) + 2, data[i][c]);
        grid.SetRowCount(static_cast<int>(data.size()) + 2);
    }
    std::vector<Row> data() const {
        std::vector<Row> rows;
        for (int r = 2; r < grid.RowCount(); ++r) rows.push_back({grid.Cell(0, r), grid.Cell(1, r), grid.Cell(2, r)});
        return rows;
    }
    std::vector<std::string> column(int c) const {
        std::vector<std::string> out;
        for (const Row& r : data()) out.push_back(r[c]);
        return out;
    }
    TestHost host;
    ResultGrid grid;
    UsageAnalysis analysis{grid, host};
};

using Names = std::vector<std::string>;

}  // namespace

TEST_F(ResultSort, SizesCompareAsNumbersNotTexts) {
    fill({{"a", "900 KB", "1"}, {"b", "12000 KB", "1"}, {"c", "85 KB", "1"}});
    Sort_Grid_Column(analysis, 1, true, true);
    EXPECT_EQ(column(1), (Names{"85 KB", "900 KB", "12000 KB"}));
    EXPECT_EQ(column(0), (Names{"c", "a", "b"})) << "rows move whole";
}

TEST_F(ResultSort, EqualKeysKeepTheirOrderInEitherDirection) {
    fill({{"first", "5 KB", "1"}, {"big", "9 KB", "1"}, {"second", "5 KB", "1"}});
    Sort_Grid_Column(analysis, 1, true, true);
    EXPECT_EQ(column(0), (Names{"first", "second", "big"}));
    Sort_Grid_Column(analysis, 1, false, true);
    EXPECT_EQ(column(0), (Names{"big", "first", "second"}));
}

TEST_F(ResultSort, NamesCompareAsUnsignedBytesWithoutCaseFolding) {
    fill({{"zeta", "", ""}, {"caf\xc3\xa9", "", ""}, {" <..Parent..>", "", ""}, {"Alpha", "", ""}, {"9lives", "", ""}});
    Sort_Grid_Column(analysis, 0, true, false);
    EXPECT_EQ(column(0), (Names{" <..Parent..>", "9lives", "Alpha", "caf\xc3\xa9", "zeta"}));
    Sort_Grid_Column(analysis, 0, false, false);
    EXPECT_EQ(column(0).back(), " <..Parent..>");
}

TEST_F(ResultSort, SizesBeyondThirtyTwoBitsStillOrder) {
    fill({{"huge", "6442450944 KB", "1"}, {"small", "1 KB", "1"}, {"mid", "2147483648 KB", "1"}});
    Sort_Grid_Column(analysis, 1, true, true);
    EXPECT_EQ(column(0), (Names{"small", "mid", "huge"}));
}

TEST_F(ResultSort, EmptyCellsComeBeforeNumbersAscending) {
    fill({{"counted", "0 KB", "0"}, {"pending", "", ""}});
    Sort_Grid_Column(analysis, 1, true, true);
    EXPECT_EQ(column(0), (Names{"pending", "counted"}));
}

TEST_F(ResultSort, FixedRowsNeverMove) {
    fill({{"b", "1 KB", "1"}, {"a", "2 KB", "2"}});
    Sort_Grid_Column(analysis, 0, true, false);
    EXPECT_EQ(grid.Cell(0, 0), "Sub-Dir");
    EXPECT_EQ(grid.Cell(0, 1), "Total of all Dirs");
    EXPECT_EQ(grid.Cell(1, 1), "??");
}

TEST_F(ResultSort, NothingChangesWhileTheStopFlagIsSet) {
    fill({{"b", "1 KB", "1"}, {"a", "2 KB", "2"}});
    host.stop = true;
    Sort_Grid_Column(analysis, 0, true, false);
    EXPECT_EQ(column(0), (Names{"b", "a"}));
}

TEST_F(ResultSort, CurrentChoiceTakesTheFirstCheckedKeyAndNothingWhenNone) {
    fill({{"b", "1 KB", "9"}, {"a", "2 KB", "1"}, {"c", "3 KB", "5"}});
    host.choice = SortChoice{false, false, false, true};
    Sort_Current_Choice(analysis);
    EXPECT_EQ(column(0), (Names{"b", "a", "c"}));
    host.choice = SortChoice{false, false, true, false};  // neither order: descending
    Sort_Current_Choice(analysis);
    EXPECT_EQ(column(0), (Names{"b", "c", "a"}));
    host.choice = SortChoice{true, true, false, true};
    Sort_Current_Choice(analysis);
    EXPECT_EQ(column(0), (Names{"a", "b", "c"}));
}

TEST_F(ResultSort, PumpsOnlyAfterMoreThanAThousandComparisons) {
    // Each pass compares up to the pair exchanged last in the pass before:
    // 45 rows in reverse order take 1034 comparisons, 44 rows 989.
    std::vector<Row> rows;
    for (int i = 45; i > 0; --i) rows.push_back({"r", std::to_string(i) + " KB", "1"});
    fill(rows);
    Sort_Grid_Column(analysis, 1, true, true);
    EXPECT_EQ(host.pumps, 1);

    rows.pop_back();
    host.pumps = 0;
    fill(rows);
    Sort_Grid_Column(analysis, 1, true, true);
    EXPECT_EQ(host.pumps, 0);
}

TEST_F(ResultSort, AgreesWithAStableSortOnRandomRows) {
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        const int n = 1 + static_cast<int>(random() % 300);
        std::vector<Row> rows;
        for (int i = 0; i < n; ++i)
            rows.push_back({"n" + std::to_string(random() % 50), std::to_string(random() % 40) + " KB",
                            std::to_string(i)});
        const int key = 1 + static_cast<int>(random() % 2) - 1;  // name or size
        const bool ascending = random() % 2;
        fill(rows);
        Sort_Grid_Column(analysis, key, ascending, key != 0);

        auto less = [&](const Row& a, const Row& b) {
            if (key == 0) return ascending ? a[0] < b[0] : b[0] < a[0];
            const auto x = Digits_Only_Value(a[1]), y = Digits_Only_Value(b[1]);
            return ascending ? x < y : y < x;
        };
        std::stable_sort(rows.begin(), rows.end(), less);
        ASSERT_EQ(data(), rows) << "round " << round;
    }
}

TEST_F(ResultSort, ARowsNumbersChangedInsideThePumpAreReadAfresh) {
    // The pump may run other handlers that write cells; the sort must not
    // go on with keys it read before.
    std::vector<Row> rows;
    for (int i = 60; i > 0; --i) rows.push_back({"r" + std::to_string(i), std::to_string(i) + " KB", "1"});
    fill(rows);
    host.on_pump = [&](int n) {
        if (n == 1) grid.SetCell(1, 2, "0 KB");
    };
    Sort_Grid_Column(analysis, 1, true, true);
    for (int r = 2; r + 1 < grid.RowCount(); ++r)
        EXPECT_LE(Digits_Only_Value(grid.Cell(1, r)), Digits_Only_Value(grid.Cell(1, r + 1))) << r;
}
