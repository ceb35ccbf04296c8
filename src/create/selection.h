// File selection: a file specification becomes a directory and an 8.3
// pattern, and the directory is walked (with -r, the tree below it too).
//
// A specification is split into
//
//   walk_path       the directory to search, absolute, ending with "\"
//   search_pattern  12 characters: name part, "." in position 9, extension;
//                   "?" matches anything, blanks stand for missing characters
//   match_all       the file specification named a directory: every file counts
//
// The walk hands every selected file to the step the caller gives (the
// creation driver compresses it there) and stops when that step says so or
// when the user has asked to abort.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace create {

constexpr std::size_t PatternLength = 12;
constexpr std::size_t NamePartLength = 8;
constexpr std::size_t ExtensionLength = 3;

// Attribute masks of the directory search: with -r directories are listed
// too; volume labels never.
constexpr uint8_t MaskFiles = 0x27;
constexpr uint8_t MaskFilesAndDirectories = 0x37;

extern std::string walk_path;
extern std::string search_pattern;
extern bool match_all;
// Files the pattern selected since it was last set to 0, the archive's own
// files (which are left out) included.
extern std::size_t matched_count;

enum class SplitResult {
  Ok,
  // More than eight characters before the "." or more than three after it.
  NameTooLong,
  // The directory's absolute path would pass 128 characters.
  PathTooLong,
  // A name without wildcards that no host entry has, and too long for an
  // 8.3 name, so that it cannot select anything.
  NotFound,
};

// Splits the file specification held in walk_path, as typed. Its directories,
// and its last component when it has no wildcards, are looked up by the
// spelling typed (a Linux name finds its entry, which then stands under its
// 8.3 name); a pattern with "?" or "*" matches 8.3 names. Leaves walk_path,
// search_pattern and match_all set when the result is Ok; may leave the
// failure code of the attribute query in last_error (a plain name that does
// not exist is then taken as a pattern and finds nothing). Otherwise
// walk_path holds the file specification made absolute, for the message, and
// last_error is 0.
SplitResult split_spec();

// Whether an entry name is selected by search_pattern. Compared position by
// position, the name's "." jumping to the pattern's "."; pattern positions
// behind the name's end are not examined, so README is selected by
// ????????.TXT and READ by the pattern of README.TXT.
bool pattern_matches(std::string_view name);

// Called for every selected file, which lies in walk_path; returns false to
// stop the whole walk.
using FileStep = bool (*)(const platform::DirectoryEntry& entry);

// Whether a path names the archive being written or one of the numbered
// volume files this run has written.
bool is_own_archive_file(std::string_view path);

// Walks walk_path (recursively with options.recursive) and calls `step` for
// every selected file. Returns false when the walk was stopped (by the step
// or an abort), true otherwise. last_error then holds the code of the
// walked directory's last search step: 18 after a complete walk, another
// code when its first search failed. walk_path is the same on return.
bool walk_directory(FileStep step);

// "Verzeichnis " and walk_path on a new line. The walk writes it again
// before a file whose directory is not the one last shown.
void write_directory_heading();

// Puts walk_path, search_pattern and match_all back to their start values.
void reset_selection();

}  // namespace create
