// Code page 437, the character set of every text inside the program.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The Unicode code point of a code page 437 byte.
char32_t cp437_to_unicode(unsigned char byte);
// The code page 437 byte of a code point, or -1 when there is none.
int unicode_to_cp437(char32_t code_point);
// The code below 0x20, or 0x7F, that the PC's screen font draws as this
// character (0x01 is a smiling face, 0x14 "¶", 0x15 "§", 0x7F a house), or
// -1. On DOS such a code was typed as that character: "§" of a German
// keyboard is 0x15.
int control_code_drawn_as(char32_t code_point);

// Bytes below 0x80 only: the same text in code page 437, UTF-8 and every
// character set a locale may have.
bool is_ascii(std::string_view text);

std::string cp437_to_utf8(std::string_view cp437);
// Characters without a code page 437 form become '?' and clear *exact.
// With `drawn_controls` the characters of control_code_drawn_as stand for
// their codes: for a text of plain 8-bit codes, never a name.
std::string utf8_to_cp437(std::string_view utf8, bool* exact = nullptr, bool drawn_controls = false);

}  // namespace platform
