// File selection: a file specification becomes a directory and an 8.3
// pattern, and the directory is walked (with -r, the tree below it too).
//
// A specification is split into a Selection (below). The walk hands every selected file to the step the caller gives (the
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

// What one file specification selects.
struct Selection {
  SplitResult result = SplitResult::Ok;
  // Ok: the directory to search, absolute, ending with "\". Otherwise the
  // file specification made absolute, for the message.
  std::string walk_path;
  // 12 characters: name part, "." in position 9, extension; "?" matches
  // anything, blanks stand for missing characters.
  std::string search_pattern;
  bool match_all = false;  // the file specification named a directory: every file counts
  // Typed as a file's name, not as a pattern: what it selects was asked
  // for by name.
  bool names_file = false;
};

// Splits a file specification as typed. Its directories, and its last
// component when it has no wildcards, are looked up by the spelling typed (a
// Linux name finds its entry, which then stands under its 8.3 name); a
// pattern with "?" or "*" matches 8.3 names. With the result Ok it may leave
// the failure code of the attribute query in last_error (a plain name that
// does not exist is then taken as a pattern and finds nothing); otherwise
// last_error is 0.
Selection split_spec(std::string_view specification);

// Whether an entry name is selected by a search pattern. Compared position
// by position, the name's "." jumping to the pattern's "."; pattern
// positions behind the name's end are not examined, so README is selected
// by ????????.TXT and READ by the pattern of README.TXT.
bool pattern_matches(std::string_view search_pattern, std::string_view name);

// Called for every selected file with the directory it lies in (absolute,
// ending with "\"); returns false to stop the whole walk.
using FileStep = bool (*)(const std::string& directory, const platform::DirectoryEntry& entry);

// Whether a file the search found (its path and identity) is the archive
// being written, one of the numbered volume files this run has written, or
// one that stood under such a name when the walk began (an earlier set the
// run replaces): by name, or, under whatever name (an alias, a link), by
// its identity.
bool is_own_archive_file(std::string_view path, const platform::FileIdentity& identity);

// The name under which the entry with `identity` stands in `directory`
// (absolute, ending with "\") now, among the entries of `mask`; empty
// when none does. Aliases are worked out from a folder as it is: a long
// name put into it since a search (a volume of this very run) can move the
// alias the search showed onto another entry.
std::string name_of_identity(const std::string& directory, const platform::FileIdentity& identity, uint8_t mask);

// Walks the selection's walk_path (recursively with options.recursive) and
// calls `step` for every selected file. Returns false when the walk was
// stopped (by the step or an abort), true otherwise. last_error then holds
// the code of the walked directory's last search step: 18 after a complete
// walk, another code when its first search failed.
bool walk_directory(const Selection& selection, FileStep step);

// A folder whose search failed for want of file handles is not unreadable:
// the run has used up its handles, and every later file and folder would
// fail alike. Code 4 ends the run with its report (an existing archive
// stays as it was); any other code returns.
void stop_when_out_of_handles(int16_t code);

// "Verzeichnis " and the directory on a new line. The walk writes it again
// before a file whose directory is not the one last shown.
void write_directory_heading(const std::string& directory);

// Forgets the directory last shown.
void reset_selection();

}  // namespace create
