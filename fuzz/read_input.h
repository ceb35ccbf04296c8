// The layout of an input of the reading fuzz target, shared with the
// program that makes its seeds.
//
//   byte    action (see Action); unknown actions are passed over
//   byte    volume count - 1 (bits 0-1); bit 2: a password is given
//   byte    key count (low 4 bits), then that many key bytes
//   byte    password length (low 4 bits), then its characters (with bit 2)
//   word    length of each volume but the last, then those bytes
//   rest    the last volume
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// What the run is asked to do. New reading jobs get the next free number,
// so that the inputs of the corpus keep their meaning.
enum Action : uint8_t {
  List = 0,                // -i
  Extract = 1,             // -e: into the stored directories below C:\WORK
  ExtractIntoTarget = 2,   // -eOUT: everything into C:\WORK\OUT
  Test = 3,                // -t: every stream decoded, nothing written
  Rescue = 4,              // -w: into C:\WORK (with the catalog, or numbered)
  RescueIntoTarget = 5,    // -w -eOUT: everything into C:\WORK\OUT
  ActionCount = 6,
};

struct ReadCase {
  uint8_t action = List;
  std::string keys;
  bool has_password = false;
  std::string password;
  std::vector<std::string> volumes;  // at least one, at most four
};

inline std::string encode(const ReadCase& c) {
  std::string out;
  out += static_cast<char>(c.action);
  out += static_cast<char>((c.volumes.size() - 1) | (c.has_password ? 4 : 0));
  out += static_cast<char>(c.keys.size());
  out += c.keys;
  if (c.has_password) {
    out += static_cast<char>(c.password.size());
    out += c.password;
  }
  for (std::size_t i = 0; i + 1 < c.volumes.size(); ++i) {
    out += static_cast<char>(c.volumes[i].size() & 0xFF);
    out += static_cast<char>(c.volumes[i].size() >> 8);
    out += c.volumes[i];
  }
  return out + c.volumes.back();
}

}  // namespace fuzz
