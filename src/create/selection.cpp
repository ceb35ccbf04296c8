#include "create/selection.h"

#include <algorithm>
#include <vector>

#include "app/errors.h"
#include "app/options.h"
#include "archive/format.h"
#include "archive/volume_io.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/error_codes.h"

namespace create {

std::size_t matched_count = 0;

namespace {

struct OwnIdentity {
  std::string name;
  platform::FileIdentity identity;  // unknown: no such file when asked
  unsigned volume = 0;              // the volume being written when asked
};
// The identities of the archive's volumes, once they were asked for.
std::vector<OwnIdentity> own_identities;
// The files under the names of the archive's numbered volumes when the walk
// began: an earlier set of this name (from 001 as far as they follow one
// another), whose volumes the run replaces as it goes. Stored, they would
// be the old backup inside the new one, or a volume read while the run
// writes it.
std::vector<platform::FileIdentity> earlier_volumes;
bool earlier_volumes_known = false;

void find_earlier_volumes(const std::string& archive_name) {
  earlier_volumes_known = true;
  for (unsigned volume = 1; volume <= archive::MaxVolume; ++volume) {
    platform::FileIdentity identity = platform::file_identity(
        archive::writing_volume_name(archive_name, archive::volume_number(static_cast<uint8_t>(volume))));
    if (!identity.known()) break;
    earlier_volumes.push_back(identity);
  }
}

constexpr char Separator = '\\';

// The directory of the last heading written: a file that lies elsewhere
// (back in the parent after a subdirectory) gets a heading of its own.
std::string shown_directory;
constexpr std::size_t DotIndex = NamePartLength;  // the "." in position 9

bool has_wildcard(std::string_view text) { return text.find_first_of("?*") != std::string_view::npos; }

// A specification's last component must fit the 8.3 form; anything longer
// would shift the "." out of its place in the pattern.
bool fits_eight_three(std::string_view component) {
  std::size_t dot = component.find('.');
  if (dot == std::string_view::npos) return component.size() <= NamePartLength;
  return dot <= NamePartLength && component.size() - dot - 1 <= ExtensionLength;
}

// "README.TXT" -> "README  .TXT", "A*.T*" -> "A???????.T??". The component
// fits the 8.3 form.
std::string normalise_pattern(std::string pattern) {
  if (pattern.find('.') == std::string::npos) pattern += '.';
  while (pattern.find('.') < DotIndex) pattern.insert(pattern.find('.'), 1, ' ');
  while (pattern.size() < PatternLength) pattern += ' ';
  // A "*" fills the rest of its part with "?".
  for (std::size_t star = pattern.find('*'); star != std::string::npos; star = pattern.find('*')) {
    for (std::size_t i = star; i < PatternLength && pattern[i] != '.'; ++i) pattern[i] = '?';
  }
  pattern[DotIndex] = '.';
  return pattern;
}

// The result of split_spec, with the file specification already looked up as
// typed in walk_path.
SplitResult split(Selection& selection) {
  std::string& walk_path = selection.walk_path;
  if (walk_path.back() == Separator) {
    if (walk_path.size() > app::PathCapacity) return SplitResult::PathTooLong;
    selection.search_pattern = normalise_pattern("*.*");
    selection.match_all = true;
    return SplitResult::Ok;
  }

  std::size_t cut = walk_path.rfind(Separator) + 1;
  std::string component = walk_path.substr(cut);
  if (!has_wildcard(component)) {
    uint8_t attributes = platform::get_attributes(walk_path);
    if (attributes & platform::AttrDirectory) {
      if (walk_path.size() + 1 > app::PathCapacity) return SplitResult::PathTooLong;
      walk_path += Separator;
      selection.search_pattern = normalise_pattern("*.*");
      selection.match_all = true;
      return SplitResult::Ok;
    }
  }
  if (cut > app::PathCapacity || !fits_eight_three(component)) {
    // The failed query of a name that is passed over anyway must not be
    // reported later.
    platform::last_error = platform::NoError;
    if (cut > app::PathCapacity) return SplitResult::PathTooLong;
    // An existing entry would stand under its 8.3 name by now.
    return has_wildcard(component) ? SplitResult::NameTooLong : SplitResult::NotFound;
  }
  walk_path.erase(cut);
  selection.search_pattern = normalise_pattern(component);
  selection.names_file = !has_wildcard(component);
  return SplitResult::Ok;
}

}  // namespace

void write_directory_heading(const std::string& directory) {
  platform::write_text("\r\n\nVerzeichnis ");
  platform::write_text(platform::printable(directory));
  shown_directory = directory;
}

Selection split_spec(std::string_view specification) {
  Selection selection;
  // An empty parameter (a script's "$FILE" left unset) names no file; made
  // absolute it would be the working directory, every file of it.
  if (specification.empty()) {
    selection.result = SplitResult::NotFound;
    return selection;
  }
  std::string& walk_path = selection.walk_path;
  std::string typed(specification);
  std::size_t typed_cut = typed.find_last_of("\\/:");
  std::string_view last = std::string_view(typed).substr(typed_cut == std::string::npos ? 0 : typed_cut + 1);
  if (has_wildcard(last)) {
    // Only the directory is a name to look up; the pattern stays a pattern.
    std::string directory = typed.substr(0, typed_cut == std::string::npos ? 0 : typed_cut + 1);
    walk_path = platform::take_typed_path(directory.empty() ? std::string(".") : directory);
    if (walk_path.back() != Separator) walk_path += Separator;
    walk_path += platform::upper_ascii(last);
  } else {
    walk_path = platform::take_typed_path(typed);
  }
  selection.result = split(selection);
  return selection;
}

bool pattern_matches(std::string_view search_pattern, std::string_view name) {
  std::size_t i = 0;  // position in the name
  std::size_t j = 0;  // position in the pattern
  while (i < name.size()) {
    if (name[i] == '.') j = DotIndex;
    if (j >= search_pattern.size()) break;
    if (search_pattern[j] != name[i] && search_pattern[j] != '?') break;
    ++i;
    ++j;
    if (j == PatternLength) break;
  }
  return i >= name.size();
}

bool is_own_archive_file(std::string_view path, const platform::FileIdentity& identity) {
  const std::string& archive_name = archive::io.archive_name;
  std::vector<std::string> own_names{archive_name};
  // Once a second volume was begun, the volumes written so far carry numbers.
  for (unsigned volume = 1; archive::io.volume > 1 && volume <= archive::io.volume; ++volume) {
    own_names.push_back(archive::writing_volume_name(archive_name, archive::volume_number(static_cast<uint8_t>(volume))));
  }
  if (std::find(own_names.begin(), own_names.end(), path) != own_names.end()) return true;
  if (!identity.known()) return false;
  if (!earlier_volumes_known) find_earlier_volumes(archive_name);
  if (std::find(earlier_volumes.begin(), earlier_volumes.end(), identity) != earlier_volumes.end()) return true;
  // Each volume's identity is asked for once; a file keeps it through the
  // rename of the first volume. A name that led to no file is asked again
  // only once a new volume was begun, which can bring it.
  for (const std::string& name : own_names) {
    auto known = std::find_if(own_identities.begin(), own_identities.end(),
                              [&](const OwnIdentity& own) { return own.name == name; });
    if (known != own_identities.end() && !known->identity.known() && known->volume != archive::io.volume) {
      own_identities.erase(known);
      known = own_identities.end();
    }
    if (known == own_identities.end()) {
      own_identities.push_back(OwnIdentity{name, platform::file_identity(name), archive::io.volume});
      known = own_identities.end() - 1;
    }
    if (known->identity.known() && known->identity == identity) return true;
  }
  return false;
}

std::string name_of_identity(const std::string& directory, const platform::FileIdentity& identity, uint8_t mask) {
  std::string name;
  platform::SearchRecord search;
  platform::find_first(directory + "*.*", mask, search);
  while (platform::last_error == platform::NoError) {
    if (search.entry.identity == identity) {
      name = search.entry.name;
      break;
    }
    platform::find_next(search);
  }
  platform::last_error = platform::NoError;
  return name;
}

namespace {

// The subdirectory the search saw, under the name it has now (see
// name_of_identity); its name as the search showed it when it cannot be
// found again.
std::string subdirectory_name(const std::string& walk_path, const platform::DirectoryEntry& entry) {
  if (!entry.identity.known()) return entry.name;
  platform::FileIdentity now = platform::file_identity(walk_path + entry.name);
  if (now == entry.identity) return entry.name;
  std::string moved = name_of_identity(walk_path, entry.identity, MaskFilesAndDirectories);
  return moved.empty() ? entry.name : moved;
}

// Counts a file the search selected and hands it to the step, but the
// archive's own files. Returns false when the walk is to stop.
bool take_file(const std::string& walk_path, const Selection& selection, FileStep step,
               const platform::DirectoryEntry& entry, bool back_from_subdirectory) {
  ++matched_count;
  if (is_own_archive_file(walk_path + entry.name, entry.identity)) {
    // Never stored in itself. Typed by name it was asked for, and an
    // archive without it must not pass for what was asked.
    if (selection.names_file) app::report_passed_over("das geschriebene Archiv", walk_path + entry.name);
    return true;
  }
  if (back_from_subdirectory && walk_path != shown_directory) write_directory_heading(walk_path);
  return step(walk_path, entry) && !app::options.abort_requested;
}

// Walks `walk_path`, which is the same on return.
bool walk_below(std::string& walk_path, const Selection& selection, FileStep step) {
  if (app::options.abort_requested) return false;

  platform::SearchRecord search;
  if (app::options.recursive) {
    platform::find_first(walk_path + "*.*", MaskFilesAndDirectories, search);
  } else {
    platform::find_first(walk_path + selection.search_pattern, MaskFiles, search);
  }

  // The heading of this directory stands above its first files; after a
  // subdirectory's it is written again.
  bool back_from_subdirectory = false;
  // A hidden file (a host name beginning with ".") is shown to no pattern,
  // only to a search for its very 8.3 name, which the walk of -r does not
  // make: a file typed by its name is looked for so in every directory
  // where the walk did not meet that name, or .profile typed with -r would
  // be "not found" beside it.
  bool name_met = !(app::options.recursive && selection.names_file);
  while (platform::last_error == platform::NoError) {
    const platform::DirectoryEntry& entry = search.entry;
    if (!entry.name.empty() && entry.name[0] == '.') {
      // "." and ".." of every subdirectory
    } else if (entry.attributes & platform::AttrDirectory) {
      std::string subdirectory = walk_path + subdirectory_name(walk_path, entry) + Separator;
      if (subdirectory.size() > app::PathCapacity) {
        // Entered under a cut path, the walk would search some other
        // directory.
        app::report_passed_over("Pfad zu lang", subdirectory);
      } else {
        std::size_t parent_length = walk_path.size();
        walk_path = subdirectory;
        write_directory_heading(walk_path);
        bool go_on = walk_below(walk_path, selection, step);
        int16_t code = platform::last_error;
        walk_path.erase(parent_length);
        back_from_subdirectory = true;
        if (!go_on) return false;
        if (code != platform::NoError && code != platform::NoMoreEntries) {
          stop_when_out_of_handles(code);
          app::report_passed_over("nicht lesbar", subdirectory);
        }
      }
    } else if (selection.match_all || pattern_matches(selection.search_pattern, entry.name)) {
      if (normalise_pattern(entry.name) == selection.search_pattern) name_met = true;
      if (!take_file(walk_path, selection, step, entry, back_from_subdirectory)) return false;
    }
    platform::last_error = platform::NoError;
    platform::find_next(search);
  }
  if (!name_met && platform::last_error == platform::NoMoreEntries) {
    platform::SearchRecord named;
    platform::find_first(walk_path + selection.search_pattern, MaskFiles, named);
    if (platform::last_error == platform::NoError &&
        !take_file(walk_path, selection, step, named.entry, back_from_subdirectory)) {
      return false;
    }
    // The directory was searched to its end all the same.
    platform::last_error = platform::NoMoreEntries;
  }
  return true;
}

}  // namespace

void stop_when_out_of_handles(int16_t code) {
  if (code != platform::TooManyOpenFiles) return;
  platform::last_error = code;
  app::report_error();
}

bool walk_directory(const Selection& selection, FileStep step) {
  std::string walk_path = selection.walk_path;
  return walk_below(walk_path, selection, step);
}

void reset_selection() {
  own_identities.clear();
  earlier_volumes.clear();
  earlier_volumes_known = false;
  shown_directory.clear();
  matched_count = 0;
}

}  // namespace create
