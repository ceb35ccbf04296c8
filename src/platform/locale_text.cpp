#include "platform/locale_text.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>
#include <utility>

#include "platform/charset.h"

namespace platform {
namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";  // U+FFFD

const char* codeset() { return nl_langinfo(CODESET); }

// One conversion's buffers: `in` is read from the front, `out` filled from
// the front with room for the longest result; done() gives what was made.
struct Conversion {
  explicit Conversion(std::string_view text)
      : in(const_cast<char*>(text.data())), in_left(text.size()), buffer(text.size() * 4 + 16, '\0'),
        out(buffer.data()), out_left(buffer.size()) {}
  std::string done() {
    buffer.resize(buffer.size() - out_left);
    return std::move(buffer);
  }
  char* in;
  std::size_t in_left;
  std::string buffer;
  char* out;
  std::size_t out_left;
};

// The locale a run's environment asks for, as setlocale finds it.
std::string_view requested_locale() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return "C";
}

// Whether a locale of that name reads as UTF-8 here whether or not it is
// installed: its character set is UTF-8, or plain ASCII (C, or a locale
// that cannot be loaded).
bool reads_as_utf8(std::string_view name) {
  if (name == "C" || name == "POSIX") return true;
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view charset = name.substr(dot + 1, name.find('@', dot) - dot - 1);
  // Spelled as the C library compares it: letters in lower case, digits, nothing else.
  std::string compared;
  for (char c : charset) {
    if (c >= 'A' && c <= 'Z') compared += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) compared += c;
  }
  return compared == "utf8";
}

}  // namespace

void take_locale() {
  // Only the character set is taken from the locale. One that reads as
  // UTF-8 anyway is not loaded: its files and conversion tables would stay
  // resident for the whole run, a tenth of the program's memory.
  if (!reads_as_utf8(requested_locale())) std::setlocale(LC_CTYPE, "");
}

bool locale_is_utf8() {
  const char* name = codeset();
  return std::strcmp(name, "UTF-8") == 0 || std::strcmp(name, "utf8") == 0 ||
         std::strcmp(name, "ANSI_X3.4-1968") == 0 || std::strcmp(name, "ASCII") == 0;
}

std::string from_locale_charset(std::string_view bytes, bool* complete) {
  if (complete) *complete = true;
  if (locale_is_utf8()) return std::string(bytes);
  // Opened once: the locale is set at start-up and stays.
  static iconv_t converter = iconv_open("UTF-8", codeset());
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(bytes);
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  Conversion c(bytes);
  while (c.in_left > 0) {
    if (iconv(converter, &c.in, &c.in_left, &c.out, &c.out_left) != static_cast<std::size_t>(-1)) break;
    if (errno == EINVAL) {  // the last character is not whole yet
      if (complete) *complete = false;
      break;
    }
    if (errno != EILSEQ || c.out_left < Replacement.size()) break;
    std::memcpy(c.out, Replacement.data(), Replacement.size());
    c.out += Replacement.size();
    c.out_left -= Replacement.size();
    ++c.in;
    --c.in_left;
  }
  return c.done();
}

namespace {

// The number of characters the locale reads in `bytes`; -1 when they are
// no whole characters.
int locale_characters(std::string_view bytes) {
  std::mbstate_t state{};
  int count = 0;
  while (!bytes.empty()) {
    std::size_t n = std::mbrtowc(nullptr, bytes.data(), bytes.size(), &state);
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) return -1;
    if (n == 0) n = 1;
    bytes.remove_prefix(n);
    ++count;
  }
  return count;
}

}  // namespace

std::string to_locale_charset(std::string_view utf8) {
  if (locale_is_utf8()) return std::string(utf8);
  static iconv_t converter = iconv_open((std::string(codeset()) + "//TRANSLIT").c_str(), "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(utf8);
  // Character by character: every character takes one column, also where
  // the locale lacks it. A transliteration into several characters (">="
  // for the greater-or-equal sign, "Pts" for the peseta sign) would move
  // the columns behind it in a listing or a log.
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out += utf8[i++];
      continue;
    }
    std::size_t length = 1;
    while (i + length < utf8.size() && (static_cast<unsigned char>(utf8[i + length]) & 0xC0) == 0x80) ++length;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    Conversion c(utf8.substr(i, length));
    bool converted = iconv(converter, &c.in, &c.in_left, &c.out, &c.out_left) != static_cast<std::size_t>(-1) &&
                     iconv(converter, nullptr, nullptr, &c.out, &c.out_left) != static_cast<std::size_t>(-1);
    std::string character = c.done();
    // A character the locale cannot show: a question mark in its place.
    out += converted && locale_characters(character) == 1 ? character : "?";
    i += length;
  }
  return out;
}

std::string locale_spelling(std::string_view utf8) {
  if (is_ascii(utf8) || locale_is_utf8()) return std::string();
  // Without transliteration: a name spelled only nearly is another name.
  static iconv_t converter = iconv_open(codeset(), "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::string();
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  Conversion c(utf8);
  if (iconv(converter, &c.in, &c.in_left, &c.out, &c.out_left) != 0 ||
      iconv(converter, nullptr, nullptr, &c.out, &c.out_left) != 0) {
    return std::string();  // a character it lacks, or one it only approximates
  }
  return c.done();
}

}  // namespace platform
