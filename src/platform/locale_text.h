// Text that comes in from the host in the locale's character set:
// parameters and keys. (What goes out is converted by the console.)
#pragma once

#include <string>
#include <string_view>

namespace platform {

// True when the locale's character set is UTF-8 or plain ASCII, which the
// program reads as UTF-8 directly.
bool locale_is_utf8();

// Bytes in the locale's character set as UTF-8. A byte the character set
// does not know becomes U+FFFD. *complete turns false when the bytes end in
// the middle of a character.
std::string from_locale_charset(std::string_view bytes, bool* complete = nullptr);

}  // namespace platform
