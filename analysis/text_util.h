// Small text helpers shared by the count and the sort.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace analysis
