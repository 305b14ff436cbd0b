#include <gtest/gtest.h>

#include "analysis/text_util.h"

using namespace analysis;

struct ReplaceCase {
    std::string text, find, replacement, expected;
};
void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << '"' << c.text << "\" - \"" << c.find << '"'; }
class ReplaceAllText : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAllText, ReplacesEveryOccurrence) {
    const auto& c = GetParam();
    EXPECT_EQ(Replace_All_Text(c.text, c.find, c.replacement), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceAllText,
                         testing::Values(ReplaceCase{"/data/*.*", "*.*", "", "/data/"},
                                         ReplaceCase{"a*.*b*.*c", "*.*", "", "abc"}, ReplaceCase{"", "x", "", ""},
                                         ReplaceCase{"abc", "", "", "abc"},
                                         // A removal that joins two halves into a new match removes that too.
                                         ReplaceCase{"**.*.*", "*.*", "", ""}, ReplaceCase{"aXb", "X", "XX", "aXXb"}));

struct DigitsCase {
    std::string text;
    std::int64_t expected;
};
void PrintTo(const DigitsCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
class DigitsOnlyValue : public testing::TestWithParam<DigitsCase> {};

TEST_P(DigitsOnlyValue, ReadsTheDigitsInTheirOrder) {
    EXPECT_EQ(Digits_Only_Value(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DigitsOnlyValue,
                         testing::Values(DigitsCase{"1234 KB", 1234}, DigitsCase{"17", 17}, DigitsCase{"0 KB", 0},
                                         DigitsCase{"a1b2c3", 123}, DigitsCase{"5242880 KB", 5242880},
                                         DigitsCase{"8796093022208 KB",
                                                    8796093022208},  // 8 PiB: past every 32-bit range
                                         DigitsCase{"99999999999999999999999", INT64_MAX}, DigitsCase{"", -1},
                                         DigitsCase{"*** Aborted !!", -1}, DigitsCase{"??", -1}));
