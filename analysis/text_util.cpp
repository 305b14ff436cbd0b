#include "analysis/text_util.h"

#include <cstdio>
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

std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t len;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else return 0;
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

namespace {

// Unicode's Bidi_Control set (the Arabic letter mark, the implicit marks, the
// embeddings and overrides, the isolates) and the line and paragraph
// separators, which terminals and editors may take as line breaks.
bool is_layout_control(char32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || cp == 0x2028 || cp == 0x2029 ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

bool is_control(char32_t cp) { return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0); }

}  // namespace

std::string terminal_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const std::size_t len = utf8_sequence(bytes, i, cp);
        if (len == 0 || is_control(cp) || is_layout_control(cp)) {
            // Every byte of the character, or the one byte that starts no valid sequence.
            const std::size_t n = len == 0 ? 1 : len;
            for (std::size_t k = 0; k < n; ++k) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(bytes[i + k]));
                out += hex;
            }
            i += n;
        } else if (cp == '\\') {
            out += "\\\\";
            ++i;
        } else {
            out.append(bytes, i, len);
            i += len;
        }
    }
    return out;
}

}  // namespace analysis
