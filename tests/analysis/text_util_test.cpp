/*
 * Checks the text helpers that replace substrings, read numbers out of text, spell sizes and
 * measure terminal columns. Tables of cases feed parameterised tests, each comparing a helper's
 * result with the value written in its row. Sizes and widths are also held against an outside
 * judge, du run as a program and the C library's wcwidth, so those expectations do not rest on the
 * tables alone. The wcwidth test changes the process's locale while it runs and puts it back at
 * its end.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cwchar>
#include <string>

#include "analysis/text_util.h"
#include "tests/support/case_name.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

using namespace analysis;

struct ReplaceCase {
    std::string text, find, replacement, expected;
};
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of its
// type; without it a failing case is shown as raw bytes.
void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << '"' << c.text << "\" - \"" << c.find << '"'; }
class ReplaceAllText : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAllText, ReplacesEveryOccurrence) {
    const auto& c = GetParam();
    EXPECT_EQ(Replace_All_Text(c.text, c.find, c.replacement), c.expected);
}

// Two rules pull against each other here. Taking "*.*" out of "**.*.*" leaves "*.*", which must go
// as well, yet "X" replaced by "XX" must not be searched again, or "aXb" would grow without end
// instead of giving "aXXb".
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

// Both front ends' sizes: the report's as du -h writes them, the window's in words.
struct SizeCase {
    std::int64_t bytes;
    std::string du, words;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.bytes; }
class SizeText : public testing::TestWithParam<SizeCase> {};

TEST_P(SizeText, SpellsTheSizeInEitherUnits) {
    EXPECT_EQ(size_text(GetParam().bytes, SizeUnits::Du), GetParam().du);
    EXPECT_EQ(size_text(GetParam().bytes, SizeUnits::Words), GetParam().words);
}

// Sizes round up, never to nearest: 1025 bytes is just over 1.0K and reads 1.1K. One decimal is
// kept below 10 and none from there on, so 10239 (9.999K) becomes 10K and 10241 becomes 11K.
// Rounding can carry into the next unit: 1048575 would be 1024K and is written 1.0M. Negative
// counts read as zero.
INSTANTIATE_TEST_SUITE_P(Sizes, SizeText,
                         testing::Values(SizeCase{0, "0", "0 bytes"}, SizeCase{1, "1", "1 byte"},
                                         SizeCase{-5, "0", "0 bytes"}, SizeCase{1023, "1023", "1023 bytes"},
                                         SizeCase{1024, "1.0K", "1.0 KiB"}, SizeCase{1025, "1.1K", "1.1 KiB"},
                                         SizeCase{1536, "1.5K", "1.5 KiB"}, SizeCase{1537, "1.6K", "1.6 KiB"},
                                         SizeCase{10239, "10K", "10 KiB"}, SizeCase{10241, "11K", "11 KiB"},
                                         SizeCase{1048575, "1.0M", "1.0 MiB"}, SizeCase{1153434, "1.2M", "1.2 MiB"},
                                         SizeCase{11010048, "11M", "11 MiB"}, SizeCase{1073741824, "1.0G", "1.0 GiB"},
                                         SizeCase{5497558138880, "5.0T", "5.0 TiB"},
                                         SizeCase{INT64_MAX, "8.0E", "8.0 EiB"}));

// du itself is the judge: a sparse file of each size, counted by apparent size.
class SizeTextDu : public testing::TestWithParam<std::int64_t> {};

TEST_P(SizeTextDu, ReadsAsDuHWritesIt) {
    TempTree tree;
    tree.file("f", GetParam());
    // A sparse file takes up hardly any blocks, so without --apparent-size du would report its
    // disk use and not its length.
    const ProgramResult du = run_program({{"/usr/bin/du", "-h", "--apparent-size", tree.path("f")}});
    ASSERT_EQ(du.status, 0) << du.err;
    // du prints the size, a tab and the path; only the part before the tab is compared.
    const std::string expected = du.out.substr(0, du.out.find('\t'));
    EXPECT_EQ(size_text(GetParam(), SizeUnits::Du), expected);
    // The same number in words, the unit named by du's letter.
    std::string words = size_text(GetParam(), SizeUnits::Words);
    // Turns the wording back into du's form: "1.1 KiB" keeps "1.1" and the K, while "1023 bytes"
    // keeps the number alone, as du gives plain bytes no letter. It relies on a single space
    // between number and unit.
    const std::size_t space = words.find(' ');
    words = words.substr(0, space) + (words[space + 1] == 'b' ? "" : words.substr(space + 1, 1));
    EXPECT_EQ(words, expected);
}

// 1503238554 is the first whole byte count above 1.4 GiB, so it tests rounding up at a large size.
INSTANTIATE_TEST_SUITE_P(Sizes, SizeTextDu,
                         testing::Values(0, 1, 1023, 1024, 1025, 10239, 10240, 10241, 1048575, 1048576, 1503238554,
                                         107374182400LL, 1099511627776LL * 3 / 2));

// The columns a terminal gives a name, as wcwidth counts them; what
// terminal_text escapes is as wide as its escape.
struct WidthCase {
    std::string what, text;
    std::size_t width;
};
void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.what; }
class DisplayWidth : public testing::TestWithParam<WidthCase> {};

TEST_P(DisplayWidth, CountsColumnsNotCodePoints) {
    EXPECT_EQ(display_width(GetParam().text), GetParam().width);
    if (GetParam().text.find('\\') == std::string::npos) {
        EXPECT_EQ(display_width(terminal_text(GetParam().text)), GetParam().width) << "escaped";
    }
}

// An escaped byte takes four columns, so the two bytes of the C1 control make 8 and the three of
// the override 12. Some literals are split before "b" because a hex escape would otherwise take
// that letter as a further digit.
INSTANTIATE_TEST_SUITE_P(
    Texts, DisplayWidth,
    testing::Values(WidthCase{"empty", "", 0}, WidthCase{"ascii", "plain", 5}, WidthCase{"latin", "caf\xc3\xa9", 4},
                    WidthCase{"combining acute", "cafe\xcc\x81", 4},
                    WidthCase{"cjk", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 6},
                    WidthCase{"cjk extension b", "\xf0\xa0\x80\x80", 2},
                    WidthCase{"hangul syllable", "\xea\xb0\x80", 2},
                    WidthCase{"hangul jamo, leading and medial", "\xe1\x84\x80\xe1\x85\xa1", 2},
                    WidthCase{"fullwidth", "\xef\xbc\xa1", 2}, WidthCase{"halfwidth katakana", "\xef\xbd\xb1", 1},
                    WidthCase{"emoji", "\xf0\x9f\x98\x80", 2},
                    WidthCase{"zero width space",
                              "a\xe2\x80\x8b"
                              "b",
                              2},
                    WidthCase{"soft hyphen", "\xc2\xad", 1},
                    WidthCase{"control",
                              "a\x1b"
                              "b",
                              6},
                    WidthCase{"c1 control", "\xc2\x85", 8}, WidthCase{"invalid byte", "a\xff", 5},
                    WidthCase{"right-to-left override", "\xe2\x80\xae", 12}, WidthCase{"escaped", "a\\x1bb", 6}),
    NameByWhat());

// The C library's wcwidth is the judge for every printable code point (a
// control's and an escaped character's width is ours: that of the escape).
TEST(DisplayWidthOracle, AgreesWithTheCLibrarysWcwidth) {
    // The name is copied into a string because a later setlocale call may overwrite the storage
    // the returned pointer refers to.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    int differ = 0;
    for (char32_t cp = 0x20; cp < 0x40000; ++cp) {
        // Surrogates are not characters and have no valid UTF-8 form.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const int theirs = wcwidth(static_cast<wchar_t>(cp));
        std::string text;
        if (cp < 0x80) {
            text += static_cast<char>(cp);
        } else if (cp < 0x800) {
            // The shift binds tighter than the |, so U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the
            // bytes C3 A9.
            text += static_cast<char>(0xC0 | cp >> 6);
            text += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            text += static_cast<char>(0xE0 | cp >> 12);
            text += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | cp >> 18);
            text += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            text += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (cp & 0x3F));
        }
        const std::size_t ours = display_width(text);
        // Passes over what wcwidth calls unprintable and what display_width counts as an escape,
        // which is at least four columns wide.
        if (theirs < 0 || ours >= 4) continue;
        // The count goes up only on a mismatch, and just the first ten are spelled out; the check
        // after the loop gives the full number.
        if (static_cast<std::size_t>(theirs) != ours && ++differ <= 10)
            ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(cp) << ": wcwidth " << theirs << ", ours "
                          << ours;
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    EXPECT_EQ(differ, 0);
}
