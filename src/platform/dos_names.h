// 8.3 names: how host names are presented, how aliases are formed, and how
// a search pattern compares with a name. Pure functions, no host access.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// a to z become A to Z; every other byte stays (code page 437 letters too,
// as the path rule does it).
std::string upper_ascii(std::string_view text);
char upper_ascii(char c);

// A name DOS could hold as it stands: 1 to 8 characters, optionally "." and
// 1 to 3 more, none of them a control character, a blank, a second "." or
// one of " * + , / : ; < = > ? [ \ ] |, and no device name (CON, NUL.TXT).
// Lower case letters are not valid (the caller upper-cases first).
bool is_valid_short_name(std::string_view cp437);

// One host entry of a directory, to be named.
struct NamedEntry {
  std::string host_name;  // UTF-8, as the host has it
  bool presented = true;  // shown by a directory search
  std::string dos_name;   // filled by assign_dos_names; empty if none is left
};

// Sorts the entries by host name and gives every one a distinct 8.3 name.
// Presented entries are named first, so entries that a search never shows
// cannot shift the names of those it does. Within each group, in host-name
// order: a host name that is a valid 8.3 name once upper-cased keeps that
// form unless an earlier one took it; every other entry gets an alias,
// base cut to six characters, "~" and the lowest free number, extension
// cut to three (LONGFI~1.TXT).
void assign_dos_names(std::vector<NamedEntry>& entries);

// The 8.3 name a host name is as it stands (upper-cased), or empty when it
// needs an alias.
std::string exact_short_name(std::string_view host_name);

// What the aliases of a host name are made of: the stem (base cut to six
// characters, the extension) and the whole base, which numbers of two and
// more digits cut further.
struct AliasStem {
  std::string base;
  std::string extension;
  std::string key() const;  // equal for every host name whose aliases are the same
};
AliasStem alias_stem(std::string_view host_name);
// The alias with this number (1 to 999999): LONGFI~1.TXT.
std::string alias_name(const AliasStem& stem, unsigned number);

// A search pattern in the 11-character form of a directory slot: name part
// and extension filled with blanks, "*" turned into "?" up to the end of
// its part.
using ShortPattern = std::array<char, 11>;
ShortPattern parse_short_pattern(std::string_view pattern);
// Position by position; "?" matches any character, also a filler blank.
bool short_pattern_matches(const ShortPattern& pattern, std::string_view name);

// Packed DOS date (high word) and time (low word) of a host time stamp in
// local time; times outside 1980 to 2107 are held at the nearest end.
uint32_t pack_dos_time(std::time_t time);

}  // namespace platform
