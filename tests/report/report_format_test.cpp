/*
 * Checks both ends of the report: the options read from a command line, and the text written for a
 * grid of results as a table, csv or json. The output tests build a ResultGrid by hand, pass it
 * with a ReportView to write_report and look at the string that comes out. Rows and row count go
 * in first and the totals after them, since sum_of_rows works from what the grid already holds.
 * Cell texts and row facts are kept apart, and several tests rest on that: a row can show 10 KB
 * and still have no byte sum.
 */
#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "analysis/text_util.h"
#include "analysis/usage_run.h"
#include "report/report_format.h"
#include "report/report_options.h"

using namespace analysis;
using namespace report;

// One name as raw bytes, then as each output must show it. The terminal form writes what it can't
// show as \xNN and doubles a backslash, so that a real backslash is not taken for an escape. The
// csv form keeps the bytes and at most adds quotes. The json form has its quotes included.
struct TextCase {
    std::string raw, terminal, csv, json;
};
// GoogleTest finds PrintTo by the type's namespace and uses it to describe a failing case. The
// terminal form is printed as it can't upset the screen the failure is read on.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.terminal; }
class ReportText : public testing::TestWithParam<TextCase> {};

TEST_P(ReportText, EscapesForEachOutput) {
    EXPECT_EQ(terminal_text(GetParam().raw), GetParam().terminal);
    EXPECT_EQ(csv_field(GetParam().raw), GetParam().csv);
    EXPECT_EQ(json_string(GetParam().raw), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ReportText,
    testing::Values(TextCase{"plain", "plain", "plain", "\"plain\""},
                    TextCase{" <..Parent..>", " <..Parent..>", " <..Parent..>", "\" <..Parent..>\""},
                    TextCase{"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
                    TextCase{"caf\xe9", "caf\\xe9", "caf\xe9", "\"caf\\udce9\""},
                    TextCase{"a,b", "a,b", "\"a,b\"", "\"a,b\""},
                    TextCase{"say \"hi\"", "say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \\\"hi\\\"\""},
                    TextCase{"two\nlines\r", "two\\x0alines\\x0d", "\"two\nlines\r\"", "\"two\\nlines\\r\""},
                    TextCase{"back\\slash", "back\\\\slash", "back\\slash", "\"back\\\\slash\""},
                    TextCase{"esc\x1b[31m", "esc\\x1b[31m", "esc\x1b[31m", "\"esc\\u001b[31m\""},
                    TextCase{"\xed\xa0\x80", "\\xed\\xa0\\x80", "\xed\xa0\x80",
                             "\"\\udced\\udca0\\udc80\""},  // a surrogate is not UTF-8
                    // Bidirectional overrides and isolates would turn the shown name around.
                    TextCase{"txt.\xe2\x80\xae"
                             "exe",
                             "txt.\\xe2\\x80\\xaeexe",
                             "txt.\xe2\x80\xae"
                             "exe",
                             "\"txt.\xe2\x80\xae"
                             "exe\""},
                    TextCase{"\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9", "\\xe2\\x80\\xaa\\xe2\\x81\\xa6\\xe2\\x81\\xa9",
                             "\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9", "\"\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9\""},
                    // The rest of Bidi_Control: the Arabic letter mark, the left-to-right and
                    // right-to-left marks.
                    TextCase{"a\xd8\x9c"
                             "b\xe2\x80\x8e"
                             "c\xe2\x80\x8f",
                             "a\\xd8\\x9cb\\xe2\\x80\\x8ec\\xe2\\x80\\x8f",
                             "a\xd8\x9c"
                             "b\xe2\x80\x8e"
                             "c\xe2\x80\x8f",
                             "\"a\xd8\x9c"
                             "b\xe2\x80\x8e"
                             "c\xe2\x80\x8f\""},
                    TextCase{"\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x81\xa7\xe2\x81\xa8",
                             "\\xe2\\x80\\xab\\xe2\\x80\\xac\\xe2\\x80\\xad\\xe2\\x81\\xa7\\xe2\\x81\\xa8",
                             "\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x81\xa7\xe2\x81\xa8",
                             "\"\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x81\xa7\xe2\x81\xa8\""},
                    // The line and paragraph separators break lines where they are shown.
                    TextCase{"one\xe2\x80\xa8two\xe2\x80\xa9", "one\\xe2\\x80\\xa8two\\xe2\\x80\\xa9",
                             "one\xe2\x80\xa8two\xe2\x80\xa9", "\"one\xe2\x80\xa8two\xe2\x80\xa9\""},
                    // Their neighbours are ordinary text: U+061B, U+200D, U+2030, U+2065 and U+206A.
                    TextCase{"\xd8\x9b\xe2\x80\x8d\xe2\x80\xb0\xe2\x81\xa5\xe2\x81\xaa",
                             "\xd8\x9b\xe2\x80\x8d\xe2\x80\xb0\xe2\x81\xa5\xe2\x81\xaa",
                             "\xd8\x9b\xe2\x80\x8d\xe2\x80\xb0\xe2\x81\xa5\xe2\x81\xaa",
                             "\"\xd8\x9b\xe2\x80\x8d\xe2\x80\xb0\xe2\x81\xa5\xe2\x81\xaa\""}));

namespace {
// Row 0 holds the titles, row 1 the totals and the rest the data. With aborted set, two more rows
// follow as rows 4 and 5, so the row count is 6 instead of 4.
ResultGrid sample_grid(bool aborted) {
    ResultGrid g;
    const std::vector<std::array<std::string, 3>> rows = {{"Sub-Dir", "Space Used (KB)", "Num of Files"},
                                                          {"Total of all Dirs", "12 KB", "7"},
                                                          {" <..Parent..>", "2 KB", "1"},
                                                          {"a,b", "10 KB", "6"}};
    // SetCell takes the column first and the row second, the other way round from rows[r][c].
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) g.SetCell(c, r, rows[r][c]);
    // The facts those texts show, the totals as a run writes them.
    g.set_row_info(2, counted_row(RowKind::Parent, 1, 2100));
    // 10300 bytes and the parent's 2100 make 12400, shown as 12 KB; 6 files and 1 make the 7. The
    // problems are set before the totals are summed, so that the totals carry the 2 as well.
    RowInfo a_b = counted_row(RowKind::Subdirectory, 6, 10300);
    a_b.set_problems({2, "", 0});
    g.set_row_info(3, a_b);
    int n = 4;
    if (aborted)
        for (; n < 6; ++n) {
            for (int c = 0; c < 3; ++c) g.SetCell(c, n, "*** Aborted !!");
            // The kind, not the text in the cells, is what marks the row as aborted; without it
            // the row would be one that merely has no facts.
            g.set_row_info(n, RowInfo{.kind = RowKind::Aborted});
        }
    g.SetRowCount(n);
    // This comes after the row count and the facts of the rows, which it adds up. It sets the
    // facts alone: the totals' texts stay those typed in above.
    g.set_row_info(kTotalsRow, sum_of_rows(g));
    return g;
}

// The flags are positional: human, sorted, mark. A test that wants the last must spell out the
// ones before it.
std::string written(ReportFormat f, bool aborted, bool human = false, bool sorted = true, bool mark = false) {
    std::ostringstream out;
    ReportView view;
    view.mark_problems = mark;
    view.format = f;
    view.aborted = aborted;
    view.human_readable = human;
    view.sorted = sorted;
    // The aborted flag goes to both the view and the grid, as a real run would have them agree;
    // the writer is told of it and doesn't have to find it from the rows.
    write_report(out, view, sample_grid(aborted), "/r/");
    return out.str();
}
}  // namespace

TEST(ReportOutput, CsvHoldsTheGridsTextsExactlyAndTheByteSums) {
    // The fourth column comes from the facts and not from the KB text: 12 KB would be 12288 bytes,
    // while the exact sum is 12400.
    EXPECT_EQ(written(ReportFormat::Csv, false),
              "Sub-Dir,Space Used (KB),Num of Files,bytes\n"
              "Total of all Dirs,12 KB,7,12400\n"
              " <..Parent..>,2 KB,1,2100\n"
              "\"a,b\",10 KB,6,10300\n");
    EXPECT_EQ(written(ReportFormat::Csv, false, true), written(ReportFormat::Csv, false)) << "-h is for the table";
}

TEST(ReportOutput, CsvLeavesTheBytesEmptyWhereThereIsNoExactSum) {
    // An aborted row still has four fields, the last one empty, so every line keeps the same
    // number of commas. The totals are the same as without the aborted rows, which add nothing to
    // the sum.
    EXPECT_EQ(written(ReportFormat::Csv, true),
              "Sub-Dir,Space Used (KB),Num of Files,bytes\n"
              "Total of all Dirs,12 KB,7,12400\n"
              " <..Parent..>,2 KB,1,2100\n"
              "\"a,b\",10 KB,6,10300\n"
              "*** Aborted !!,*** Aborted !!,*** Aborted !!,\n"
              "*** Aborted !!,*** Aborted !!,*** Aborted !!,\n");

    // A row without facts has no byte sum to give, nor have totals written
    // without one, nor totals not written yet.
    ResultGrid g = sample_grid(false);
    // The facts are wiped and the cells left alone, so the row still reads 10 KB and 6 files with
    // an empty field after them.
    g.set_row_info(3, RowInfo{});
    // Built from 12 KB and 7 files, with no byte sum given. Multiplying the 12 by 1024 would look
    // exact and be wrong, so the field must stay empty.
    g.set_row_info(kTotalsRow, totals_row(12, 7));
    std::ostringstream out;
    ReportView view;
    view.format = ReportFormat::Csv;
    write_report(out, view, g, "/r/");
    EXPECT_EQ(out.str(),
              "Sub-Dir,Space Used (KB),Num of Files,bytes\n"
              "Total of all Dirs,12 KB,7,\n"
              " <..Parent..>,2 KB,1,2100\n"
              "\"a,b\",10 KB,6,\n");
    write_row(g, kTotalsRow, totals_row(-1, 7));
    ASSERT_EQ(g.Cell(1, kTotalsRow), "??");
    // The stream is used a second time, and emptied so that the search sees the second report
    // alone.
    out.str("");
    write_report(out, view, g, "/r/");
    EXPECT_NE(out.str().find("Total of all Dirs,??,7,\n"), std::string::npos) << out.str();
}

TEST(ReportOutput, JsonLeavesTheAbortedRowsToTheFlag) {
    // The totals row goes into the "total" object and not into "rows". The flag "parent" is given
    // on the parent's row only, instead of as false on the others, and the name keeps its leading
    // space.
    EXPECT_EQ(written(ReportFormat::Json, true),
              "{\"root\": \"/r/\", \"aborted\": true, \"sorted\": true, "
              "\"total\": {\"kb\": 12, \"bytes\": 12400, \"files\": 7, \"problems\": 2}, \"rows\": ["
              "{\"name\": \" <..Parent..>\", \"kb\": 2, \"bytes\": 2100, \"files\": 1, \"problems\": 0, "
              "\"parent\": true}, "
              "{\"name\": \"a,b\", \"kb\": 10, \"bytes\": 10300, \"files\": 6, \"problems\": 2}]}\n");
}

// Only when asked: the table of today stays as it was. The totals carry
// every row's problems, and are marked with them.
TEST(ReportOutput, TableMarksARowWithProblemsWhenAsked) {
    // The mark counts toward the width of the name column: "Total of all Dirs (!)" is 21
    // characters, so the column grows from 17 to 21 and the numbers move right by 4 in every line,
    // marked or not.
    EXPECT_EQ(written(ReportFormat::Table, false, false, true, true),
              "Sub-Dir                Space Used (KB)  Num of Files\n"
              "Total of all Dirs (!)            12 KB             7\n"
              " <..Parent..>                     2 KB             1\n"
              "a,b (!)                          10 KB             6\n");
    EXPECT_EQ(written(ReportFormat::Csv, false, false, true, true), written(ReportFormat::Csv, false));
}

// A mount point's row counts nothing: json says why always, the table when
// marks are asked for; the csv keeps the grid's texts.
TEST(ReportOutput, AMountPointsRowSaysItIsAnotherFileSystem) {
    // Row 4 is the first one free below the sample's data. The sum is taken again after the row is
    // added, though zeros leave it at 12400 bytes and 7 files.
    ResultGrid g = sample_grid(false);
    g.SetCell(0, 4, "mnt");
    RowInfo mnt = counted_row(RowKind::Subdirectory, 0, 0);
    mnt.other_file_system = true;
    // The name was put in by hand; write_row fills the size and file cells, here 0 KB and 0, and
    // stores the facts with the flag, which therefore must be set before this call.
    write_row(g, 4, mnt);
    g.SetRowCount(5);
    g.set_row_info(kTotalsRow, sum_of_rows(g));
    auto report = [&](ReportFormat f, bool mark) {
        std::ostringstream out;
        ReportView view;
        view.format = f;
        view.mark_problems = mark;
        write_report(out, view, g, "/r/");
        return out.str();
    };
    const std::string json = report(ReportFormat::Json, false);
    // The closing brackets are part of the searched text, which ties the flag to the last row of
    // the report.
    EXPECT_NE(json.find("{\"name\": \"mnt\", \"kb\": 0, \"bytes\": 0, \"files\": 0, \"problems\": 0, "
                        "\"other_file_system\": true}]}"),
              std::string::npos)
        << json;
    EXPECT_EQ(json.find("other_file_system"), json.rfind("other_file_system")) << "that row alone";
    // The line break in front makes sure the name starts its line, and the two spaces behind it
    // that the note ends there.
    EXPECT_NE(report(ReportFormat::Table, true).find("\nmnt (other file system)  "), std::string::npos)
        << report(ReportFormat::Table, true);
    EXPECT_EQ(report(ReportFormat::Table, false).find("other"), std::string::npos) << "only when asked";
    EXPECT_NE(report(ReportFormat::Csv, true).find("\nmnt,0 KB,0,0\n"), std::string::npos);
}

TEST(ReportOutput, JsonTellsRowsLeftUnsorted) {
    // The arguments are aborted, not human-readable and not sorted.
    EXPECT_NE(written(ReportFormat::Json, true, false, false).find("\"aborted\": true, \"sorted\": false"),
              std::string::npos);
}

TEST(ReportOutput, TableAlignsItsColumns) {
    // A column is as wide as its widest text, titles included. "*** Aborted !!" has 14 characters,
    // so the last column grows from the 12 of its title to 14, while the other two keep the 17 of
    // "Total of all Dirs" and the 15 of "Space Used (KB)". Names are aligned left, numbers right.
    EXPECT_EQ(written(ReportFormat::Table, true),
              "Sub-Dir            Space Used (KB)    Num of Files\n"
              "Total of all Dirs            12 KB               7\n"
              " <..Parent..>                 2 KB               1\n"
              "a,b                          10 KB               6\n"
              "*** Aborted !!      *** Aborted !!  *** Aborted !!\n"
              "*** Aborted !!      *** Aborted !!  *** Aborted !!\n");
}

TEST(ReportOutput, HumanReadableTableShowsTheByteSums) {
    // Sizes are rounded up, with one decimal below ten: 12400 / 1024 is 12.1 and gives 13K, 10300
    // / 1024 is 10.06 and gives 11K, 2100 / 1024 is 2.05 and gives 2.1K. That is why 11K and 2.1K
    // stand under a total of 13K. The title loses its (KB), as the unit is now in each cell.
    EXPECT_EQ(written(ReportFormat::Table, false, true),
              "Sub-Dir            Space Used  Num of Files\n"
              "Total of all Dirs         13K             7\n"
              " <..Parent..>            2.1K             1\n"
              "a,b                       11K             6\n");
}

// The two ordinary rows get no facts, so their order can only be read from the cells.
TEST(ReportOrder, LooksAtTheAskedKeyAndOrderAndPassesOverAbortedRows) {
    ResultGrid g;
    const std::vector<std::array<std::string, 3>> rows = {{"b", "900 KB", "2"},
                                                          {"a", "12000 KB", "1"},
                                                          {"*** Aborted !!", "*** Aborted !!", "*** Aborted !!"}};
    // The offset of 2 leaves room for the titles and the totals, which take no part in the order.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) g.SetCell(c, r + 2, rows[r][c]);
    g.set_row_info(4, RowInfo{.kind = RowKind::Aborted});
    g.SetRowCount(5);
    // The fields are by name, by size, by files and ascending. The names run b, a: wrong when
    // ascending, right when descending.
    EXPECT_FALSE(rows_in_order(g, SortChoice{true, false, false, true}));
    EXPECT_TRUE(rows_in_order(g, SortChoice{true, false, false, false}));
    // Compared as text, "12000 KB" would come before "900 KB", so this holds only if the sizes are
    // compared as numbers.
    EXPECT_TRUE(rows_in_order(g, SortChoice{false, true, false, true}));  // 900 before 12000
    EXPECT_FALSE(rows_in_order(g, SortChoice{false, false, true, true}));
    EXPECT_TRUE(rows_in_order(g, SortChoice{false, false, false, true}));  // no key asked for
}

// With -h the table shows bytes, and the order it is checked against is theirs.
TEST(ReportOrder, WithExactSizesFollowsTheBytesWithinAKb) {
    ResultGrid g;
    // All four are below 1024 bytes and so show 0 KB, which leaves the bytes as the one thing that
    // can tell them apart. They start in descending order.
    const std::vector<std::pair<std::string, std::int64_t>> rows = {{"w", 241}, {"x", 5}, {"y", 4}, {"z", 0}};
    int r = kFirstDataRow;
    for (const auto& [name, bytes] : rows) {
        g.SetCell(0, r, name);
        write_row(g, r++, counted_row(RowKind::Subdirectory, 1, bytes));
    }
    g.SetRowCount(r);
    const SortChoice kb_descending{false, true, false, false};
    SortChoice bytes_descending = kb_descending;
    // The sole difference between the two choices, so that a different answer can come from
    // nothing else.
    bytes_descending.exact_size = true;
    EXPECT_TRUE(rows_in_order(g, kb_descending));
    EXPECT_TRUE(rows_in_order(g, bytes_descending));
    // The facts must move along with the texts, or the check by bytes would still see the old
    // order.
    g.swap_rows(kFirstDataRow, kFirstDataRow + 2);  // 4, 5, 241, 0
    // Rows with equal keys count as in order, whichever comes first.
    EXPECT_TRUE(rows_in_order(g, kb_descending)) << "all 0 KB";
    EXPECT_FALSE(rows_in_order(g, bytes_descending));
}

// A byte sum past what a number holds: the KB shown as the cells have them,
// the bytes nowhere given as if exact.
struct SaturatedCase {
    // Also the end of the test's name, so it may hold only letters, digits and underscores and
    // must differ from case to case.
    std::string what;
    ReportFormat format;
    bool human;
    std::string expected;
};
void PrintTo(const SaturatedCase& c, std::ostream* os) { *os << c.what; }
class ReportSaturated : public testing::TestWithParam<SaturatedCase> {};

TEST_P(ReportSaturated, SaysTheSumSaturated) {
    ResultGrid g;
    write_column_titles(g);
    g.SetCell(0, kFirstDataRow, " <..Parent..>");
    write_row(g, kFirstDataRow, counted_row(RowKind::Parent, 1, 2100));
    g.SetCell(0, kFirstDataRow + 1, "huge");
    // The last argument says that the sum hit the limit. The KB are still worked out from it:
    // 9223372036854775807 / 1024, rounded down, is 9007199254740991.
    write_row(g, kFirstDataRow + 1, counted_row(RowKind::Subdirectory, 5, INT64_MAX, true));
    g.SetRowCount(kFirstDataRow + 2);
    // Adding the parent's 2100 bytes to a sum already at the limit would overflow. The total stays
    // at the limit instead and is itself marked as saturated, so it shows the same KB as the huge
    // row; the files still add up, 1 + 5 = 6.
    write_row(g, kTotalsRow, sum_of_rows(g));
    ReportView view;
    view.format = GetParam().format;
    view.human_readable = GetParam().human;
    std::ostringstream out;
    write_report(out, view, g, "/r/");
    EXPECT_EQ(out.str(), GetParam().expected);
}

// Each format admits the missing sum in its own way: csv leaves the field empty, json gives null
// and adds "saturated", and the human-readable table shows 8.0E, the limit of 2^63 divided by
// 2^60. The parent's row keeps its exact 2100 throughout, since one saturated row must not spoil
// the others.
INSTANTIATE_TEST_SUITE_P(
    Formats, ReportSaturated,
    testing::Values(
        SaturatedCase{"table", ReportFormat::Table, false,
                      "Sub-Dir                Space Used (KB)  Num of Files\n"
                      "Total of all Dirs  9007199254740991 KB             6\n"
                      " <..Parent..>                     2 KB             1\n"
                      "huge               9007199254740991 KB             5\n"},
        SaturatedCase{"human_table", ReportFormat::Table, true,
                      "Sub-Dir            Space Used  Num of Files\n"
                      "Total of all Dirs        8.0E             6\n"
                      " <..Parent..>            2.1K             1\n"
                      "huge                     8.0E             5\n"},
        SaturatedCase{"csv", ReportFormat::Csv, false,
                      "Sub-Dir,Space Used (KB),Num of Files,bytes\n"
                      "Total of all Dirs,9007199254740991 KB,6,\n"
                      " <..Parent..>,2 KB,1,2100\n"
                      "huge,9007199254740991 KB,5,\n"},
        SaturatedCase{"json", ReportFormat::Json, false,
                      "{\"root\": \"/r/\", \"aborted\": false, \"sorted\": true, \"total\": {\"kb\": 9007199254740991, "
                      "\"bytes\": null, \"saturated\": true, \"files\": 6, \"problems\": 0}, \"rows\": ["
                      "{\"name\": \" <..Parent..>\", \"kb\": 2, \"bytes\": 2100, \"files\": 1, \"problems\": 0, "
                      "\"parent\": true}, "
                      "{\"name\": \"huge\", \"kb\": 9007199254740991, \"bytes\": null, \"saturated\": true, "
                      "\"files\": 5, \"problems\": 0}]}\n"}),
    [](const auto& info) { return info.param.what; });

// The table's columns line up on the screen, whatever the names: by the
// columns a terminal gives each character, not by its code points.
struct AlignCase {
    std::string what, name;
    // Counted after escaping: the tab in the control case is shown as the four characters \x09, so
    // its 18 characters take 21 columns.
    std::size_t name_width;  // on the screen, as shown
};
void PrintTo(const AlignCase& c, std::ostream* os) { *os << c.what; }
class ReportTableWidth : public testing::TestWithParam<AlignCase> {};

TEST_P(ReportTableWidth, LinesUpEveryRow) {
    ResultGrid g;
    write_column_titles(g);
    g.SetCell(0, kFirstDataRow, "plain");
    // The numbers are small on purpose: no size or file count is wider than its column's title, so
    // the titles alone set the widths of the last two columns.
    write_row(g, kFirstDataRow, counted_row(RowKind::Parent, 1, 2048));
    g.SetCell(0, kFirstDataRow + 1, GetParam().name);
    write_row(g, kFirstDataRow + 1, counted_row(RowKind::Subdirectory, 22, 20480));
    g.SetRowCount(kFirstDataRow + 2);
    write_row(g, kTotalsRow, sum_of_rows(g));
    std::ostringstream out;
    write_report(out, ReportView{}, g, "/r/");

    // Every line ends in a number right-aligned at the table's last column,
    // and the name column is as wide as its widest name.
    const std::size_t name_column = std::max<std::size_t>(GetParam().name_width, 17);  // "Total of all Dirs"
    std::istringstream lines(out.str());
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        // The 15 and 12 are the widths of "Space Used (KB)" and "Num of Files", the 2s the gaps
        // between columns. For a name of 25 columns each line must be 56 wide.
        EXPECT_EQ(display_width(line), name_column + 2 + 15 + 2 + 12) << line;
        // The table writes one line for each row of the grid, so the line's index is also the
        // row's.
        if (count == kFirstDataRow + 1) {
            const std::string shown = terminal_text(GetParam().name);
            // An ASSERT, because the substr below starts where the shown name ends and would throw
            // on a line shorter than that.
            ASSERT_EQ(line.rfind(shown, 0), 0u) << line;
            EXPECT_EQ(display_width(shown), GetParam().name_width);
            // Bytes and columns meet here: the start is the name's length in bytes, 36 for the
            // twelve wide characters, while the padding is counted in columns. Padding by bytes or
            // by code points would give a different number of spaces. The subtraction can't go
            // below zero, as name_column is at least name_width.
            EXPECT_EQ(line.substr(shown.size(), name_column - GetParam().name_width + 2),
                      std::string(name_column - GetParam().name_width + 2, ' '))
                << line;
        }
    }
    // Titles, totals and the two rows. It also fails an empty report, which would pass the loop
    // without a single check.
    EXPECT_EQ(count, 4u);
}

// Each name is wider than the 17 columns of "Total of all Dirs", so it is the tested name that
// sets the column. A combining accent takes no column: the two in the third case add four bytes
// and nothing to the width of 19. The byte \xe9 in the last one is shown as four characters.
INSTANTIATE_TEST_SUITE_P(
    Names, ReportTableWidth,
    testing::Values(AlignCase{"ascii", "a_rather_long_folder_name", 25},
                    // Twelve wide characters: 24 columns, 12 code points.
                    AlignCase{"cjk",
                              "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x95\xe3\x82\xa9"
                              "\xe3\x83\xab\xe3\x83\x80\xe5\x90\x8d\xe5\x89\x8d\xe4\xb8\x80\xe8\xa6\xa7",
                              24},
                    AlignCase{"combining", "re\xcc\x81sume\xcc\x81s_of_the_team", 19},
                    AlignCase{"control", "tab\there_and_there", 21},
                    AlignCase{"invalid_utf8", "caf\xe9_latin1_name_xx", 22}),
    [](const auto& info) { return info.param.what; });

// The defaults are what an empty command line gives, so a case lists its fields only up to the
// last one that differs from them.
struct OptionsCase {
    std::vector<std::string> args;
    ReportOptions::Action action = ReportOptions::Action::Run;
    int key = 0;  // 0 name, 1 size, 2 files
    bool ascending = true;
    ReportFormat format = ReportFormat::Table;
    std::string directory = ".";
    bool human = false, quiet = false, disk_usage = false, links_once = false;
    std::vector<std::string> exclude = {};
    // What the parser gives when --threads is absent; a 0 typed by the user is refused.
    int threads = 0;
};
void PrintTo(const OptionsCase& c, std::ostream* os) {
    for (const auto& a : c.args) *os << '\'' << a << "' ";
}
class ReportOptionsParse : public testing::TestWithParam<OptionsCase> {};

TEST_P(ReportOptionsParse, ReadsTheCommandLine) {
    const auto& c = GetParam();
    const ReportOptions o = parse_report_options(c.args);
    ASSERT_EQ(o.action, c.action) << o.error;
    // Only that there is a message is checked, so its wording can change freely.
    if (c.action == ReportOptions::Action::UsageError) {
        EXPECT_NE(o.error, "");
    }
    // For help, version and errors the other fields are not looked at, and a case need not fill
    // them in.
    if (c.action != ReportOptions::Action::Run) return;
    // The three together check that exactly one key is set, name being the default.
    EXPECT_EQ(o.by_name, c.key == 0);
    EXPECT_EQ(o.by_size, c.key == 1);
    EXPECT_EQ(o.by_files, c.key == 2);
    EXPECT_EQ(o.ascending, c.ascending);
    EXPECT_EQ(o.format, c.format);
    EXPECT_EQ(o.directory, c.directory);
    EXPECT_EQ(o.human_readable, c.human);
    EXPECT_EQ(o.quiet, c.quiet);
    EXPECT_EQ(o.count.disk_usage, c.disk_usage);
    EXPECT_EQ(o.count.hard_links_once, c.links_once);
    EXPECT_EQ(o.count.exclude, c.exclude);
    EXPECT_EQ(o.count.threads, c.threads);
}

using A = ReportOptions::Action;
using F = ReportFormat;
// Arguments are taken from left to right and the first to settle the matter wins: --help before
// --bogus gives help, the other way round an error. Of --disk-usage and --apparent-size the later
// one counts, while --exclude gathers its values in order, an empty one included. A long option
// may be cut short as long as one option fits: --desc does, --d fits two. After -- everything is
// an operand, even -x, but an empty directory name is refused there too.
INSTANTIATE_TEST_SUITE_P(
    Args, ReportOptionsParse,
    testing::Values(
        OptionsCase{{}}, OptionsCase{{"/usr"}, A::Run, 0, true, F::Table, "/usr"},
        OptionsCase{{"--sort", "size", "--descending", "--format", "json", "d"}, A::Run, 1, false, F::Json, "d"},
        OptionsCase{{"--sort=files", "--format=csv", "d"}, A::Run, 2, true, F::Csv, "d"},
        OptionsCase{{"d", "-r", "--sort", "size"}, A::Run, 1, false, F::Table, "d"},  // options after the operand
        OptionsCase{{"-x"}}, OptionsCase{{"--one-file-system", "d"}, A::Run, 0, true, F::Table, "d"},
        OptionsCase{{"-h"}, A::Run, 0, true, F::Table, ".", true},
        OptionsCase{{"--human-readable"}, A::Run, 0, true, F::Table, ".", true},
        OptionsCase{{"-q"}, A::Run, 0, true, F::Table, ".", false, true},
        OptionsCase{{"--quiet"}, A::Run, 0, true, F::Table, ".", false, true},
        OptionsCase{{"-xrhq"}, A::Run, 0, false, F::Table, ".", true, true},  // bundled
        OptionsCase{{"-qr", "-x", "-h", "d"}, A::Run, 0, false, F::Table, "d", true, true},
        OptionsCase{{"--disk-usage"}, A::Run, 0, true, F::Table, ".", false, false, true},
        OptionsCase{{"--disk-usage", "--apparent-size"}, A::Run, 0, true, F::Table, ".", false, false, false},
        OptionsCase{{"--apparent-size", "--disk-usage"}, A::Run, 0, true, F::Table, ".", false, false, true},
        OptionsCase{{"--hard-links-once"}, A::Run, 0, true, F::Table, ".", false, false, false, true},
        OptionsCase{{"--exclude", "*.o", "--exclude=.git", "--exclude", ""},
                    A::Run,
                    0,
                    true,
                    F::Table,
                    ".",
                    false,
                    false,
                    false,
                    false,
                    {"*.o", ".git", ""}},
        OptionsCase{{"--threads", "4"}, A::Run, 0, true, F::Table, ".", false, false, false, false, {}, 4},
        OptionsCase{{"--threads=1"}, A::Run, 0, true, F::Table, ".", false, false, false, false, {}, 1},
        OptionsCase{
            {"--desc", "--hard"}, A::Run, 0, false, F::Table, ".", false, false, false, true},  // unambiguous prefixes
        OptionsCase{{"--", "--odd-name"}, A::Run, 0, true, F::Table, "--odd-name"},
        OptionsCase{{"--", "-x"}, A::Run, 0, true, F::Table, "-x"}, OptionsCase{{"-"}, A::Run, 0, true, F::Table, "-"},
        OptionsCase{{"--help", "--bogus"}, A::Help}, OptionsCase{{"-x", "--help"}, A::Help},
        OptionsCase{{"--version"}, A::Version}, OptionsCase{{"a", "b"}, A::UsageError},
        OptionsCase{{""}, A::UsageError}, OptionsCase{{"--", ""}, A::UsageError},
        OptionsCase{{"--sort", "age", "d"}, A::UsageError}, OptionsCase{{"--sort"}, A::UsageError},
        OptionsCase{{"--format"}, A::UsageError}, OptionsCase{{"--format", "xml"}, A::UsageError},
        OptionsCase{{"--frobnicate", "d"}, A::UsageError},
        OptionsCase{{"--d"}, A::UsageError},  // --descending or --disk-usage
        OptionsCase{{"--quiet=yes"}, A::UsageError}, OptionsCase{{"-xz"}, A::UsageError},
        OptionsCase{{"--bogus", "--help"}, A::UsageError}, OptionsCase{{"--threads", "0"}, A::UsageError},
        OptionsCase{{"--threads", "-2"}, A::UsageError}, OptionsCase{{"--threads", "2x"}, A::UsageError},
        OptionsCase{{"--threads", ""}, A::UsageError},
        OptionsCase{{"--threads", "99999999999999999999"}, A::UsageError}));

// The first call reads -r and one directory before the second operand makes it fail. Neither may
// leak into the next call: a parser that kept its state would report descending order, or count d
// as one operand too many.
TEST(ReportOptionsParse, StartsAfreshEachTime) {
    EXPECT_EQ(parse_report_options({"-r", "a", "b"}).action, A::UsageError);
    const ReportOptions o = parse_report_options({"d"});
    EXPECT_EQ(o.action, A::Run);
    EXPECT_TRUE(o.ascending);
    EXPECT_EQ(o.directory, "d");
}
