// Small text helpers shared by the count, the sort, the report and the window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace analysis {

// `text` with every occurrence of `find` removed or replaced, first to last,
// until none is left; an empty text or an empty `find` comes back unchanged.
std::string Replace_All_Text(std::string text, const std::string& find, const std::string& replacement);

// The digits of a text, in the order they stand, read as a decimal number
// (saturating at the 64-bit limit); -1 for a text without a digit.
std::int64_t Digits_Only_Value(const std::string& text);

// a + b for counts that never go negative: past the 64-bit limit it stays
// at the limit rather than wrap to a negative number.
inline std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? INT64_MAX : sum;
}

// "1234 KB" / "17": the cell texts of a row's numbers.
std::string kb_text(std::int64_t kb);
std::string count_text(std::int64_t count);

// How a size is spelled: as du -h writes it ("241", "1.0K", "24M") or in the
// window's words ("241 bytes", "1 byte", "1.0 KiB", "24 MiB").
enum class SizeUnits { Du, Words };

// A byte count in powers of 1024, rounded up as du rounds so that a size
// never shows smaller than it is, with one decimal below 10; under 1024, the
// bytes. A negative count reads as 0.
std::string size_text(std::int64_t bytes, SizeUnits units);

// Length of the valid UTF-8 sequence at s[i] (its value in `cp`), or 0 when
// the byte there does not start one: overlong forms, surrogates and values
// past U+10FFFF are not valid either.
std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t& cp);

// A name as it may be shown on one line of a terminal or pasted into one:
// each byte of a control character (C0, DEL, C1), of a bidirectional control,
// of the line and paragraph separators, or of what is not UTF-8 becomes
// \xNN, and a backslash \\ so that an escape is never ambiguous. Raw, those
// would break the line, run what follows it, or turn the line around on the
// screen so that a name shows as another.
std::string terminal_text(std::string_view bytes);

// The columns a terminal gives a text, as wcwidth counts them: 2 for an
// East Asian wide or fullwidth character, 0 for a combining mark or a format
// character, 1 for any other. What terminal_text escapes (a byte that starts
// no valid sequence, each byte of a control) takes 4 a byte, the width of
// its \xNN.
std::size_t display_width(std::string_view utf8);

}  // namespace analysis
