/*
 * Tests the sorting of the grid's data rows by name, size or file count: the resulting order, its
 * stability, and how the sort behaves when the host's pump sets the stop flag or changes cells
 * midway. The fixture loads rows into a grid, a sort runs through the analysis object that shares
 * that grid and the host, and the rows are read back for comparison. Expected orders come from
 * hand-written tables, from a simple exchange sort used as a model, or from std::stable_sort.
 * Larger tests also tag each row's facts with its input index, so that a row can be traced after
 * it has moved.
 */
#include <algorithm>
#include <numeric>
#include <random>

#include <gtest/gtest.h>

#include "analysis/text_util.h"
#include "analysis/grid_texts.h"
#include "analysis/result_sort.h"
#include "analysis/usage_analysis.h"
#include "analysis/usage_run.h"
#include "tests/analysis/test_host.h"
#include "tests/support/case_name.h"

using namespace analysis;

namespace {

using Row = std::array<std::string, 3>;

class ResultSort : public testing::Test {
protected:
    // Puts data[i] in grid row i + kFirstDataRow, below the heading and totals rows. The cells are
    // written before the row count is set, which relies on the grid keeping texts beyond its
    // count. The data must hold at least one row, since the grid refuses a count that leaves only
    // the fixed rows.
    void fill(const std::vector<Row>& data) {
        grid.SetCell(0, 0, "Sub-Dir");
        grid.SetCell(0, kTotalsRow, "Total of all Dirs");
        grid.SetCell(1, kTotalsRow, "??");
        for (std::size_t i = 0; i < data.size(); ++i)
            for (int c = 0; c < 3; ++c) grid.SetCell(c, static_cast<int>(i) + kFirstDataRow, data[i][c]);
        grid.SetRowCount(static_cast<int>(data.size()) + kFirstDataRow);
    }
    std::vector<Row> data() const {
        std::vector<Row> rows;
        for (int r = kFirstDataRow; r < grid.RowCount(); ++r)
            rows.push_back({grid.Cell(0, r), grid.Cell(1, r), grid.Cell(2, r)});
        return rows;
    }
    std::vector<std::string> column(int c) const {
        std::vector<std::string> out;
        for (const Row& r : data()) out.push_back(r[c]);
        return out;
    }
    TestHost host;
    ResultGrid grid;
    // Built from grid and host, so it must stay declared after them: members are initialized in
    // the order of declaration.
    UsageAnalysis analysis{grid, host, TestHost::one_thread()};
};

using Names = std::vector<std::string>;

}  // namespace

// One sort of a few rows: by which column, which way, and the rows after it.
struct SortCase {
    const char* what;
    std::vector<Row> rows;
    int column;
    bool ascending;
    std::vector<Row> sorted;
};
void PrintTo(const SortCase& c, std::ostream* os) { *os << c.what; }

class ResultSortOrder : public ResultSort, public testing::WithParamInterface<SortCase> {};

TEST_P(ResultSortOrder, PutsTheRowsInOrderWhole) {
    const SortCase& c = GetParam();
    fill(c.rows);
    // The last argument asks for comparison by number. It is set for the size and files columns
    // and not for names, which compare as text.
    Sort_Grid_Column(analysis, c.column, c.ascending, c.column != 0);
    EXPECT_EQ(data(), c.sorted);
}

const std::vector<Row> kNames = {
    {"zeta", "", ""}, {"caf\xc3\xa9", "", ""}, {" <..Parent..>", "", ""}, {"Alpha", "", ""}, {"9lives", "", ""}};
// The two rows of 5 KB differ in name, so an exchange of equal keys would show in either
// direction.
const std::vector<Row> kEqualSizes = {{"first", "5 KB", "1"}, {"big", "9 KB", "1"}, {"second", "5 KB", "1"}};

// As texts, 12000 KB would come before 900 KB. In the case beyond thirty-two bits, 6442450944 is
// 2^32 + 2147483648, so a key cut to 32 bits would tie huge with mid and leave huge in front. An
// empty cell has to rank below 0, not equal to it: pending starts second, and a tie would keep it
// there.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResultSortOrder,
    testing::Values(SortCase{"sizes compare as numbers, not texts",
                             {{"a", "900 KB", "1"}, {"b", "12000 KB", "1"}, {"c", "85 KB", "1"}},
                             1,
                             true,
                             {{"c", "85 KB", "1"}, {"a", "900 KB", "1"}, {"b", "12000 KB", "1"}}},
                    SortCase{"equal keys keep their order ascending",
                             kEqualSizes,
                             1,
                             true,
                             {{"first", "5 KB", "1"}, {"second", "5 KB", "1"}, {"big", "9 KB", "1"}}},
                    SortCase{"equal keys keep their order descending",
                             kEqualSizes,
                             1,
                             false,
                             {{"big", "9 KB", "1"}, {"first", "5 KB", "1"}, {"second", "5 KB", "1"}}},
                    // Unsigned bytes and no case folding: ' ' < '9' < 'A' < 'c' < 'z'.
                    SortCase{"names compare as unsigned bytes ascending",
                             kNames,
                             0,
                             true,
                             {{" <..Parent..>", "", ""},
                              {"9lives", "", ""},
                              {"Alpha", "", ""},
                              {"caf\xc3\xa9", "", ""},
                              {"zeta", "", ""}}},
                    SortCase{"names compare as unsigned bytes descending",
                             kNames,
                             0,
                             false,
                             {{"zeta", "", ""},
                              {"caf\xc3\xa9", "", ""},
                              {"Alpha", "", ""},
                              {"9lives", "", ""},
                              {" <..Parent..>", "", ""}}},
                    SortCase{"sizes beyond thirty-two bits still order",
                             {{"huge", "6442450944 KB", "1"}, {"small", "1 KB", "1"}, {"mid", "2147483648 KB", "1"}},
                             1,
                             true,
                             {{"small", "1 KB", "1"}, {"mid", "2147483648 KB", "1"}, {"huge", "6442450944 KB", "1"}}},
                    SortCase{"empty cells come before numbers ascending",
                             {{"counted", "0 KB", "0"}, {"pending", "", ""}},
                             1,
                             true,
                             {{"pending", "", ""}, {"counted", "0 KB", "0"}}}),
    NameByWhat());

// The report's -h shows bytes: sorted by size, rows of the same KB go by
// their bytes; a size cell written without facts counts at its KB's worth.
TEST_F(ResultSort, ExactSizesOrderRowsOfOneKbByTheirBytes) {
    fill({{"four", "", ""}, {"none", "", ""}, {"kb", "", ""}, {"most", "", ""}, {"typed", "1 KB", ""}});
    const std::int64_t bytes[] = {4, 0, 2048, 241};
    // Gives the first four rows facts: 4, 0 and 241 bytes all show as 0 KB, and 2048 bytes as 2
    // KB. The row typed keeps only its text of 1 KB, which counts as 1024 bytes.
    for (int i = 0; i < 4; ++i) write_row(grid, kFirstDataRow + i, counted_row(RowKind::Subdirectory, 1, bytes[i]));
    host.choice = SortChoice{false, true, false, false};
    Sort_Current_Choice(analysis);
    EXPECT_EQ(column(0), (Names{"kb", "typed", "four", "none", "most"})) << "by KB, the equal ones as found";
    host.choice.exact_size = true;
    Sort_Current_Choice(analysis);
    // The bytes in descending order are 2048, 1024, 241, 4 and 0. Only the three rows of 0 KB
    // change places against the sort before.
    EXPECT_EQ(column(0), (Names{"kb", "typed", "most", "four", "none"}));
    host.choice.ascending = true;
    Sort_Current_Choice(analysis);
    EXPECT_EQ(column(0), (Names{"none", "four", "most", "typed", "kb"}));
}

// A row's facts move with its cells, the first problem's place included,
// which few rows have and is kept apart from the rest.
TEST_F(ResultSort, EachRowKeepsItsOwnFirstProblem) {
    fill({{"c", "", ""}, {"a", "", ""}, {"d", "", ""}, {"b", "", ""}});
    for (int r = kFirstDataRow; r < grid.RowCount(); ++r) {
        RowInfo info = counted_row(RowKind::Subdirectory, 1, 1024 * r);
        // Row d gets no problem, so the test also catches a path that stays behind at a place or
        // passes to a row that had none.
        if (grid.Cell(0, r) != "d") info.set_problems({1, "/v/" + grid.Cell(0, r) + "/x", EACCES});
        write_row(grid, r, info);
    }
    // The second sort starts from the result of the first and reverses it, so all four rows move
    // again.
    for (const bool ascending : {true, false}) {
        host.choice = SortChoice{true, false, false, ascending};
        Sort_Current_Choice(analysis);
        for (int r = kFirstDataRow; r < grid.RowCount(); ++r) {
            const std::string name = grid.Cell(0, r);
            const RowInfo copy = grid.info(r);
            EXPECT_EQ(copy.first_problem_path(), name == "d" ? "" : "/v/" + name + "/x") << name;
            EXPECT_EQ(copy.problem_count(), name == "d" ? 0 : 1) << name;
        }
    }
}

TEST_F(ResultSort, FixedRowsNeverMove) {
    fill({{"b", "1 KB", "1"}, {"a", "2 KB", "2"}});
    Sort_Grid_Column(analysis, 0, true, false);
    EXPECT_EQ(grid.Cell(0, 0), "Sub-Dir");
    EXPECT_EQ(grid.Cell(0, kTotalsRow), "Total of all Dirs");
    EXPECT_EQ(grid.Cell(1, kTotalsRow), "??");
}

TEST_F(ResultSort, NothingChangesWhileTheStopFlagIsSet) {
    fill({{"b", "1 KB", "1"}, {"a", "2 KB", "2"}});
    host.stop = true;
    Sort_Grid_Column(analysis, 0, true, false);
    EXPECT_EQ(column(0), (Names{"b", "a"}));
}

TEST_F(ResultSort, CurrentChoiceTakesTheFirstCheckedKeyAndNothingWhenNone) {
    fill({{"b", "1 KB", "9"}, {"a", "2 KB", "1"}, {"c", "3 KB", "5"}});
    // With no key checked the order stays as filled, even though ascending is set.
    host.choice = SortChoice{false, false, false, true};
    Sort_Current_Choice(analysis);
    EXPECT_EQ(column(0), (Names{"b", "a", "c"}));
    host.choice = SortChoice{false, false, true, false};  // neither order: descending
    Sort_Current_Choice(analysis);
    EXPECT_EQ(column(0), (Names{"b", "c", "a"}));
    // Name and size are both checked here. By size the order would be b, a, c, so a, b, c shows
    // that the name wins.
    host.choice = SortChoice{true, true, false, true};
    Sort_Current_Choice(analysis);
    EXPECT_EQ(column(0), (Names{"a", "b", "c"}));
}

// The sort pumps at most once a pass, and on every long pass: rows already
// in order make each of a merge sort's ceil(log2 n) passes compare n/2 pairs.
TEST_F(ResultSort, PumpsAtMostOnceAPassAndOnEveryLongPass) {
    auto sort_in_order = [&](int n) {
        std::vector<Row> rows;
        for (int i = 0; i < n; ++i) rows.push_back({"r", std::to_string(i) + " KB", "1"});
        fill(rows);
        // Filling is done by now, so the count returned belongs to the sort alone.
        host.pumps = 0;
        Sort_Grid_Column(analysis, 1, true, true);
        return host.pumps;
    };
    auto passes = [](int n) {
        int p = 0;
        // The width of the sorted runs doubles each time until one run covers all rows: 100 rows
        // take 7 passes, 3000 take 12 and 16384 take 14.
        for (int width = 1; width < n; width *= 2) ++p;
        return p;
    };
    // 8192 comparisons a pass is long by any measure.
    EXPECT_EQ(sort_in_order(16384), passes(16384));
    for (const int n : {100, 1024, 3000}) EXPECT_LE(sort_in_order(n), passes(n)) << n << " rows";
}

// The order the rows had under the exchange sort this one replaced: passes of
// neighbour exchanges that shrink to the last exchange; equal keys never move.
// Each row's key is read once, as the old sort read it at every comparison.
std::vector<Row> exchange_sorted(std::vector<Row> rows, int key, bool ascending) {
    std::vector<std::size_t> order(rows.size());
    std::vector<std::int64_t> numbers(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        order[i] = i;
        if (key != 0) numbers[i] = Digits_Only_Value(rows[i][key]);
    }
    // Strict comparisons in both directions: equal keys are never out of order, so they are never
    // exchanged and the result is stable.
    auto out_of_order = [&](std::size_t a, std::size_t b) {
        if (key == 0) {
            const int c = rows[a][0].compare(rows[b][0]);
            return ascending ? c > 0 : c < 0;
        }
        return ascending ? numbers[a] > numbers[b] : numbers[a] < numbers[b];
    };
    // For no rows this wraps round to the largest value, but the loop's test for empty rows keeps
    // it from being used.
    std::size_t limit = rows.size() - 1;
    for (bool exchanged = true; exchanged && !rows.empty();) {
        exchanged = false;
        std::size_t last = limit;
        for (std::size_t j = 0; j < limit; ++j)
            if (out_of_order(order[j], order[j + 1])) {
                std::swap(order[j], order[j + 1]);
                exchanged = true;
                // Past the last exchange the rows are already in their final order, so the next
                // pass may stop there. For the keys 2 1 3 4 the first pass exchanges only the
                // first pair, last becomes 1, and the second pass compares just that pair, finds
                // nothing to do and ends the loop.
                last = j + 1;
            }
        limit = last;
    }
    std::vector<Row> sorted;
    sorted.reserve(rows.size());
    // Each index stands in order exactly once, so no row is moved from twice.
    for (std::size_t i : order) sorted.push_back(std::move(rows[i]));
    return sorted;
}

// What the rows carry besides their texts: nothing (rows written by hand),
// the facts a run gives them (which the sort may order by), or those facts
// with some number cells written again afterwards, which then order the row.
enum class Facts { TextsOnly, AsARunWritesThem, WithCellsWrittenLater };
void PrintTo(Facts f, std::ostream* os) {
    *os << (f == Facts::TextsOnly          ? "texts only"
            : f == Facts::AsARunWritesThem ? "as a run writes them"
                                           : "later cells");
}
class ResultSortOracle : public ResultSort, public testing::WithParamInterface<Facts> {};

TEST_P(ResultSortOracle, GivesTheExchangeSortsOrderOnRandomRowsWithManyEqualKeys) {
    const Facts facts = GetParam();
    // The fixed seed gives the same rows on every run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        const int n = 1 + static_cast<int>(random() % 400);
        const int spread = 1 + static_cast<int>(random() % 12);  // few distinct keys: many ties
        auto cell = [&](const char* unit) {
            const auto v = random() % (spread + 1);
            return v == 0 ? std::string() : std::to_string(v) + unit;  // empty cells too
        };
        std::vector<Row> rows;
        for (int i = 0; i < n; ++i) {
            std::string name = "n" + std::to_string(random() % spread);
            // The byte 0xe9 puts this name after the n names when bytes compare as unsigned; as
            // signed chars it would come before them.
            if (random() % 8 == 0) name = random() % 2 ? " <..Parent..>" : "\xe9t\xe9";
            rows.push_back({name, cell(" KB"), cell("")});
            if (facts != Facts::TextsOnly && random() % 16 == 0)
                rows.back() = {kAbortedText, kAbortedText, kAbortedText};
        }
        const int key = static_cast<int>(random() % 3);
        const bool ascending = random() % 2;
        fill(rows);
        // Every row's place in the input, carried by its RowInfo.
        for (int i = 0; i < n; ++i) {
            // The bytes field serves as a tag here, holding the row's input index, and is read
            // back after the sort to find where the row came from.
            RowInfo info{.bytes = i};
            const Row& row = rows[static_cast<std::size_t>(i)];
            if (facts != Facts::TextsOnly && row[0] == kAbortedText) {
                info.kind = RowKind::Aborted;
            } else if (facts != Facts::TextsOnly && !row[1].empty() && !row[2].empty()) {
                info.kind = row[0] == kParentRowName ? RowKind::Parent : RowKind::Subdirectory;
                info.kb = Digits_Only_Value(row[1]);
                info.files = Digits_Only_Value(row[2]);
            }
            grid.set_row_info(i + 2, info);
            if (facts == Facts::WithCellsWrittenLater && random() % 4 == 0) {
                const int col = 1 + static_cast<int>(random() % 2);
                // The new text goes into rows as well as the grid, so the model sorts the same
                // data. It is written after set_row_info because a later cell has to override the
                // number given in the facts.
                rows[static_cast<std::size_t>(i)][col] = cell(col == 1 ? " KB" : "");
                grid.SetCell(col, i + 2, rows[static_cast<std::size_t>(i)][col]);
            }
        }
        Sort_Grid_Column(analysis, key, ascending, key != 0);

        // The model works on a copy, so rows stays in input order and the tags can still be used
        // as indexes into it.
        const std::vector<Row> expected = exchange_sorted(rows, key, ascending);
        const std::vector<Row> sorted = data();
        ASSERT_EQ(sorted, expected) << "round " << round << ", key " << key << (ascending ? " up" : " down");
        for (int r = kFirstDataRow; r < grid.RowCount(); ++r) {
            const Row& row = rows[static_cast<std::size_t>(grid.info(r).bytes)];
            ASSERT_EQ(row, sorted[static_cast<std::size_t>(r - kFirstDataRow)])
                << "a row's info left it, round " << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ResultSortOracle,
                         testing::Values(Facts::TextsOnly, Facts::AsARunWritesThem, Facts::WithCellsWrittenLater));

// A large grid with many ties, names alike in their first eight bytes too:
// the one stable order, by name and by size, both ways.
TEST_F(ResultSort, ALargeGridSortsToTheOneStableOrder) {
    std::mt19937 random(11);
    // With at most 900 names and 50 sizes for 40003 rows, ties are certain in both columns. The
    // count is no power of two either, so a merge sort meets runs of unequal length.
    const int n = 40003;
    std::vector<Row> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back({"same-prefix-" + std::to_string(random() % 900), std::to_string(random() % 50) + " KB", "1"});
    for (const int key : {0, 1})
        for (const bool ascending : {true, false}) {
            fill(rows);
            for (int i = 0; i < n; ++i) grid.set_row_info(i + 2, RowInfo{.bytes = i});
            Sort_Grid_Column(analysis, key, ascending, key != 0);
            std::vector<int> order(static_cast<std::size_t>(n));
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                const Row& x = rows[static_cast<std::size_t>(a)];
                const Row& y = rows[static_cast<std::size_t>(b)];
                // Descending swaps the operands instead of negating the result; a negated
                // less-than would be true for equal keys and break the strict ordering
                // std::stable_sort needs.
                if (key == 0) return ascending ? x[0] < y[0] : y[0] < x[0];
                const std::int64_t u = Digits_Only_Value(x[1]), v = Digits_Only_Value(y[1]);
                return ascending ? u < v : v < u;
            });
            // Comparing tags and not texts catches two tied rows that changed places, which would
            // look alike in their cells.
            for (int k = 0; k < n; ++k)
                ASSERT_EQ(grid.info(k + 2).bytes, order[static_cast<std::size_t>(k)])
                    << "place " << k << ", key " << key << (ascending ? " up" : " down");
        }
}

TEST_F(ResultSort, AStopInThePumpLeavesTheRowsAsFarAsThePassesGot) {
    // Reversed, 1024 rows: the first pump comes after two passes, when every
    // run of four rows is in order and nothing else has moved.
    std::vector<Row> rows;
    for (int i = 1024; i > 0; --i) rows.push_back({"r" + std::to_string(i), std::to_string(i) + " KB", "1"});
    fill(rows);
    // The callback receives the number of the pump, counted from 1. The flag goes up in the first
    // one, and the count of 1 afterwards shows that the sort ended there.
    host.on_pump = [&](int n) {
        if (n == 1) host.stop = true;
    };
    Sort_Grid_Column(analysis, 1, true, true);
    EXPECT_EQ(host.pumps, 1);
    const std::vector<Row> after = data();
    for (std::size_t block = 0; block < rows.size(); block += 4) {
        // Each block of four came in descending order, so its sorted form is its reverse: r1024 to
        // r1021 becomes r1021 to r1024, still at the top of the grid.
        std::vector<Row> expected(rows.begin() + block, rows.begin() + block + 4);
        std::reverse(expected.begin(), expected.end());
        ASSERT_EQ(std::vector<Row>(after.begin() + block, after.begin() + block + 4), expected) << block;
    }
    Sort_Grid_Column(analysis, 0, false, false);
    EXPECT_EQ(data(), after) << "a sort after the stop changed rows";
}

TEST_F(ResultSort, ARowsNumbersChangedInsideThePumpAreReadAfresh) {
    // The pump may run other handlers that write cells; the sort must not
    // go on with keys it read before, nor with runs they put out of order.
    std::vector<Row> rows;
    for (int i = 3000; i > 0; --i) rows.push_back({"r" + std::to_string(i), std::to_string(i) + " KB", "1"});
    fill(rows);
    host.on_pump = [&](int n) {
        // 5000 is above every other size and 0, written later, is below them all, so each changed
        // row belongs at an end of the grid. Old keys or old runs would leave them in the wrong
        // place.
        if (n == 1) grid.SetCell(1, 2, "5000 KB");
        if (n == 3) grid.SetCell(1, 1500, "0 KB");
    };
    Sort_Grid_Column(analysis, 1, true, true);
    // Fewer than three pumps would mean that the second write never took place and the check below
    // proved less than it should.
    ASSERT_GE(host.pumps, 3);
    for (int r = kFirstDataRow; r + 1 < grid.RowCount(); ++r)
        ASSERT_LE(Digits_Only_Value(grid.Cell(1, r)), Digits_Only_Value(grid.Cell(1, r + 1))) << r;
}
