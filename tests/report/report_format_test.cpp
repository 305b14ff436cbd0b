#include <sstream>

#include <gtest/gtest.h>

#include "report_format.h"
#include "report_options.h"

struct TextCase {
    std::string raw, terminal, csv, json;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.terminal; }
class ReportText : public testing::TestWithParam<TextCase> {};

TEST_P(ReportText, EscapesForEachOutput) {
    EXPECT_EQ(Terminal_Text(GetParam().raw), GetParam().terminal);
    EXPECT_EQ(Csv_Field(GetParam().raw), GetParam().csv);
    EXPECT_EQ(Json_String(GetParam().raw), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(Names, ReportText, testing::Values(
    TextCase{"plain", "plain", "plain", "\"plain\""},
    TextCase{" <..Parent..>", " <..Parent..>", " <..Parent..>", "\" <..Parent..>\""},
    TextCase{"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
    TextCase{"caf\xe9", "caf\\xe9", "caf\xe9", "\"caf\\udce9\""},
    TextCase{"a,b", "a,b", "\"a,b\"", "\"a,b\""},
    TextCase{"say \"hi\"", "say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \\\"hi\\\"\""},
    TextCase{"two\nlines\r", "two\\x0alines\\x0d", "\"two\nlines\r\"", "\"two\\nlines\\r\""},
    TextCase{"back\\slash", "back\\\\slash", "back\\slash", "\"back\\\\slash\""},
    TextCase{"esc\x1b[31m", "esc\\x1b[31m", "esc\x1b[31m", "\"esc\\u001b[31m\""},
    TextCase{"\xed\xa0\x80", "\\xed\\xa0\\x80", "\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""}));  // a surrogate is not UTF-8

namespace {
ResultGrid sample_grid(bool aborted) {
    ResultGrid g;
    const std::vector<std::array<std::string, 3>> rows = {
        {"Sub-Dir", "Space Used (KB)", "Num of Files"},
        {"Total of all Dirs", "12 KB", "7"},
        {" <..Parent..>", "2 KB", "1"},
        {"a,b", "10 KB", "6"}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) g.SetCell(c, r, rows[r][c]);
    int n = 4;
    if (aborted)
        for (; n < 6; ++n)
            for (int c = 0; c < 3; ++c) g.SetCell(c, n, "*** Aborted !!");
    g.SetRowCount(n);
    return g;
}

std::string report(ReportFormat f, bool aborted) {
    std::ostringstream out;
    Write_Report(out, f, sample_grid(aborted), "/r/", aborted);
    return out.str();
}
}  // namespace

TEST(ReportOutput, CsvHoldsTheGridsTextsExactly) {
    EXPECT_EQ(report(ReportFormat::Csv, false),
              "Sub-Dir,Space Used (KB),Num of Files\n"
              "Total of all Dirs,12 KB,7\n"
              " <..Parent..>,2 KB,1\n"
              "\"a,b\",10 KB,6\n");
}

TEST(ReportOutput, JsonLeavesTheAbortedRowsToTheFlag) {
    EXPECT_EQ(report(ReportFormat::Json, true),
              "{\"root\": \"/r/\", \"aborted\": true, \"total\": {\"kb\": 12, \"files\": 7}, \"rows\": ["
              "{\"name\": \" <..Parent..>\", \"kb\": 2, \"files\": 1}, "
              "{\"name\": \"a,b\", \"kb\": 10, \"files\": 6}]}\n");
}

TEST(ReportOutput, TableAlignsItsColumns) {
    EXPECT_EQ(report(ReportFormat::Table, true),
              "Sub-Dir            Space Used (KB)    Num of Files\n"
              "Total of all Dirs            12 KB               7\n"
              " <..Parent..>                 2 KB               1\n"
              "a,b                          10 KB               6\n"
              "*** Aborted !!      *** Aborted !!  *** Aborted !!\n"
              "*** Aborted !!      *** Aborted !!  *** Aborted !!\n");
}

struct OptionsCase {
    std::vector<std::string> args;
    ReportOptions::Action action;
    int key;  // 0 name, 1 size, 2 files
    bool ascending;
    ReportFormat format;
};
void PrintTo(const OptionsCase& c, std::ostream* os) {
    for (const auto& a : c.args) *os << a << ' ';
}
class ReportOptionsParse : public testing::TestWithParam<OptionsCase> {};

TEST_P(ReportOptionsParse, ReadsTheCommandLine) {
    const auto& c = GetParam();
    const ReportOptions o = Parse_Report_Options(c.args);
    ASSERT_EQ(o.action, c.action) << o.error;
    if (c.action != ReportOptions::Action::Run) return;
    EXPECT_EQ(o.by_name, c.key == 0);
    EXPECT_EQ(o.by_size, c.key == 1);
    EXPECT_EQ(o.by_files, c.key == 2);
    EXPECT_EQ(o.ascending, c.ascending);
    EXPECT_EQ(o.format, c.format);
}

using A = ReportOptions::Action;
INSTANTIATE_TEST_SUITE_P(Args, ReportOptionsParse, testing::Values(
    OptionsCase{{"/usr"}, A::Run, 0, true, ReportFormat::Table},
    OptionsCase{{"--sort", "size", "--descending", "--format", "json", "d"}, A::Run, 1, false, ReportFormat::Json},
    OptionsCase{{"--sort=files", "--format=csv", "d"}, A::Run, 2, true, ReportFormat::Csv},
    OptionsCase{{"--", "--odd-name"}, A::Run, 0, true, ReportFormat::Table},
    OptionsCase{{"--help", "--bogus"}, A::Help, 0, true, ReportFormat::Table},
    OptionsCase{{"--version"}, A::Version, 0, true, ReportFormat::Table},
    OptionsCase{{}, A::UsageError, 0, true, ReportFormat::Table},
    OptionsCase{{"a", "b"}, A::UsageError, 0, true, ReportFormat::Table},
    OptionsCase{{"--sort", "age", "d"}, A::UsageError, 0, true, ReportFormat::Table},
    OptionsCase{{"--format"}, A::UsageError, 0, true, ReportFormat::Table},
    OptionsCase{{"--frobnicate", "d"}, A::UsageError, 0, true, ReportFormat::Table}));

TEST(ReportRoot, IsAbsoluteNormalisedAndEndsInASlash) {
    EXPECT_EQ(Report_Root("sub", "/home/u"), "/home/u/sub/");
    EXPECT_EQ(Report_Root(".", "/home/u"), "/home/u/");
    EXPECT_EQ(Report_Root("/usr//share/./", "/x"), "/usr/share/");
    EXPECT_EQ(Report_Root("/", "/x"), "/");
}
