#include "platform/dos_names.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "platform/charset.h"

namespace platform {

namespace {

constexpr std::size_t BaseLength = 8;
constexpr std::size_t ExtensionLength = 3;
constexpr std::size_t AliasBaseLength = 6;
// The largest number that still leaves one character of the base.
constexpr unsigned MaxAliasNumber = 999999;

// What a DOS name may hold: no controls, no a to z, none of the characters
// with a meaning of their own in names and paths.
constexpr std::array<bool, 256> NameCharacters = [] {
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x100; ++c) table[static_cast<std::size_t>(c)] = c != 0x7F && !(c >= 'a' && c <= 'z');
  for (char c : std::string_view(" \"*+,./:;<=>?[\\]|")) table[static_cast<unsigned char>(c)] = false;
  return table;
}();

bool is_name_character(unsigned char c) { return NameCharacters[c]; }

bool is_valid_part(std::string_view part, std::size_t limit) {
  if (part.empty() || part.size() > limit) return false;
  return std::all_of(part.begin(), part.end(),
                     [](char c) { return is_name_character(static_cast<unsigned char>(c)); });
}

// DOS opens these as devices whatever the extension: a file by such a name
// could not be extracted there.
bool is_device_name(std::string_view base) {
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3",
                                  "CLOCK$"}) {
    if (base == device) return true;
  }
  return false;
}

}  // namespace

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper_ascii(c);
  return out;
}

bool is_valid_short_name(std::string_view name) {
  std::size_t dot = name.find('.');
  if (is_device_name(name.substr(0, dot))) return false;
  if (dot == std::string_view::npos) return is_valid_part(name, BaseLength);
  return is_valid_part(name.substr(0, dot), BaseLength) &&
         is_valid_part(name.substr(dot + 1), ExtensionLength);
}

std::string exact_short_name(std::string_view host_name) {
  bool exact = false;
  std::string name = upper_ascii(utf8_to_cp437(host_name, &exact));
  return exact && is_valid_short_name(name) ? name : std::string();
}

// The base and extension an alias is built from: blanks and leading dots
// dropped, the extension after the last dot, the other dots dropped, and
// anything DOS cannot hold (also what code page 437 cannot, which the
// conversion left as "?") turned into "_".
AliasStem alias_stem(std::string_view host_name) {
  std::string text = upper_ascii(utf8_to_cp437(host_name));
  std::string packed;
  for (char c : text) {
    if (c != ' ') packed += c;
  }
  std::size_t first = packed.find_first_not_of('.');
  packed.erase(0, first == std::string::npos ? packed.size() : first);

  AliasStem parts;
  std::size_t dot = packed.rfind('.');
  std::string base = dot == std::string::npos ? packed : packed.substr(0, dot);
  std::string extension = dot == std::string::npos ? std::string() : packed.substr(dot + 1);
  auto clean = [](char c) { return is_name_character(static_cast<unsigned char>(c)) ? c : '_'; };
  for (char c : base) {
    if (c != '.') parts.base += clean(c);
  }
  for (char c : extension) {
    if (parts.extension.size() < ExtensionLength) parts.extension += clean(c);
  }
  if (parts.base.empty()) parts.base = "_";
  return parts;
}

std::string AliasStem::key() const { return base.substr(0, AliasBaseLength) + "." + extension; }

std::string alias_name(const AliasStem& stem, unsigned number) {
  std::string suffix = "~" + std::to_string(number);
  std::string name = stem.base.substr(0, BaseLength - suffix.size()) + suffix;
  if (!stem.extension.empty()) name += "." + stem.extension;
  return name;
}

void assign_dos_names(std::vector<NamedEntry>& entries) {
  std::sort(entries.begin(), entries.end(),
            [](const NamedEntry& a, const NamedEntry& b) { return a.host_name < b.host_name; });
  std::unordered_set<std::string> taken;
  taken.reserve(entries.size() * 2);
  // Per alias stem, the next number worth trying: numbers only grow, so a
  // directory of many similar long names is named in linear time.
  std::unordered_map<std::string, unsigned> next_number;

  for (bool presented : {true, false}) {
    for (NamedEntry& entry : entries) {
      if (entry.presented != presented) continue;
      std::string name = exact_short_name(entry.host_name);
      if (!name.empty() && taken.insert(name).second) entry.dos_name = std::move(name);
    }
    for (NamedEntry& entry : entries) {
      if (entry.presented != presented || !entry.dos_name.empty()) continue;
      AliasStem stem = alias_stem(entry.host_name);
      unsigned& number = next_number.try_emplace(stem.key(), 1).first->second;
      for (; number <= MaxAliasNumber; ++number) {
        std::string name = alias_name(stem, number);
        if (taken.insert(name).second) {
          entry.dos_name = std::move(name);
          ++number;
          break;
        }
      }
    }
  }
}

ShortPattern parse_short_pattern(std::string_view pattern) {
  ShortPattern slot;
  slot.fill(' ');
  std::size_t i = 0;
  // Fills [position, end) of the slot from the pattern up to the next dot.
  auto fill_part = [&](std::size_t position, std::size_t end) {
    for (; i < pattern.size() && pattern[i] != '.'; ++i) {
      if (pattern[i] == '*') {
        while (position < end) slot[position++] = '?';
      } else if (position < end) {
        slot[position++] = pattern[i];
      }
    }
  };
  fill_part(0, BaseLength);
  if (i < pattern.size()) {
    ++i;  // the dot
    fill_part(BaseLength, BaseLength + ExtensionLength);
  }
  return slot;
}

bool short_pattern_matches(const ShortPattern& pattern, std::string_view name) {
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.size() > BaseLength || extension.size() > ExtensionLength) return false;
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    char c = ' ';
    if (k < BaseLength) {
      if (k < base.size()) c = base[k];
    } else if (k - BaseLength < extension.size()) {
      c = extension[k - BaseLength];
    }
    if (pattern[k] != '?' && pattern[k] != c) return false;
  }
  return true;
}

uint32_t pack_dos_time(std::time_t time) {
  std::tm local{};
  if (!localtime_r(&time, &local)) return 0;
  int year = local.tm_year + 1900;
  if (year < 1980) return (1u << 5 | 1u) << 16;  // 1 January 1980, midnight
  if (year > 2107) {
    year = 2107;
    local = std::tm{};
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 58;
  }
  uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  int seconds = std::min(local.tm_sec, 59);
  uint32_t clock = static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | seconds / 2);
  return date << 16 | clock;
}

}  // namespace platform
