// The catalog walk: listing and extraction.
//
// Catalog records, in order (with directories stored, a directory record
// precedes every entry):
//
//   directory record   prefix_length p, suffix_length s, s characters: the
//                      first p characters of the previous path plus these
//   catalog entry      name length and attributes, the name, the signed
//                      32-bit stream length (negative: binary coding)
//
// The streams lie back to back in catalog order, so every entry, extracted
// or passed over, moves the archive input on by exactly its stream length.
//
// Names and directories come from the archive and are not trusted: an entry
// is created only under a plain file name, a stored directory only below the
// current directory and without "." or ".." components. A catalog record
// that runs past the catalog's end, and a stream that runs past the
// archive's end, stop the walk.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "app/errors.h"
#include "app/options.h"
#include "app/program.h"
#include "archive/format.h"
#include "archive/volume_io.h"
#include "engine/engine.h"
#include "platform/console.h"
#include "platform/dos_paths.h"
#include "platform/error_codes.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "read/read.h"

namespace reading {
namespace {

using app::options;
using archive::io;

constexpr std::string_view FileNotCreated = "Datei kann nicht angelegt werden";
constexpr std::string_view DirectoryNotCreated = "Verzeichnis kann nicht angelegt werden";
constexpr std::string_view BadName = "ung\x81""ltiger Name";
constexpr std::string_view ArchiveItself = "das gelesene Archiv";
constexpr std::string_view AlreadyThere = "bereits vorhanden";
constexpr std::string_view BadDirectory = "ung\x81""ltiges Verzeichnis";
constexpr std::string_view OutsideDirectory = "Verzeichnis au\xE1""erhalb des Ziels";

// Listing columns, counted from 0: name, size (11 wide), mask, coding.
constexpr int SizeColumn = 12;
constexpr int SizeWidth = 11;
constexpr int LinesPerPage = 24;

struct WalkState {
  bool directories_stored = false;   // the archive's flags: a directory record before each entry
  std::size_t position = 0;          // next record in the catalog
  StoredDirectory directory;         // of the entries at hand
  std::string shown_directory;       // the last heading written
  int listed_count = 0;              // listing lines since the last key pause
  char overwrite_answer = 'J';       // J asks; I, E and NobodyAnswers decide every later file
  unsigned entry_number = 0;         // of the entry at hand, in archive order from 1
  std::vector<platform::FileIdentity> archive_files;  // the archive being read, every volume of it
  std::set<std::string> tested_paths;  // -t: where the entries so far would be extracted
};

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Testing and rescuing go on to the end of the catalog whatever a stream
// holds: every entry is named by itself.
bool keeps_going() { return options.test_only || options.rescue; }

// What the discarding write of a test counts.
void count_only(void* context, const uint8_t*, uint16_t& count) {
  static_cast<archive::VolumeIo*>(context)->bytes_out += count;
}

[[noreturn]] void stop_damaged() {
  archive::close_output(io);
  platform::take_io_result();
  app::fail(DamagedArchive);
}

// ---- Directory records -------------------------------------------------------

void apply_directory_record(WalkState& walk) {
  uint8_t suffix_length = 0;
  StoredDirectory& directory = walk.directory;
  if (!archive::read_directory_record(archive::catalog, walk.position, directory.current, suffix_length,
                                      app::PathCapacity)) {
    stop_damaged();
  }
  // A heading whenever the directory changes, also back to a parent whose
  // record only shortens the path: the entries that follow belong to it.
  if (directory.current != walk.shown_directory && options.target_path.empty()) {
    platform::write_text("\r\n\n");
    platform::write_text(shown(directory.current));
    walk.shown_directory = directory.current;
  }
  directory.usable = directory_below_current(directory.current, directory.extraction);
}

// ---- Listing -----------------------------------------------------------------

void list_entry(WalkState& walk, const archive::CatalogEntry& entry) {
  if (walk.listed_count == LinesPerPage) {
    // A file or a pipe gets the listing whole: nobody would see the prompt.
    if (platform::console_is_screen()) {
      platform::write_text("\r\nBitte eine Taste dr\x81""cken...");
      platform::read_key();
      platform::write_line_end();
    }
    walk.listed_count = 0;
  }
  ++walk.listed_count;

  char mask[] = "RHSA";
  const uint8_t bits[] = {platform::AttrReadOnly, platform::AttrHidden, platform::AttrSystem,
                          platform::AttrArchive};
  for (int i = 0; i < 4; ++i) {
    if (!(entry.attributes & bits[i])) mask[i] = '.';
  }

  platform::write_text("\r\n");
  platform::write_text(shown(entry.name));
  platform::set_cursor_column(SizeColumn);
  platform::write_number(entry.stream_length, SizeWidth);
  platform::write_text("  ");
  platform::write_text(mask);
  platform::write_text("  ");
  platform::write_text(entry.coding == engine::Binary ? "Bin\x84r" : "Text");
}

// ---- Extraction --------------------------------------------------------------

// A folder on the way that may not be searched hides whether anything
// stands under the name: there is no existing file to ask about, and
// nothing can be made there either. Reported as creating it would be.
void stop_if_hidden(const std::string& path) {
  if (platform::name_searchable(path)) return;
  platform::set_io_result(platform::AccessDenied);
  platform::note_failed_path(platform::make_absolute(path));
  app::report_error();
}

// Moves the archive input over the whole stream of an entry that is not
// extracted.
void pass_over_stream(const archive::CatalogEntry& entry) {
  archive::pass_over_stream(io, entry.stream_length);
  if (io.archive_overrun && !keeps_going()) stop_damaged();
}

// Keys given in advance that answer nothing are passed over as typed ones
// are, but an input that never answers (`yes |`, whose "y" is no answer,
// or /dev/zero) would hold the run for ever: after this many in a row it
// counts as ended.
constexpr int MostKeysPassedOver = 256;

// "... bereits vorhanden! Überschreiben? Ja, Nein, Immer, niE": only these
// four letters answer; an ended input keeps the file and every later one.
char ask_overwrite(std::string_view name) {
  platform::write_text("\r\n");
  platform::write_text(shown(name));
  platform::write_text(" bereits vorhanden! \x9A""berschreiben? Ja, Nein, Immer, niE ");
  char answer = 0;
  int passed_over = 0;
  while (answer == 0) {
    int key = platform::read_key();
    char letter = key == platform::KeyEnd ? '\0' : static_cast<char>(key & 0xDF);
    if (letter == 'J' || letter == 'N' || letter == 'I' || letter == 'E') {
      answer = letter;
    } else if (key == platform::KeyEnd || (++passed_over >= MostKeysPassedOver && !platform::keys_typed())) {
      // Nobody answered: this file and every later existing one are kept,
      // which the exit status tells (and standard error, should the log be
      // lost, in the words each later one gets).
      answer = NobodyAnswers;
      platform::note_passed_over_line("\x9A""bergangen (bereits vorhanden): " + shown(name));
      app::note_passed_over();
    }
  }
  platform::write_char(answer == NobodyAnswers ? 'E' : answer);
  platform::write_line_end();
  return answer;
}

// The folders the run has put a file into (absolute, without the last
// "\"). One of them, or a folder above one, that is missing when the next
// file is made has been removed or renamed under the run: made anew, it
// would take the files that follow away from the ones before, under a run
// that says all was done, so it is not made, as the working directory is not.
// Sorted, so that neither noting one per file nor asking for those below a
// folder grows with the number of folders an archive has.
std::set<std::string> used_folders;

void note_used_folder(const std::string& absolute_path) {
  used_folders.insert(absolute_path.substr(0, absolute_path.rfind('\\')));
}

bool holds_used_folder(const std::string& level) {
  if (used_folders.count(level)) return true;
  // The folders below it follow one another from its own name with a "\".
  std::string below = level + '\\';
  auto next = used_folders.lower_bound(below);
  return next != used_folders.end() && next->compare(0, below.size(), below) == 0;
}

// Creates every missing directory of the absolute path's directory part,
// outermost first. The root of the path ("C:\") is not a level.
void create_directories(const std::string& path) {
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (!platform::is_path_separator(path[i]) || path[i - 1] == ':' || platform::is_path_separator(path[i - 1])) continue;
    std::string level = path.substr(0, i);
    if (platform::directory_exists(level)) continue;
    if (holds_used_folder(level)) {
      platform::set_io_result(platform::PathNotFound);
      app::report_error();
    }
    if (!platform::make_directory(level)) {
      app::report_error();
      app::fail(DirectoryNotCreated);
    }
  }
}


// The archive being read is never replaced by one of its entries, whatever
// names lead to it: the file a path leads to is compared with the archive's
// files by device and inode.
bool is_archive_file(const WalkState& walk, const std::string& path) {
  platform::FileIdentity identity = platform::file_identity(path);
  return identity.known() &&
         std::find(walk.archive_files.begin(), walk.archive_files.end(), identity) != walk.archive_files.end();
}

void collect_archive_files(WalkState& walk) {
  platform::FileIdentity archive = platform::file_identity(io.archive_name);
  if (archive.known()) walk.archive_files.push_back(archive);
  if (io.last_volume <= 1 && io.volume <= 1) return;
  for (unsigned volume = 1; volume <= io.last_volume; ++volume) {
    std::string name = archive::reading_volume_name(io.archive_name, archive::volume_number(static_cast<uint8_t>(volume)));
    platform::FileIdentity identity = platform::file_identity(name);
    // A last volume whose number the name does not tell: its set ends with
    // the first number missing after the current one.
    if (!identity.known() && volume > io.volume) break;
    if (identity.known()) walk.archive_files.push_back(identity);
  }
}

void extract_entry(WalkState& walk, const archive::CatalogEntry& entry) {
  EntryPlace place = place_entry(entry, walk.entry_number, walk.directories_stored ? &walk.directory : nullptr);
  std::string_view unusable = place.unusable;
  if (!unusable.empty() && !options.rescue) {
    app::report_passed_over(unusable, place.shown_name);
    pass_over_stream(entry);
    return;
  }
  const std::string& name = place.name;
  const std::string& path = place.path;
  // The host is asked for the working directory once per file, not at
  // every step; lines name the file as the catalog does.
  std::string target = platform::make_absolute(path);

  // A free name (the usual case) can be neither the archive nor a file to
  // ask about.
  bool free_name = platform::nothing_named(target);
  if (!free_name && is_archive_file(walk, target)) {
    app::report_passed_over(ArchiveItself, shown(path));
    pass_over_stream(entry);
    return;
  }
  if (!free_name && !may_write(walk.overwrite_answer, target, name)) {
    pass_over_stream(entry);
    return;
  }
  std::string temporary;
  archive::begin_entry_output(io, create_output(target, temporary, free_name), temporary, entry.stream_length);

  platform::write_text(unusable.empty() ? "\r\nentpacke " : "\r\nrette ");
  platform::write_text(name);
  platform::set_cursor_column(app::DotColumn);

  engine::EngineResult result =
      engine::expand_stream(archive::volume_read, archive::volume_write, &io, app::work_buffer);
  // An abort ends the input on purpose; that is no damage.
  bool whole = options.abort_requested || stream_is_whole(result, entry.stream_length);
  // A damaged stream may end early: the next entry begins at its own stream.
  if (!options.abort_requested && !io.archive_overrun) archive::pass_over_input(io);

  archive::close_output(io);
  app::report_error();
  // Complete, or all there is: what was decoded of a damaged stream, and
  // what an abort left, also take the entry's name (it may be all the user
  // has of that file).
  platform::replace_file(temporary, target);
  app::report_error();
  io.output_name = path;
  if (!unusable.empty()) report_kept_under_number(name, unusable, place.shown_name);
  if (!whole) app::report_damaged(shown(path));
  if (io.archive_overrun && !keeps_going()) stop_damaged();
  if (entry.attributes != PlainAttributes) {
    platform::set_attributes(target, entry.attributes);
    app::report_error();
  }
}

// Decodes the entry's stream, writing nothing; names it when damaged, and
// when an extraction with the same target from here would pass it over, so
// that a clean test means every file comes back.
void test_entry(WalkState& walk, const archive::CatalogEntry& entry) {
  platform::write_text("\r\npr\x81""fe ");
  platform::write_text(shown(entry.name));
  platform::set_cursor_column(app::DotColumn);
  archive::begin_entry_output(io, platform::NoFile, "", entry.stream_length);
  engine::EngineResult result = engine::expand_stream(archive::volume_read, count_only, &io, app::work_buffer);
  bool whole = options.abort_requested || stream_is_whole(result, entry.stream_length);
  if (!options.abort_requested && !io.archive_overrun) archive::pass_over_input(io);
  if (!whole) {
    app::report_damaged(shown(walk.directories_stored ? walk.directory.current + entry.name : entry.name));
  }
  if (options.abort_requested) return;
  EntryPlace place = place_entry(entry, walk.entry_number, walk.directories_stored ? &walk.directory : nullptr);
  if (!place.unusable.empty()) {
    app::report_passed_over(place.unusable, place.shown_name);
    return;
  }
  std::string target = platform::make_absolute(place.path);
  if (is_archive_file(walk, target)) {
    app::report_passed_over(ArchiveItself, shown(place.path));
  } else if (!walk.tested_paths.insert(target).second) {
    // Two entries of one name in one folder (files of the same name from
    // different folders, stored without -v or extracted into a target):
    // only one of them can come back.
    app::report_passed_over(AlreadyThere, shown(entry.name));
  }
}

}  // namespace

// The file is written under a temporary name beside its place (or, for a
// free name, without any name) and takes its name only when it is
// complete, so that an interrupted run leaves no half-written file under
// the entry's name and a file it replaces stays as it was until then. A
// read-only file, a directory or anything else that is no file in its
// place is refused now, as creating it would be, not after the expansion.
platform::FileHandle create_output(const std::string& path, std::string& temporary, bool free_name) {
  uint8_t present = free_name ? 0 : platform::get_attributes(path);
  bool exists = !free_name && platform::last_error == platform::NoError;
  platform::last_error = platform::NoError;
  // What stands there without being a file or a folder of the drive (a
  // pipe, a dangling link) is not replaced either: refused now, rather
  // than after the whole file has been expanded beside it.
  bool no_file_in_the_way = !free_name && !exists && platform::no_file_named(path);
  if (no_file_in_the_way || (exists && (present & (platform::AttrReadOnly | platform::AttrDirectory)))) {
    platform::set_io_result(platform::AccessDenied);
    platform::note_failed_path(platform::make_absolute(path));
    app::report_error();
  }
  auto create = [&] {
    return free_name ? platform::create_unnamed_file(path, temporary) : platform::create_temporary_file(path, temporary);
  };
  platform::FileHandle file = create();
  std::string absolute = platform::make_absolute(path);
  if (file == platform::NoFile && platform::peek_io_result() == platform::PathNotFound) {
    platform::take_io_result();
    create_directories(absolute);
    file = create();
  }
  if (file == platform::NoFile) {
    // Reported now, not at the first write into a file that is not open.
    app::report_error();
    app::fail(FileNotCreated);
  }
  note_used_folder(absolute);
  return file;
}

bool may_write(char& answer, const std::string& path, std::string_view name) {
  if (answer == 'I') return true;
  platform::FileHandle existing = platform::open_named_file(path);
  if (existing == platform::NoFile) {
    int16_t code = platform::take_io_result();
    if (code == platform::FileNotFound || code == platform::PathNotFound) return true;
    // Out of handles the test tells nothing about the name: a free one
    // would be asked about as "bereits vorhanden", or passed over as such
    // by an ended input. The file could not be made either.
    if (code == platform::TooManyOpenFiles) {
      platform::set_io_result(code);
      app::report_error();
    }
    stop_if_hidden(path);
  }
  bool write = false;
  if (answer == NobodyAnswers) {
    // Kept like the first one, but nobody chose that: each is named.
    app::report_passed_over(AlreadyThere, shown(name));
  } else if (answer != 'E') {
    answer = ask_overwrite(name);
    write = answer == 'J' || answer == 'I';
  }
  if (existing != platform::NoFile) platform::close_file(existing);
  // What the test or its close left is of no interest.
  platform::take_io_result();
  return write;
}


// A stored directory is recreated below the current directory; a link
// already standing on its way that points elsewhere would take the file out
// of it. Looked at once for each directory, not for every file.
static bool leads_outside(StoredDirectory& directory) {
  if (directory.extraction.empty()) return false;
  if (directory.extraction != directory.checked) {
    directory.checked = directory.extraction;
    directory.outside = platform::leads_out_of_working_directory(directory.extraction);
  }
  return directory.outside;
}

EntryPlace place_entry(const archive::CatalogEntry& entry, unsigned number, StoredDirectory* directory) {
  // A rescue keeps the contents of an entry whose name or directory cannot
  // be made under the number a rescue without catalog would give it, in
  // the target itself; extraction passes it over.
  EntryPlace place;
  bool stored_directory = options.target_path.empty() && directory != nullptr;
  if (!is_plain_file_name(entry.name)) {
    place.unusable = BadName;
  } else if (stored_directory && !directory->usable) {
    place.unusable = BadDirectory;
  } else if (stored_directory && leads_outside(*directory)) {
    place.unusable = OutsideDirectory;
  }
  bool names_directory = place.unusable == BadDirectory || place.unusable == OutsideDirectory;
  place.shown_name = shown(names_directory ? directory->current + entry.name : entry.name);
  place.name = place.unusable.empty() ? entry.name : numbered_name(number, entry.coding);
  if (!options.target_path.empty() || !place.unusable.empty()) {
    place.path = options.target_path + place.name;
  } else {
    place.path = (directory ? directory->extraction : std::string()) + place.name;
  }
  return place;
}

void enter_stored_directory(StoredDirectory& directory, const std::string& stored) {
  if (stored == directory.current) return;
  directory.current = stored;
  directory.usable = directory_below_current(directory.current, directory.extraction);
}

void report_kept_under_number(const std::string& name, std::string_view reason, std::string_view what) {
  app::report_shortfall("Gerettet als " + name + " (" + std::string(reason) + "): " + std::string(what));
}

// A stored directory names a folder by its 8.3 name, often an alias. A file
// extracted beside the folder under an alias's name (DOWNLO~1 beside the
// file Downloaded-list and the folder Downloads) moves the aliases of the
// long names there, so that the stored DOWNLO~2 would lead to the file, or
// to another folder, when its turn comes: each existing folder of a stored
// directory is held to the one its name leads to before anything is made.
void keep_stored_directories() {
  std::vector<CatalogPlace> entries;
  catalog_entries(true, entries);
  keep_stored_directories(entries);
}

void keep_stored_directories(const std::vector<CatalogPlace>& entries) {
  std::string kept;
  for (const CatalogPlace& place : entries) {
    std::string relative;
    if (place.directory != kept && directory_below_current(place.directory, relative) && !relative.empty()) {
      platform::keep_directory_names(platform::make_absolute(relative));
      kept = place.directory;
    }
  }
}

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (platform::is_path_separator(c) || c == ':' || is_control(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool directory_below_current(std::string_view stored, std::string& relative) {
  relative.clear();
  if (stored.size() >= 2 && stored[1] == ':') stored.remove_prefix(2);
  while (!stored.empty() && platform::is_path_separator(stored.front())) stored.remove_prefix(1);
  std::size_t start = 0;
  while (start < stored.size()) {
    std::size_t end = start;
    while (end < stored.size() && !platform::is_path_separator(stored[end])) ++end;
    std::string_view component = stored.substr(start, end - start);
    if (component == "." || component == "..") return false;
    for (char c : component) {
      if (c == ':' || is_control(static_cast<unsigned char>(c))) return false;
    }
    start = end + 1;
  }
  relative.assign(stored);
  return true;
}

std::string shown(std::string_view text) { return platform::printable(text); }

void forget_used_folders() { used_folders.clear(); }

void walk_catalog(bool directories_stored) {
  WalkState walk;
  walk.directories_stored = directories_stored;
  if (!options.list_only) collect_archive_files(walk);
  if (!options.list_only && !options.test_only && directories_stored && options.target_path.empty()) {
    keep_stored_directories();
  }
  const archive::Catalog& catalog = archive::catalog;
  while (walk.position < catalog.length) {
    if (walk.directories_stored) {
      apply_directory_record(walk);
      // A creation run aborted in the middle of a file leaves a catalog that
      // ends with a directory record.
      if (walk.position >= catalog.length) break;
    }
    archive::CatalogEntry entry;
    if (!archive::read_entry(catalog, walk.position, entry)) stop_damaged();
    ++walk.entry_number;
    if (!plausible_stream_length(entry.stream_length)) stop_damaged();
    if (options.list_only) {
      list_entry(walk, entry);
    } else if (options.test_only) {
      test_entry(walk, entry);
    } else {
      extract_entry(walk, entry);
    }
    if (options.abort_requested) break;
  }
}

}  // namespace reading
