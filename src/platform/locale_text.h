// Text in the locale's character set: parameters and keys coming in, the
// console's output and echoed keys going out.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Takes the character set of the locale the environment names (LC_ALL,
// LC_CTYPE, LANG), at start-up.
void take_locale();

// True when the locale's character set is UTF-8 or plain ASCII, which the
// program reads as UTF-8 directly.
bool locale_is_utf8();

// Bytes in the locale's character set as UTF-8. A byte the character set
// does not know becomes U+FFFD. *complete turns false when the bytes end in
// the middle of a character.
std::string from_locale_charset(std::string_view bytes, bool* complete = nullptr);

// UTF-8 text in the locale's character set; a character the locale cannot
// show becomes a question mark.
std::string to_locale_charset(std::string_view utf8);

// UTF-8 text spelled in the locale's character set when that is another one
// (Latin-1) and spells every character of it; empty otherwise, and for text
// that is the same in both.
std::string locale_spelling(std::string_view utf8);

}  // namespace platform
