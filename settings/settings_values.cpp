/*
 * Converts settings between text and values; text that is malformed or out of range gives the
 * caller's default. Booleans go through the integer reader.
 */
#include "settings/settings_values.h"

namespace settings {

std::int32_t read_profile_integer(std::string_view text, std::int32_t default_value) {
    // Only at the very start: " 0x10" and "-0x10" are not hexadecimal.
    std::string spelled(text);
    // "$" is the hex mark read below, so "$10" and "-$10" are hex too (16 and -16), and a bare
    // "0x" gives the default.
    if (spelled.size() >= 2 && spelled[0] == '0' && (spelled[1] == 'x' || spelled[1] == 'X'))
        spelled.replace(0, 2, "$");

    std::string_view s = spelled;
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    const bool hex = !s.empty() && s.front() == '$';
    if (hex) s.remove_prefix(1);
    if (s.empty()) return default_value;

    const std::uint64_t limit = hex ? 0xFFFFFFFFu : (negative ? 2147483648u : 2147483647u);
    std::uint64_t value = 0;
    for (const char c : s) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return default_value;
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        // Tested after each digit, so the 64-bit value cannot overflow however long the text is.
        if (value > limit) return default_value;
    }
    // Two's complement in 32 bits: hex reads as its bit pattern, then the sign.
    std::uint32_t bits = static_cast<std::uint32_t>(value);
    // "0xFFFFFFFF" reads as -1, and "-2147483648" fits because its limit is one higher.
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
}

// Keeps the bit pattern, not the value: 40000 becomes -25536.
std::int16_t low_16_bits(std::int32_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu));
}

// Any nonzero number is true; "yes" gives the default.
bool read_profile_bool(std::string_view text, bool default_value) {
    return read_profile_integer(text, default_value ? 1 : 0) != 0;
}

std::string profile_integer_text(std::int32_t value) { return std::to_string(value); }

std::string profile_bool_text(bool value) { return value ? "1" : "0"; }

}  // namespace settings
