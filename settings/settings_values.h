// How the settings file spells its values: integers, the window's 16-bit
// position and size, and booleans. Texts need no encoding: they are written
// as they are and read whole (they hold paths, and a cut path names another
// directory).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace settings {

// The integer a profile value gives, or `default_value` when it gives none.
// A text that begins with "0x" or "0X" has those two characters read as "$".
// Then: spaces, an optional "+" or "-", and either decimal digits or "$" and
// hexadecimal digits, nothing else. Decimal must fit 32 bits signed; hex may
// use all 32 bits and is read as their signed value ("$FFFFFFFF" is -1), the
// sign applying after that ("-$10" is -16). A missing key reads as "" here.
std::int32_t read_profile_integer(std::string_view text, std::int32_t default_value);

// Window positions and sizes are 16-bit signed: the low 16 bits of the value.
std::int16_t low_16_bits(std::int32_t value);

// Any integer other than 0 is true; a text that is no integer gives the default.
bool read_profile_bool(std::string_view text, bool default_value);

std::string profile_integer_text(std::int32_t value);  // decimal, "-" when negative
std::string profile_bool_text(bool value);             // "1" or "0"

}  // namespace settings
