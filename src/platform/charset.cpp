#include "platform/charset.h"

#include <array>

namespace platform {
namespace {

// Code points of the bytes 0x80 to 0xFF. Below 0x80 a byte is its own code
// point: the program's control characters (bell, line end) must stay
// controls on the host.
constexpr std::array<char16_t, 128> UpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// What the screen font draws for the codes 0x00 to 0x1F (0x00 is blank).
constexpr std::array<char16_t, 32> LowerControls = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char16_t DrawnDelete = 0x2302;

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

bool is_ascii(std::string_view text) {
  unsigned char any = 0;
  for (unsigned char c : text) any |= c;
  return any < 0x80;
}

char32_t cp437_to_unicode(unsigned char byte) {
  return byte < 0x80 ? byte : UpperHalf[byte - 0x80];
}

int unicode_to_cp437(char32_t code_point) {
  if (code_point < 0x80) return static_cast<int>(code_point);
  for (std::size_t i = 0; i < UpperHalf.size(); ++i) {
    if (UpperHalf[i] == code_point) return static_cast<int>(0x80 + i);
  }
  switch (code_point) {  // look-alikes that the code page shares
    case 0x03B2: return 0xE1;  // Greek beta, drawn like sharp s
    case 0x03BC: return 0xE6;  // Greek mu
    default: return -1;
  }
}

int control_code_drawn_as(char32_t code_point) {
  if (code_point == 0) return -1;
  if (code_point == DrawnDelete) return 0x7F;
  for (std::size_t i = 1; i < LowerControls.size(); ++i) {
    if (LowerControls[i] == code_point) return static_cast<int>(i);
  }
  return -1;
}

std::string cp437_to_utf8(std::string_view cp437) {
  // Names and console lines are mostly plain ASCII, the same in both.
  if (is_ascii(cp437)) return std::string(cp437);
  std::string out;
  out.reserve(cp437.size());
  for (unsigned char c : cp437) append_utf8(out, cp437_to_unicode(c));
  return out;
}

std::string utf8_to_cp437(std::string_view utf8, bool* exact, bool drawn_controls) {
  if (is_ascii(utf8)) {
    if (exact) *exact = true;
    return std::string(utf8);
  }
  std::string out;
  bool all_exact = true;
  std::size_t i = 0;
  while (i < utf8.size()) {
    unsigned char lead = static_cast<unsigned char>(utf8[i]);
    char32_t cp = 0;
    std::size_t extra = 0;
    if (lead < 0x80) {
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      cp = lead & 0x1F, extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      cp = lead & 0x0F, extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      cp = lead & 0x07, extra = 3;
    } else {
      cp = 0xFFFD;  // a stray continuation or an invalid byte
    }
    std::size_t taken = 1;
    for (std::size_t k = 0; k < extra; ++k) {
      if (i + taken >= utf8.size() || (static_cast<unsigned char>(utf8[i + taken]) & 0xC0) != 0x80) {
        cp = 0xFFFD;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + taken]) & 0x3F);
      ++taken;
    }
    // A form longer than needed (0xC0 0xAF for "/") is no UTF-8: read as
    // the character it spells, a name's bytes would be another name.
    constexpr char32_t Least[] = {0, 0x80, 0x800, 0x10000};
    if (cp < Least[extra]) cp = 0xFFFD;
    i += taken;
    int byte = unicode_to_cp437(cp);
    if (byte < 0 && drawn_controls) byte = control_code_drawn_as(cp);
    if (byte < 0) {
      all_exact = false;
      byte = '?';
    }
    out += static_cast<char>(byte);
  }
  if (exact) *exact = all_exact;
  return out;
}

}  // namespace platform
