/*
 * Checks how the text of a profile value becomes an integer or a boolean, and how values are
 * written back as text. Tables of cases feed the parameterised suites: integers with the default
 * 20, the cut to 16 signed bits, and booleans under both defaults. The last suite joins the steps
 * a window position goes through: ProfileFile finds the key and trims the line,
 * read_profile_integer reads the text, and low_16_bits cuts the result down. The layers differ in
 * what they accept: " 0x40" is refused as bare text, yet reads as 64 once the file's trimming has
 * run.
 */
#include "settings/settings_values.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "platform/profile_file.h"
#include "tests/support/temp_tree.h"

using namespace settings;

using namespace std::string_literals;

namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

struct IntegerCase {
    std::string text;
    std::int32_t expected;  // with the default 20
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a case. PrintToString
// shows control bytes as escapes, so the case with a NUL stays readable.
void PrintTo(const IntegerCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.text) << " -> " << c.expected;
}

class ReadProfileIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

// The default 20 doubles as the mark of a refused text. A case whose text reads as 20 would pass
// whether it was read or refused, so the table must not hold one.
TEST_P(ReadProfileIntegerTest, ReadsTheTextOrGivesTheDefault) {
    EXPECT_EQ(read_profile_integer(GetParam().text, 20), GetParam().expected);
}

// Hex digits give a 32-bit pattern first and the sign is applied afterwards: "$FFFFFFFF" is -1, so
// "-$FFFFFFFF" is 1. Decimal does not wrap: "2147483648" gives the default, while "$80000000"
// gives the lowest value. Leading zeros do not count towards the width, and a sign may stand
// before "$" but not before "0x". The s suffix keeps the NUL in its case; without it the text
// would be a plain "4".
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadProfileIntegerTest,
    ::testing::Values(IntegerCase{"64", 64}, IntegerCase{"0x40", 64}, IntegerCase{"0X40", 64}, IntegerCase{"$40", 64},
                      IntegerCase{"$fF", 255}, IntegerCase{"0xaB", 171}, IntegerCase{"$000000000040", 64},
                      IntegerCase{"007", 7}, IntegerCase{"0", 0},
                      // blanks: only before the number, and "0x" only at the very start
                      IntegerCase{"   42", 42}, IntegerCase{"  $40", 64}, IntegerCase{" 0x40", 20},
                      IntegerCase{"42 ", 20}, IntegerCase{"\t42", 20},
                      // signs
                      IntegerCase{"+42", 42}, IntegerCase{"-42", -42}, IntegerCase{"  -7", -7},
                      IntegerCase{"-$10", -16}, IntegerCase{"+$10", 16}, IntegerCase{"-0x10", 20},
                      IntegerCase{"+-1", 20}, IntegerCase{"--1", 20}, IntegerCase{"- 1", 20}, IntegerCase{"$-1", 20},
                      // nothing to read, or something else
                      IntegerCase{"", 20}, IntegerCase{"   ", 20}, IntegerCase{"-", 20}, IntegerCase{"$", 20},
                      IntegerCase{"0x", 20}, IntegerCase{"abc", 20}, IntegerCase{"12abc", 20}, IntegerCase{"1e3", 20},
                      IntegerCase{"1.5", 20}, IntegerCase{"4\0"s, 20}, IntegerCase{"0x0x40", 20},
                      IntegerCase{"$4g", 20}, IntegerCase{"1\xff", 20},
                      // range: decimal 32-bit signed, hex 32 bits read as their signed value
                      IntegerCase{"2147483647", kMax}, IntegerCase{"2147483648", 20}, IntegerCase{"-2147483648", kMin},
                      IntegerCase{"-2147483649", 20}, IntegerCase{"99999999999999999999999", 20},
                      IntegerCase{"$7FFFFFFF", kMax}, IntegerCase{"$80000000", kMin}, IntegerCase{"$FFFFFFFF", -1},
                      IntegerCase{"0xffffffff", -1}, IntegerCase{"-$FFFFFFFF", 1}, IntegerCase{"$100000000", 20},
                      IntegerCase{"$FFFFFFFFFFFFFFFFFF", 20}));

TEST(ReadProfileIntegerTest, UsesTheDefaultItIsGiven) {
    EXPECT_EQ(read_profile_integer("abc", -5), -5);
    EXPECT_EQ(read_profile_integer("", kMin), kMin);
}

class Low16BitsTest : public ::testing::TestWithParam<std::pair<std::int32_t, std::int16_t>> {};

TEST_P(Low16BitsTest, KeepsTheLow16BitsAsASignedValue) { EXPECT_EQ(low_16_bits(GetParam().first), GetParam().second); }

// Bit 15 becomes the sign: 70000 - 65536 = 4464 has it clear, while 40000 has it set and gives
// 40000 - 65536 = -25536. kMin ends in sixteen zero bits and kMax in sixteen ones, hence 0 and -1.
INSTANTIATE_TEST_SUITE_P(Values, Low16BitsTest,
                         ::testing::Values(std::pair<std::int32_t, std::int16_t>{20, 20},
                                           std::pair{65536 + 100, std::int16_t{100}},
                                           std::pair{70000, std::int16_t{4464}}, std::pair{40000, std::int16_t{-25536}},
                                           std::pair{65535, std::int16_t{-1}}, std::pair{-1, std::int16_t{-1}},
                                           std::pair{-32768, std::int16_t{-32768}}, std::pair{kMin, std::int16_t{0}},
                                           std::pair{kMax, std::int16_t{-1}}));

struct BoolCase {
    std::string text;
    bool if_default_true;
    bool if_default_false;
};
void PrintTo(const BoolCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class ReadProfileBoolTest : public ::testing::TestWithParam<BoolCase> {};

// Reading the text under both defaults tells a real value from a refused one: if the two results
// differ, the default came through.
TEST_P(ReadProfileBoolTest, AnyIntegerButZeroIsTrue) {
    EXPECT_EQ(read_profile_bool(GetParam().text, true), GetParam().if_default_true);
    EXPECT_EQ(read_profile_bool(GetParam().text, false), GetParam().if_default_false);
}

// "0x10000" has sixteen zero low bits and must still be true, so the test for zero uses the full
// integer and not its 16-bit cut.
INSTANTIATE_TEST_SUITE_P(Texts, ReadProfileBoolTest,
                         ::testing::Values(BoolCase{"1", true, true}, BoolCase{"0", false, false},
                                           BoolCase{"2", true, true}, BoolCase{"-1", true, true},
                                           BoolCase{"$0", false, false}, BoolCase{"0x10000", true, true},
                                           BoolCase{"", true, false}, BoolCase{"yes", true, false},
                                           BoolCase{"true", true, false}, BoolCase{"false", true, false}));

TEST(ProfileValueTextTest, WritesDecimalAndOneOrZero) {
    EXPECT_EQ(profile_integer_text(593), "593");
    EXPECT_EQ(profile_integer_text(-4), "-4");
    // The lowest value has no positive counterpart in 32 bits, so text made by negating first
    // would go wrong here. The default 0 makes a failed read visible.
    EXPECT_EQ(read_profile_integer(profile_integer_text(kMin), 0), kMin);
    EXPECT_EQ(profile_bool_text(true), "1");
    EXPECT_EQ(profile_bool_text(false), "0");
}

// Through the file: the profile's trimming comes first, so blanks around a
// value, "0x" included, are no obstacle there.
struct FileCase {
    std::string line;
    std::int16_t top;  // window_top_posn as the window gets it, default 20
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.line) << " -> " << c.top; }

class WindowTopFromFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(WindowTopFromFileTest, ReadsTheWindowsTop) {
    TempTree tree;
    tree.write("larchfld.ini", "[]\r\n" + GetParam().line + "\r\n");
    const platform::ProfileFile file(tree.path("larchfld.ini"));
    EXPECT_EQ(low_16_bits(read_profile_integer(file.read_string("", "window_top_posn", ""), 20)), GetParam().top);
}

// 65636 is 65536 + 100, which leaves 100. $18000 is 98304, whose low half 0x8000 reads as -32768.
INSTANTIATE_TEST_SUITE_P(Lines, WindowTopFromFileTest,
                         ::testing::Values(FileCase{"window_top_posn=0x40", 64}, FileCase{"window_top_posn=$40", 64},
                                           FileCase{"WINDOW_TOP_POSN = 0x40 ", 64},
                                           FileCase{"window_top_posn=65636", 100},
                                           FileCase{"window_top_posn=$18000", -32768},
                                           FileCase{"window_top_posn=abc", 20}, FileCase{"window_top_posn=", 20},
                                           FileCase{"other=1", 20},
                                           FileCase{"window_top_posn=99999999999999999999", 20}));

}  // namespace
