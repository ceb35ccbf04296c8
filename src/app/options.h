// The run's settings and names, filled from the command line and read by
// every part of the program.
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine.h"

namespace app {

constexpr std::size_t ParameterCapacity = 128;
constexpr std::size_t PathCapacity = 128;
constexpr std::size_t SpecListCapacity = 120;
constexpr std::size_t ErrorTextCapacity = 45;
constexpr std::size_t PasswordCapacity = 15;

// The password as the archive stores it: character k (from 1) raised by
// k + 2, right-aligned in 15 bytes, the last character in bytes[14].
struct Password {
  uint8_t length = 0;
  uint8_t bytes[PasswordCapacity] = {};
  // The `length` encoded bytes, in the order of the characters.
  const uint8_t* begin() const { return bytes + (PasswordCapacity - length); }
};

struct RunOptions {
  engine::DictSize dict_size = 4096;
  Password password;
  // Specifications in command-line order, each one length byte and its
  // characters, at most SpecListCapacity bytes in all.
  std::string spec_list;
  int8_t spec_count = -1;    // -1 until the archive name has been taken
  std::string error_text;    // the error reporter's message slot
  std::string target_path;   // -e target, empty without one
  // The archive as the command line names it: absolute, upper case, with
  // extension. Its volumes are opened under names made from it.
  std::string archive_path;
  // The archive name as typed (with extension): the host spelling of the
  // archive and of its volumes.
  std::string archive_spelling;
  bool recursive = false;
  bool reading_mode = false;
  bool list_only = false;   // -i
  bool test_only = false;   // -t: every stream decoded, nothing written
  bool rescue = false;      // -w: what a damaged or incomplete archive still holds
  bool abort_requested = false;
  bool store_directories = false;  // -v; a read archive's flags say it for themselves
  // Something the user asked for was passed over (exit status 1).
  bool passed_over = false;
  // What the run would leave behind unfinished were it to end now (volumes
  // without a catalog): see note_left_unfinished.
  std::string left_unfinished;
};

extern RunOptions options;

// Puts every run-wide setting back to its start value (tests).
void reset_options();

// Stores text into a slot of the given capacity, keeping its first characters.
void store_text(std::string& slot, std::string_view text, std::size_t capacity);

}  // namespace app
