#include "analysis/text_util.h"

#include <limits>

namespace analysis {

std::string Replace_All_Text(std::string text, const std::string& find, const std::string& replacement) {
    if (text.empty() || find.empty()) return text;
    // Searching on from the replacement keeps a replacement that contains
    // `find` from looping forever; with the empty replacement the program
    // uses, this is the same as searching again from the start, except that
    // a removal that joins two halves into a new match is caught as well.
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(find, replacement.empty() ? 0 : from);
        if (at == std::string::npos) return text;
        text.replace(at, find.size(), replacement);
        from = at + replacement.size();
    }
}

std::int64_t Digits_Only_Value(const std::string& text) {
    // Stage 1: the text's non-digit characters.
    std::string others = text;
    for (char d = '0'; d <= '9'; ++d) others = Replace_All_Text(std::move(others), std::string(1, d), "");
    // Stage 2: drop each of those from the text, leaving its digits in order.
    std::string digits = text;
    for (char c : others) digits = Replace_All_Text(std::move(digits), std::string(1, c), "");
    if (digits.empty()) return -1;

    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (char d : digits) {
        const int v = d - '0';
        if (value > (kMax - v) / 10) return kMax;
        value = value * 10 + v;
    }
    return value;
}

std::string kb_text(std::int64_t kb) { return std::to_string(kb) + " KB"; }
std::string count_text(std::int64_t count) { return std::to_string(count); }

}  // namespace analysis
