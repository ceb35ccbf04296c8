#include "platform/host_directory.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/charset.h"
#include "platform/dos_names.h"
#include "platform/dos_paths.h"
#include "platform/error_codes.h"
#include "platform/locale_text.h"

namespace platform::host {

namespace {

// ---- Reading a directory -----------------------------------------------------

// A change made in the same tick of the change-time clock as the one a
// table saw cannot be told from it. File systems with sub-second stamps
// take them from the kernel's coarse clock (a few milliseconds per tick);
// whole-second stamps (two seconds on FAT) need a longer wait.
constexpr int64_t CoarseSettleNanoseconds = 3'000'000'000;
constexpr int64_t UnknownTickNanoseconds = 10'000'000;
// Tables kept at once; beyond this the one used longest ago goes.
constexpr std::size_t KeptTablesLimit = 64;

// The working directory as the host last named it, or empty: paths below
// it go to the host relative to it (host_call_path).
std::string relative_base;
#ifndef NDEBUG
struct stat relative_base_identity;  // checked at every use in checking builds
#endif

void take_relative_base(const std::string& cwd) {
  relative_base.clear();
  if (cwd.size() < 2 || cwd[0] != '/') return;
#ifndef NDEBUG
  if (stat(".", &relative_base_identity) != 0) return;
#endif
  relative_base = cwd;
}

EntryKind kind_behind_link(const std::string& path) {
  struct stat target;
  if (stat(host_call_path(path), &target) != 0) return EntryKind::Other;
  if (S_ISREG(target.st_mode)) return EntryKind::File;
  if (S_ISDIR(target.st_mode)) return EntryKind::LinkedDirectory;
  return EntryKind::Other;
}

// The kind of the entry `name` of `directory`; `type` is what readdir told
// (DT_UNKNOWN when nothing); *link is set for a symbolic link.
EntryKind entry_kind(const std::string& directory, const std::string& name, unsigned char type, bool* link) {
  *link = false;
  if (name[0] == '.') return EntryKind::Hidden;
  switch (type) {
    case DT_REG: return EntryKind::File;
    case DT_DIR: return EntryKind::Directory;
    case DT_LNK: *link = true; return kind_behind_link(join_host_path(directory, name));
    case DT_UNKNOWN: break;
    default: return EntryKind::Other;
  }
  std::string path = join_host_path(directory, name);
  struct stat own;
  if (lstat(host_call_path(path), &own) != 0) return EntryKind::Other;
  if (S_ISREG(own.st_mode)) return EntryKind::File;
  if (S_ISDIR(own.st_mode)) return EntryKind::Directory;
  if (S_ISLNK(own.st_mode)) {
    *link = true;
    return kind_behind_link(path);
  }
  return EntryKind::Other;
}

// Whether a host name is an 8.3 name in a spelling of its own (see
// DirectoryTable::look_alike_names); `exact` is its 8.3 name as it stands.
bool is_look_alike(const std::string& host_name, const std::string& exact) {
  // An ASCII name's 8.3 name is the name itself in upper case.
  if (exact.empty() || is_ascii(host_name)) return false;
  return cp437_to_utf8(exact) != upper_ascii(host_name);
}

// `known_exact` is the entry's 8.3 name as it stands (exact_short_name), when the
// caller has it already.
void index_entry(DirectoryTable& table, uint32_t index, const std::string* known_exact = nullptr) {
  const HostEntry& entry = table.entries[index];
  table.by_host_name.insert(table.entries, index, true);
  table.by_folded_name.insert(table.entries, index, false);
  std::string exact = known_exact ? *known_exact : exact_short_name(entry.host_name);
  if (is_look_alike(entry.host_name, exact)) ++table.look_alike_names;
  if (entry.dos_name.empty()) return;
  table.by_dos_name.insert(table.entries, index, true);
  if (entry.dos_name != exact) ++table.alias_stems[alias_stem(entry.host_name).key()];
}

// Where a presented entry of this name stands (or would stand) in presented_order.
std::vector<uint32_t>::iterator presented_place(DirectoryTable& table, const std::string& dos_name) {
  // Extracted files mostly come in the order of their names.
  if (table.presented_order.empty() || table.entries[table.presented_order.back()].dos_name < dos_name) {
    return table.presented_order.end();
  }
  return std::lower_bound(table.presented_order.begin(), table.presented_order.end(), dos_name,
                          [&](uint32_t i, const std::string& n) { return table.entries[i].dos_name < n; });
}

// Gives every entry its DOS name and builds the indexes, all anew.
void name_entries(DirectoryTable& table) {
  std::vector<HostEntry>& entries = table.entries;
  std::vector<NamedEntry> named(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    named[i].host_name = entries[i].host_name;
    named[i].presented = entries[i].presented();
  }
  // Names depend on host-name order only; the entries follow it too.
  std::sort(entries.begin(), entries.end(),
            [](const HostEntry& a, const HostEntry& b) { return a.host_name < b.host_name; });
  assign_dos_names(named);
  table.by_dos_name.clear();
  table.by_host_name.clear();
  table.by_folded_name.clear();
  table.alias_stems.clear();
  table.look_alike_names = 0;
  table.presented_order.clear();
  table.by_dos_name.reserve(entries.size());
  table.by_host_name.reserve(entries.size());
  table.by_folded_name.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].dos_name = std::move(named[i].dos_name);
    index_entry(table, static_cast<uint32_t>(i));
    if (entries[i].presented() && !entries[i].dos_name.empty()) table.presented_order.push_back(static_cast<uint32_t>(i));
  }
  std::sort(table.presented_order.begin(), table.presented_order.end(),
            [&](uint32_t a, uint32_t b) { return entries[a].dos_name < entries[b].dos_name; });
}

// The name a new entry takes when naming the whole directory anew would
// give it that name and move no other; empty when names may move.
//
// Names are given in two rounds, presented entries first; in each, host
// names that are 8.3 names keep them, then the others take the lowest free
// number of their alias stem in host-name order. A free 8.3 name is
// therefore the new entry's own. An alias is, when no entry holds one of the
// same stem yet and the number has one digit (with two or more the base is
// cut shorter, and stems could meet): the lowest number whose name is free,
// unless an entry of the later round holds one below it by its own name.
// `exact` is the entry's 8.3 name as it stands (exact_short_name).
std::string name_for_new_entry(const DirectoryTable& table, const HostEntry& entry, const std::string& exact) {
  if (!exact.empty()) return table.by_dos_name.find(table.entries, exact) != table.by_dos_name.None ? std::string() : exact;
  AliasStem stem = alias_stem(entry.host_name);
  if (table.alias_stems.count(stem.key())) return std::string();
  for (unsigned number = 1; number <= 9; ++number) {
    std::string name = alias_name(stem, number);
    uint32_t holder = table.by_dos_name.find(table.entries, name);
    if (holder == table.by_dos_name.None) return name;
    if (entry.presented() && !table.entries[holder].presented()) break;
  }
  return std::string();
}

// Whether taking the entry away moves no other name: none of its alias stem
// counts on its number, and no other entry would take its name instead.
bool leaves_names_alone(const DirectoryTable& table, uint32_t index) {
  const HostEntry& entry = table.entries[index];
  const std::string& name = entry.dos_name;
  if (name.empty() || table.look_alike_names > 0) return false;
  if (name == exact_short_name(entry.host_name)) {
    // An alias of a higher number would take a freed name of that form.
    if (name.find('~') != std::string::npos) return false;
  } else {
    AliasStem stem = alias_stem(entry.host_name);
    auto holders = table.alias_stems.find(stem.key());
    if (holders == table.alias_stems.end() || holders->second != 1) return false;
    bool one_digit = false;
    for (unsigned number = 1; number <= 9 && !one_digit; ++number) one_digit = alias_name(stem, number) == name;
    if (!one_digit) return false;
  }
  // Another entry whose own name it is, had it been free.
  for (const HostEntry* other : table.find_alike(cp437_to_utf8(name))) {
    if (other != &entry) return false;
  }
  return true;
}

// Takes entry `index` out of every index; the entry stays in place.
void unindex_entry(DirectoryTable& table, uint32_t index) {
  const HostEntry& entry = table.entries[index];
  table.by_host_name.erase(table.entries, index);
  table.by_folded_name.erase(table.entries, index);
  std::string exact = exact_short_name(entry.host_name);
  if (is_look_alike(entry.host_name, exact)) --table.look_alike_names;
  if (entry.dos_name.empty()) return;
  table.by_dos_name.erase(table.entries, index);
  if (entry.dos_name != exact) {
    auto holders = table.alias_stems.find(alias_stem(entry.host_name).key());
    if (holders != table.alias_stems.end() && --holders->second == 0) table.alias_stems.erase(holders);
  }
  if (entry.presented()) {
    auto at = presented_place(table, entry.dos_name);
    if (at != table.presented_order.end() && *at == index) table.presented_order.erase(at);
  }
}

// The entry at `from` (the last) moves to the free place `to`.
void move_entry(DirectoryTable& table, uint32_t from, uint32_t to) {
  HostEntry& entry = table.entries[from];
  table.by_host_name.renumber(table.entries, from, to);
  table.by_folded_name.renumber(table.entries, from, to);
  if (!entry.dos_name.empty()) {
    table.by_dos_name.renumber(table.entries, from, to);
    if (entry.presented()) {
      auto at = presented_place(table, entry.dos_name);
      if (at != table.presented_order.end() && *at == from) *at = to;
    }
  }
  table.entries[to] = std::move(entry);
}

// Adds one entry, or gives an entry of that host name its new kind. Only
// when the names of other entries may move is the directory named anew.
// False when other names may have moved.
bool add_entry(DirectoryTable& table, HostEntry entry) {
  uint32_t same = table.by_host_name.find(table.entries, entry.host_name);
  if (same != table.by_host_name.None) {
    HostEntry& old = table.entries[same];
    // Names depend on host names and on being presented, nothing else.
    if (old.presented() == entry.presented()) {
      old.kind = entry.kind;
      old.symbolic_link = entry.symbolic_link;
      return true;
    }
    old = std::move(entry);
    name_entries(table);
    return false;
  }
  std::string exact = exact_short_name(entry.host_name);
  std::string name = name_for_new_entry(table, entry, exact);
  if (name.empty()) {
    table.entries.push_back(std::move(entry));
    name_entries(table);
    return false;
  }
  uint32_t index = static_cast<uint32_t>(table.entries.size());
  entry.dos_name = std::move(name);
  table.entries.push_back(std::move(entry));
  index_entry(table, index, &exact);
  if (table.entries.back().presented()) {
    table.presented_order.insert(presented_place(table, table.entries.back().dos_name), index);
  }
  return true;
}

// False when other names may have moved.
bool remove_entry(DirectoryTable& table, const std::string& host_name) {
  uint32_t index = table.by_host_name.find(table.entries, host_name);
  if (index == table.by_host_name.None) return true;
  if (!leaves_names_alone(table, index)) {
    table.entries.erase(table.entries.begin() + index);
    // A freed name can go back to an entry that had to take an alias.
    name_entries(table);
    return false;
  }
  unindex_entry(table, index);
  uint32_t last = static_cast<uint32_t>(table.entries.size() - 1);
  if (index != last) move_entry(table, last, index);
  table.entries.pop_back();
  return true;
}

std::shared_ptr<DirectoryTable> read_table(const std::string& directory, int* error) {
  DIR* handle = opendir(host_call_path(directory));
  if (!handle) {
    *error = errno;
    return nullptr;
  }
  auto table = std::make_shared<DirectoryTable>();
  for (;;) {
    errno = 0;
    dirent* item = readdir(handle);
    if (!item) break;
    std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    HostEntry entry;
    entry.host_name = std::string(name);
    entry.kind = entry_kind(directory, entry.host_name, item->d_type, &entry.symbolic_link);
    table->entries.push_back(std::move(entry));
  }
  int read_error = errno;
  closedir(handle);
  if (read_error != 0) {
    *error = read_error;
    return nullptr;
  }
  name_entries(*table);
  return table;
}

// ---- Tables kept between calls -------------------------------------------------

struct KeptTable {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  // Someone else may have changed the directory unseen, in the same tick as
  // its last change before the table was read: read it again at every use.
  bool unsettled = false;
  timespec foreign_change{};  // that last change, not one of the program's own
  bool has_links = false;
  // Its entries may be looked at (not only listed): the table can then
  // tell what looking would.
  bool searchable = false;
  uint64_t last_use = 0;
  std::shared_ptr<DirectoryTable> table;
};

std::unordered_map<std::string, KeptTable> kept_tables;
uint64_t use_counter = 0;

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

int64_t nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

const timespec& later(const timespec& a, const timespec& b) { return nanoseconds(a) >= nanoseconds(b) ? a : b; }

// The clock the kernel stamps changes with.
timespec change_clock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

int64_t clock_tick() {
  static const int64_t tick = [] {
    timespec resolution{};
    if (clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0) return UnknownTickNanoseconds;
    int64_t n = nanoseconds(resolution);
    return n > 0 && n < UnknownTickNanoseconds ? n : UnknownTickNanoseconds;
  }();
  return tick;
}

// Whether a reading that began at `start` saw every change that carries
// the change time `last`: the clock has moved on by a whole tick since, so
// any later change carries a later time.
bool settled(const timespec& last, const timespec& start) {
  int64_t wait = last.tv_nsec == 0 ? CoarseSettleNanoseconds : clock_tick();
  return nanoseconds(start) - nanoseconds(last) >= wait;
}

bool same_state(const KeptTable& kept, const struct stat& now) {
  return kept.device == now.st_dev && kept.inode == now.st_ino && same_time(kept.modified, now.st_mtim) &&
         same_time(kept.changed, now.st_ctim);
}

// A link whose target turned into something else since the table was read.
bool links_changed(const std::string& directory, const DirectoryTable& table) {
  for (const HostEntry& entry : table.entries) {
    if (entry.symbolic_link && entry.kind != EntryKind::Hidden &&
        kind_behind_link(join_host_path(directory, entry.host_name)) != entry.kind) {
      return true;
    }
  }
  return false;
}

void make_room() {
  if (kept_tables.size() < KeptTablesLimit) return;
  auto oldest = kept_tables.begin();
  for (auto it = kept_tables.begin(); it != kept_tables.end(); ++it) {
    if (it->second.last_use < oldest->second.last_use) oldest = it;
  }
  kept_tables.erase(oldest);
}

// ---- Directories whose way is known ---------------------------------------------

// A DOS directory path and the host directory it led to. Kept while that
// host directory is still the same (device and inode) and the program has
// changed no names above it.
struct KnownDirectory {
  std::vector<std::string> dos_components;
  std::string host;
  dev_t device = 0;
  ino_t inode = 0;
  uint64_t last_use = 0;
};

constexpr std::size_t KnownDirectoriesLimit = 8;

struct WorkingDirectory {
  bool known = false;
  std::string dos;  // in DOS form, without a trailing "\" (except the root)
  KnownDirectory way;
};

WorkingDirectory working;
// Set when the working directory was just found where it is known to be
// (its path asked of the host): the next resolution need not look again.
bool working_confirmed = false;
// Directories resolved lately (where extracted files go).
std::vector<KnownDirectory> known_directories;

bool lies_below(const std::string& host, const std::string& directory) {
  std::string prefix = directory.back() == '/' ? directory : directory + "/";
  return host.compare(0, prefix.size(), prefix) == 0;
}

// The names in `directory` may have moved: the ways through it are
// worked out again.
void note_names_moved(const std::string& directory) {
  if (working.known && lies_below(working.way.host, directory)) working.known = false;
  std::erase_if(known_directories, [&](const KnownDirectory& known) { return lies_below(known.host, directory); });
}

// An entry the program took away (or moved): the ways to it and through it
// are worked out again.
void forget_ways_through(const std::string& path) {
  auto through = [&](const std::string& host) { return host == path || lies_below(host, path); };
  if (working.known && through(working.way.host)) working.known = false;
  std::erase_if(known_directories, [&](const KnownDirectory& known) { return through(known.host); });
}

void remember_directory(const std::vector<std::string>& components, std::size_t count, const std::string& host) {
  struct stat info;
  if (stat(host_call_path(host), &info) != 0) return;
  std::erase_if(known_directories, [&](const KnownDirectory& known) {
    return known.dos_components.size() == count && std::equal(components.begin(), components.begin() + count,
                                                              known.dos_components.begin());
  });
  if (known_directories.size() >= KnownDirectoriesLimit) {
    known_directories.erase(std::min_element(
        known_directories.begin(), known_directories.end(),
        [](const KnownDirectory& a, const KnownDirectory& b) { return a.last_use < b.last_use; }));
  }
  known_directories.push_back(KnownDirectory{std::vector<std::string>(components.begin(), components.begin() + count),
                                             host, info.st_dev, info.st_ino, ++use_counter});
}

// The longest known directory at the start of `components` (which go on
// behind it) that is still where it was; nullptr when none.
// *state gets what the host said of the directory when it was looked at
// (its st_ino 0 when it was not).
const KnownDirectory* known_way(const std::vector<std::string>& components, bool working_confirmed,
                                struct stat* state) {
  state->st_ino = 0;
  // The longest way that `components` go on behind (the working directory's
  // first among equals).
  KnownDirectory* known = nullptr;
  auto consider = [&](KnownDirectory& candidate) {
    const std::vector<std::string>& way = candidate.dos_components;
    if (components.size() <= way.size() || !std::equal(way.begin(), way.end(), components.begin())) return;
    if (!known || way.size() > known->dos_components.size()) known = &candidate;
  };
  if (working.known) consider(working.way);
  for (KnownDirectory& candidate : known_directories) consider(candidate);
  if (!known) return nullptr;
  if (known == &working.way && working_confirmed) return known;
  struct stat& info = *state;
  if (stat(host_call_path(known->host), &info) == 0 && info.st_dev == known->device && info.st_ino == known->inode) {
    known->last_use = ++use_counter;
    return known;
  }
  info.st_ino = 0;
  return nullptr;  // gone or replaced: the way is looked up anew
}

// The kept table of `directory`, made fit for the program's own change:
// false when there is none worth changing (the next use reads it anyway).
KeptTable* table_for_own_change(const std::string& directory) {
  auto it = kept_tables.find(directory);
  if (it == kept_tables.end()) {
    note_names_moved(directory);
    return nullptr;
  }
  // Those that hold the table now keep what they have.
  if (it->second.table.use_count() > 1) it->second.table = std::make_shared<DirectoryTable>(*it->second.table);
  return &it->second;
}

// The directory's times after the program's own change: what a later use
// compares with. Without them the table goes.
void take_times_after_own_change(const std::string& directory, KeptTable& kept) {
  struct stat now;
  if (stat(host_call_path(directory), &now) != 0 || now.st_dev != kept.device || now.st_ino != kept.inode) {
    kept_tables.erase(directory);
    return;
  }
  kept.modified = now.st_mtim;
  kept.changed = now.st_ctim;
}

// ---- Looking a component up ------------------------------------------------------

struct Lookup {
  bool found = false;
  int16_t error = 0;
  std::string host_name;
};

bool entry_exists(const std::string& path, int* error, struct stat* own_info = nullptr) {
  struct stat own;
  if (lstat(host_call_path(path), own_info ? own_info : &own) == 0) return true;
  *error = errno;
  return false;
}

// A regular file, a directory or a link to a regular file (`own` from
// lstat): what a search shows under the entry's own name, if it is a valid
// 8.3 name.
bool shown_as_itself(const std::string& path, const struct stat& own) {
  if (S_ISREG(own.st_mode) || S_ISDIR(own.st_mode)) return true;
  struct stat target;
  return S_ISLNK(own.st_mode) && stat(host_call_path(path), &target) == 0 && S_ISREG(target.st_mode);
}

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The kept table of a directory when it can stand for the directory without
// being read or looked into: unchanged since it was made (`state`, when
// known, is what the host said of the directory a moment ago), settled, and
// without links, whose targets could have changed. nullptr otherwise.
std::shared_ptr<const DirectoryTable> kept_table_as_is(const std::string& directory, const struct stat* state) {
  auto found = kept_tables.find(directory);
  if (found == kept_tables.end()) return nullptr;
  KeptTable& kept = found->second;
  if (kept.unsettled || kept.has_links || !kept.searchable) return nullptr;
  struct stat now;
  if (!state || state->st_ino == 0) {
    if (stat(host_call_path(directory), &now) != 0) return nullptr;
    state = &now;
  }
  if (!S_ISDIR(state->st_mode) || !same_state(kept, *state)) return nullptr;
  kept.last_use = ++use_counter;
  return kept.table;
}

// Whether a search shows the entry under its own name (see shown_as_itself).
bool shown_as_itself(const HostEntry& entry) { return entry.presented(); }

// An exact host name first, then a presented (or alias) name. In a
// directory that may be searched but not read, the lower-case form of the
// name is the one guess left.
Lookup look_up(const std::string& directory, const std::string& component, const struct stat* state) {
  Lookup result;
  std::string exact = cp437_to_utf8(component);
  // A kept table answers for the entries it holds; hidden names have no
  // kind in it, and are looked at.
  if (exact[0] != '.') {
    if (std::shared_ptr<const DirectoryTable> table = kept_table_as_is(directory, state)) {
      const HostEntry* entry = table->find_host_name(exact);
      if (entry && shown_as_itself(*entry)) {
        result.found = true;
        result.host_name = exact;
        return result;
      }
      // Not shown under its own name: the shown entry of that name comes
      // first (as below).
      if (const HostEntry* shown = table->find_dos_name(component); shown && (!entry || shown->presented())) {
        result.found = true;
        result.host_name = shown->host_name;
      } else if (entry) {
        result.found = true;
        result.host_name = exact;
      }
      return result;
    }
  }
  int error = 0;
  std::string exact_path = join_host_path(directory, exact);
  struct stat own;
  if (entry_exists(exact_path, &error, &own)) {
    result.found = true;
    result.host_name = exact;
    // An entry the drive does not show under its own name (a pipe, a link
    // to a directory) gives way to the shown entry that carries the name, so
    // that every name a search shows leads back to its own entry.
    if (!shown_as_itself(exact_path, own)) {
      int ignored = 0;
      if (std::shared_ptr<const DirectoryTable> table = directory_table(directory, &ignored)) {
        const HostEntry* entry = table->find_dos_name(component);
        if (entry && entry->presented()) result.host_name = entry->host_name;
      }
    }
    return result;
  }
  if (error != ENOENT && error != ENAMETOOLONG) {
    result.error = code_for_errno(error, PathNotFound);
    return result;
  }
  std::shared_ptr<const DirectoryTable> table = directory_table(directory, &error);
  if (table) {
    if (const HostEntry* entry = table->find_dos_name(component)) {
      result.found = true;
      result.host_name = entry->host_name;
    }
    return result;
  }
  if (error == EACCES) {
    std::string lower = lower_ascii(exact);
    int ignored = 0;
    if (lower != exact && entry_exists(join_host_path(directory, lower), &ignored)) {
      result.found = true;
      result.host_name = lower;
    }
    return result;
  }
  result.error = code_for_errno(error, PathNotFound);
  return result;
}

// ---- Spellings the user typed ----------------------------------------------

// By absolute DOS path (no "\" at its end), the host spelling of its last
// component: what the user typed, or the host name that spelling found.
std::unordered_map<std::string, std::string> spellings;
// Bit n set: a spelling's path has n components (bit 63: 63 or more). Most
// lookups then need not build the path to ask for one.
uint64_t spelled_depths = 0;

constexpr std::size_t DeepestSpelling = 63;

void note_spelling(const std::string& path, std::string spelling, std::size_t depth) {
  spellings[path] = std::move(spelling);
  spelled_depths |= uint64_t{1} << std::min(depth, DeepestSpelling);
}

bool may_be_spelled(std::size_t depth) { return (spelled_depths >> std::min(depth, DeepestSpelling) & 1) != 0; }

// The DOS path of the first `count` components, as spellings are keyed.
std::string dos_path_of(const std::vector<std::string>& components, std::size_t count) {
  std::string path(1, HostDrive);
  path += ':';
  for (std::size_t i = 0; i < count; ++i) {
    path += '\\';
    path += components[i];
  }
  return path;
}

// The host name a missing typed component is made under: as typed, but
// "backup." is BACKUP without extension (see look_up_typed), so that the
// file made is the one the same spelling finds again.
std::string name_to_make(const std::string& spelling) {
  if (spelling.size() > 1 && spelling.find('.') == spelling.size() - 1) return spelling.substr(0, spelling.size() - 1);
  return spelling;
}

// A component by the spelling the user typed (UTF-8): that exact host name;
// else the one host name equal to it apart from case; else the 8.3 name or
// alias it spells. Two host names that differ in case only are told apart by
// the 8.3 name, which the first of them in host order holds.
Lookup look_up_typed(const std::string& directory, const std::string& spelling) {
  Lookup result;
  // In a locale of another character set (Latin-1) the user's own host
  // names are in that set: typed, they are spelled so too, after UTF-8.
  const std::string local = locale_spelling(spelling);
  // Then without a trailing dot, as "backup." is made (name_to_make): its
  // 8.3 name alone would not find "longbackup" again.
  std::vector<std::string> names;
  for (const std::string& name : {spelling, local, name_to_make(spelling), name_to_make(local)}) {
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  int error = 0;
  for (const std::string& name : names) {
    if (entry_exists(join_host_path(directory, name), &error)) {
      result.found = true;
      result.host_name = name;
      return result;
    }
    if (error != ENOENT && error != ENAMETOOLONG) {
      result.error = code_for_errno(error, PathNotFound);
      return result;
    }
  }
  std::shared_ptr<const DirectoryTable> table = directory_table(directory, &error);
  if (!table) {
    // Searchable but not readable: the exact spelling was the one chance.
    if (error != EACCES) result.error = code_for_errno(error, PathNotFound);
    return result;
  }
  const HostEntry* alike = nullptr;
  int alike_count = 0;
  for (const std::string& name : names) {
    if (alike_count != 0) break;
    for (const HostEntry* entry : table->find_alike(name)) {
      alike = entry;
      ++alike_count;
    }
  }
  if (alike_count != 1) {
    bool exact = false;
    std::string dos_name = upper_ascii(utf8_to_cp437(spelling, &exact));
    // "BACKUP." is BACKUP without extension, as in DOS: the only way to type
    // an archive name without one, since every name without a dot gets ".vlx".
    if (dos_name.size() > 1 && dos_name.find('.') == dos_name.size() - 1) dos_name.pop_back();
    alike = exact ? table->find_dos_name(dos_name) : nullptr;
  }
  if (alike) {
    result.found = true;
    result.host_name = alike->host_name;
  }
  return result;
}

// A name from an archive (code page 437): only a host entry of that very
// name, case aside, stands for it, never one whose alias it happens to be.
// Of several entries equal apart from case, the one whose 8.3 name it is.
Lookup look_up_host_name(const std::string& directory, const std::string& component, const struct stat* state) {
  Lookup result;
  std::string exact = cp437_to_utf8(component);
  int error = 0;
  // A kept table answers for the entries it holds (see look_up).
  std::shared_ptr<const DirectoryTable> table = exact[0] != '.' ? kept_table_as_is(directory, state) : nullptr;
  bool exact_exists = false;
  bool exact_shown = false;
  if (table) {
    const HostEntry* entry = table->find_host_name(exact);
    exact_exists = entry != nullptr;
    exact_shown = exact_exists && shown_as_itself(*entry);
  } else {
    struct stat own;
    exact_exists = entry_exists(join_host_path(directory, exact), &error, &own);
    exact_shown = exact_exists && shown_as_itself(join_host_path(directory, exact), own);
  }
  if (exact_shown) {
    result.found = true;
    result.host_name = exact;
    return result;
  }
  if (!exact_exists && error != 0 && error != ENOENT && error != ENAMETOOLONG) {
    result.error = code_for_errno(error, PathNotFound);
    return result;
  }
  if (!table) table = directory_table(directory, &error);
  const HostEntry* chosen = nullptr;
  if (table) {
    const HostEntry* alike = nullptr;
    int alike_count = 0;
    table->for_each_alike(exact, [&](const HostEntry& entry) {
      if (entry.presented() && entry.dos_name == component) chosen = &entry;
      alike = &entry;
      ++alike_count;
    });
    if (!chosen && alike_count == 1) chosen = alike;
  } else if (!exact_exists && error != EACCES) {
    result.error = code_for_errno(error, PathNotFound);
    return result;
  }
  if (chosen) {
    result.found = true;
    result.host_name = chosen->host_name;
  } else if (exact_exists) {
    result.found = true;
    result.host_name = exact;
  }
  return result;
}

// `prefix` is the DOS path up to and including the component, or empty
// when no spelling can be that path's (may_be_spelled).
// `state` as for kept_table_as_is.
Lookup look_up_component(const std::string& directory, const std::string& prefix, const std::string& component,
                         LastName rule, const struct stat* state = nullptr) {
  if (!prefix.empty()) {
    auto spelled = spellings.find(prefix);
    if (spelled != spellings.end()) {
      Lookup found = look_up_typed(directory, spelled->second);
      // Missing: created as typed.
      if (!found.found && !found.error) found.host_name = name_to_make(spelled->second);
      return found;
    }
  }
  Lookup found = rule == LastName::HostName ? look_up_host_name(directory, component, state)
                                            : look_up(directory, component, state);
  if (!found.found && !found.error) found.host_name = cp437_to_utf8(component);
  return found;
}

bool holds_nul(const std::vector<std::string>& components) {
  return std::any_of(components.begin(), components.end(),
                     [](const std::string& c) { return c.find('\0') != std::string::npos; });
}

}  // namespace

const HostEntry* DirectoryTable::find_dos_name(std::string_view dos_name) const {
  uint32_t index = by_dos_name.find(entries, dos_name);
  return index == by_dos_name.None ? nullptr : &entries[index];
}

std::vector<const HostEntry*> DirectoryTable::find_alike(std::string_view host_name) const {
  std::vector<const HostEntry*> found;
  for_each_alike(host_name, [&](const HostEntry& entry) { found.push_back(&entry); });
  return found;
}

std::string fold_case(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

const HostEntry* DirectoryTable::find_host_name(std::string_view host_name) const {
  uint32_t index = by_host_name.find(entries, host_name);
  return index == by_host_name.None ? nullptr : &entries[index];
}

std::shared_ptr<const DirectoryTable> directory_table(const std::string& directory, int* error) {
  timespec start = change_clock();
  struct stat before;
  if (stat(host_call_path(directory), &before) != 0) {
    *error = errno;
    return nullptr;
  }
  if (!S_ISDIR(before.st_mode)) {
    *error = ENOTDIR;
    return nullptr;
  }
  auto found = kept_tables.find(directory);
  timespec foreign_change = later(before.st_mtim, before.st_ctim);
  if (found != kept_tables.end()) {
    KeptTable& kept = found->second;
    if (same_state(kept, before)) {
      if (!kept.unsettled && !(kept.has_links && links_changed(directory, *kept.table))) {
        kept.last_use = ++use_counter;
        return kept.table;
      }
      // Unchanged since the program's own last change: the changes still
      // to be caught are those of the tick seen before.
      if (kept.unsettled) foreign_change = kept.foreign_change;
    }
  }
  std::shared_ptr<DirectoryTable> table = read_table(directory, error);
  if (!table) {
    kept_tables.erase(directory);
    return nullptr;
  }
  if (found == kept_tables.end()) {
    make_room();
    found = kept_tables.emplace(directory, KeptTable{}).first;
  }
  KeptTable& kept = found->second;
  kept.device = before.st_dev;
  kept.inode = before.st_ino;
  kept.modified = before.st_mtim;
  kept.changed = before.st_ctim;
  kept.foreign_change = foreign_change;
  kept.unsettled = !settled(foreign_change, start);
  kept.has_links = std::any_of(table->entries.begin(), table->entries.end(),
                               [](const HostEntry& e) { return e.symbolic_link; });
  kept.searchable = access(host_call_path(directory), X_OK) == 0;
  kept.last_use = ++use_counter;
  kept.table = table;
  return table;
}

std::shared_ptr<const DirectoryTable> read_directory_table(const std::string& directory, int* error) {
  return read_table(directory, error);
}

namespace {

void add_to_kept(const std::string& directory, KeptTable& kept, HostEntry entry) {
  kept.has_links = kept.has_links || entry.symbolic_link;
  if (!add_entry(*kept.table, std::move(entry))) note_names_moved(directory);
}

void remove_from_kept(const std::string& directory, KeptTable& kept, const std::string& host_name) {
  if (remove_entry(*kept.table, host_name)) {
    // Ways through the entry itself end with it.
    forget_ways_through(join_host_path(directory, host_name));
  } else {
    note_names_moved(directory);
  }
}

void add_own_entry(const std::string& directory, HostEntry entry) {
  KeptTable* kept = table_for_own_change(directory);
  if (!kept) return;
  add_to_kept(directory, *kept, std::move(entry));
  take_times_after_own_change(directory, *kept);
}

HostEntry new_entry(const std::string& host_name, EntryKind kind) {
  HostEntry entry;
  entry.host_name = host_name;
  entry.kind = host_name[0] == '.' ? EntryKind::Hidden : kind;
  return entry;
}

}  // namespace

void note_entry_added(const std::string& directory, const std::string& host_name) {
  HostEntry entry;
  entry.host_name = host_name;
  entry.kind = entry_kind(directory, host_name, DT_UNKNOWN, &entry.symbolic_link);
  add_own_entry(directory, std::move(entry));
}

void note_entry_added(const std::string& directory, const std::string& host_name, EntryKind kind) {
  add_own_entry(directory, new_entry(host_name, kind));
}

void note_temporary_added(const std::string& directory) {
  KeptTable* kept = table_for_own_change(directory);
  if (kept) take_times_after_own_change(directory, *kept);
}

void note_entry_removed(const std::string& directory, const std::string& host_name) {
  KeptTable* kept = table_for_own_change(directory);
  if (!kept) return;
  remove_from_kept(directory, *kept, host_name);
  take_times_after_own_change(directory, *kept);
}

void note_entry_moved(const std::string& from_directory, const std::string& from_name, const std::string& to_directory,
                      const std::string& to_name, EntryKind kind) {
  if (from_directory != to_directory) {
    note_entry_removed(from_directory, from_name);
    note_entry_added(to_directory, to_name, kind);
    return;
  }
  KeptTable* kept = table_for_own_change(from_directory);
  if (!kept) return;
  remove_from_kept(from_directory, *kept, from_name);
  add_to_kept(to_directory, *kept, new_entry(to_name, kind));
  take_times_after_own_change(to_directory, *kept);
}

void forget_directory_tables() {
  kept_tables.clear();
  known_directories.clear();
  working.known = false;
}

std::string join_host_path(const std::string& directory, const std::string& name) {
  if (name.empty()) return directory;
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  path += directory;
  if (directory.empty() || directory.back() != '/') path += '/';
  path += name;
  return path;
}

const char* host_call_path(const std::string& path) {
  if (relative_base.empty() || path.compare(0, relative_base.size(), relative_base) != 0) return path.c_str();
#ifndef NDEBUG
  // Whoever changes the working directory (a test) names it again first.
  struct stat now;
  assert(stat(".", &now) == 0 && now.st_dev == relative_base_identity.st_dev &&
         now.st_ino == relative_base_identity.st_ino);
#endif
  if (path.size() == relative_base.size()) return ".";
  if (path[relative_base.size()] != '/') return path.c_str();
  return path.c_str() + relative_base.size() + 1;
}

std::string ResolvedPath::host_path() const { return is_root ? std::string("/") : join_host_path(directory, host_name); }

namespace {

// The path last taken apart for a resolution: a file's path is resolved
// more than once on its way. A resolution never starts another, so the
// parts stay as they are while one uses them.
struct SplitPath {
  std::string absolute;
  DosPathParts parts;
};
SplitPath last_split;

const DosPathParts& split_for_resolution(std::string_view absolute) {
  if (last_split.absolute != absolute) {
    last_split.parts = split_absolute_path(absolute);
    last_split.absolute = absolute;
  }
  return last_split.parts;
}

}  // namespace

ResolvedPath resolve_dos_path(std::string_view absolute, LastName last) {
  bool confirmed = working_confirmed;
  working_confirmed = false;
  ResolvedPath resolved;
  const DosPathParts& parts = split_for_resolution(absolute);
  resolved.trailing_separator = parts.trailing_separator;
  if (parts.drive != HostDrive || holds_nul(parts.components)) {
    resolved.error = PathNotFound;
    return resolved;
  }
  resolved.directory = "/";
  if (parts.components.empty()) {
    resolved.is_root = true;
    resolved.exists = true;
    return resolved;
  }
  std::size_t first = 0;
  // Below a directory whose way is known, the directories above it are
  // neither looked at nor read.
  struct stat known_state;
  if (const KnownDirectory* known = known_way(parts.components, confirmed, &known_state)) {
    resolved.directory = known->host;
    first = known->dos_components.size();
  }
  for (std::size_t i = first; i < parts.components.size(); ++i) {
    const std::string& component = parts.components[i];
    bool is_last = i + 1 == parts.components.size();
    std::string prefix = may_be_spelled(i + 1) ? dos_path_of(parts.components, i + 1) : std::string();
    // The known directory was looked at a moment ago; the others were not.
    Lookup found = look_up_component(resolved.directory, prefix, component, is_last ? last : LastName::AnyName,
                                     i == first ? &known_state : nullptr);
    if (!is_last) {
      if (!found.found) {
        resolved.error = found.error ? found.error : static_cast<int16_t>(PathNotFound);
        return resolved;
      }
      resolved.directory = join_host_path(resolved.directory, found.host_name);
      continue;
    }
    resolved.error = found.error;
    resolved.exists = found.found;
    resolved.host_name = found.host_name;
  }
  if (first + 1 < parts.components.size() && !resolved.error) {
    remember_directory(parts.components, parts.components.size() - 1, resolved.directory);
  }
  return resolved;
}

std::string nearest_existing_directory(std::string_view absolute) {
  DosPathParts parts = split_absolute_path(absolute);
  if (parts.drive != HostDrive) return std::string();
  std::string directory = "/";
  std::string prefix(1, HostDrive);
  prefix += ':';
  for (const std::string& component : parts.components) {
    prefix += '\\';
    prefix += component;
    Lookup found = look_up_component(directory, prefix, component, LastName::AnyName);
    if (!found.found) break;
    std::string next = join_host_path(directory, found.host_name);
    struct stat info;
    if (stat(host_call_path(next), &info) != 0 || !S_ISDIR(info.st_mode)) break;
    directory = next;
  }
  return directory;
}

namespace {

// Whether the entry `name` of `directory`, whose 8.3 name as it stands is
// `exact`, is the only entry with that 8.3 name, and so holds it. Only the
// names are read.
bool holds_own_short_name(const std::string& directory, const std::string& name, const std::string& exact) {
  DIR* handle = opendir(host_call_path(directory));
  if (!handle) return false;
  std::string folded = fold_case(name);
  bool alone = true;
  errno = 0;
  while (dirent* item = readdir(handle)) {
    std::string_view other = item->d_name;
    if (other == name) continue;
    bool ascii = std::all_of(other.begin(), other.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Plain names are the same 8.3 name when equal apart from case.
    if (ascii ? fold_case(other) == folded : exact_short_name(other) == exact) {
      alone = false;
      break;
    }
  }
  if (errno != 0) alone = false;
  closedir(handle);
  return alone;
}

// The 8.3 name of the existing entry `host_name` of `directory`, for the DOS
// form of a path through it. A directory that is not kept is listed, not
// named, when the entry's host name is an 8.3 name (without the "~" of an
// alias, which an alias of the presented entries could take first): it is
// the entry's own unless another entry is the same 8.3 name. Directories on
// the way are large at times, and named only to be passed through.
std::string dos_name_in(const std::string& directory, const std::string& host_name) {
  std::string exact = exact_short_name(host_name);
  if (!exact.empty() && exact.find('~') == std::string::npos && !kept_tables.count(directory) &&
      holds_own_short_name(directory, host_name, exact)) {
    return exact;
  }
  int error = 0;
  std::shared_ptr<const DirectoryTable> table = directory_table(directory, &error);
  const HostEntry* entry = table ? table->find_host_name(host_name) : nullptr;
  // Unreadable directory: the name as it would most likely be presented.
  return entry && !entry->dos_name.empty() ? entry->dos_name : upper_ascii(utf8_to_cp437(host_name));
}

// The working directory's host path. One that has been removed has no
// path for getcwd; the kernel still knows where it was, and names below it
// then lead into a directory that is gone (code 3) rather than anywhere else.
// Empty when even that is unknown.
std::string working_host_directory() {
  // Asked once per extracted file: a buffer on the stack, not one of the heap.
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer)) {
    std::string cwd(buffer);
    take_relative_base(cwd);
    return cwd;
  }
  if (errno == ERANGE) {
    if (char* longer = getcwd(nullptr, 0)) {
      std::string cwd = longer;
      std::free(longer);
      take_relative_base(cwd);
      return cwd;
    }
  }
  // Removed: its old path leads elsewhere, if anywhere.
  relative_base.clear();
  char link[PATH_MAX];
  ssize_t n = readlink("/proc/self/cwd", link, sizeof link);
  if (n <= 0 || n == static_cast<ssize_t>(sizeof link) || link[0] != '/') return std::string();
  std::string cwd(link, static_cast<std::size_t>(n));
  constexpr std::string_view Removed = " (deleted)";
  if (cwd.ends_with(Removed)) cwd.erase(cwd.size() - Removed.size());
  return cwd;
}

}  // namespace

std::string current_dos_directory() {
  std::string cwd = working_host_directory();
  // A component no host name can hold: every path below it leads nowhere,
  // so relative names cannot fall back to the root.
  if (cwd.empty()) return std::string(1, HostDrive) + ":\\" + std::string(1, '\0');
  if (working.known && working.way.host == cwd) {
    working_confirmed = true;
    return working.dos;
  }

  std::string out(1, HostDrive);
  out += ':';
  std::string directory = "/";
  std::size_t start = 0;
  while (start < cwd.size()) {
    std::size_t end = cwd.find('/', start);
    if (end == std::string::npos) end = cwd.size();
    std::string component = cwd.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    out += '\\';
    out += dos_name_in(directory, component);
    directory = join_host_path(directory, component);
  }
  if (out.size() == 2) out += '\\';
  struct stat info;
  working.known = stat(cwd.c_str(), &info) == 0;
  if (working.known) {
    working.dos = out;
    working.way = KnownDirectory{split_absolute_path(out).components, cwd, info.st_dev, info.st_ino, 0};
  }
  return out;
}

namespace {

// The DOS form of the path of these host spellings from the root, each
// looked up as typed and remembered (see take_typed_path).
std::string take_host_names(const std::vector<std::string>& names, bool trailing_separator) {
  std::string out(1, HostDrive);
  out += ':';
  std::string directory = "/";
  bool reachable = true;  // every component so far exists
  std::size_t depth = 0;
  for (const std::string& name : names) {
    ++depth;
    Lookup found;
    if (reachable) found = look_up_typed(directory, name);
    std::string dos_name;
    std::string spelling = name;
    if (found.found) {
      dos_name = dos_name_in(directory, found.host_name);
      spelling = found.host_name;
      directory = join_host_path(directory, found.host_name);
    } else {
      reachable = false;
      dos_name = upper_ascii(utf8_to_cp437(name));
    }
    out += '\\';
    out += dos_name;
    note_spelling(out, spelling, depth);
  }
  if (trailing_separator) out += '\\';
  return out;
}

}  // namespace

std::string take_typed_path(std::string_view typed) {
  // A spelling can lead a known way elsewhere.
  known_directories.clear();
  std::string_view rest = typed;
  if (rest.size() >= 2 && rest[1] == ':') {
    char drive = rest[0];
    drive = upper_ascii(drive);
    // Other drives do not exist: nothing to look up.
    if (drive != HostDrive) return absolute_dos_path(typed, std::string_view());
    rest.remove_prefix(2);
  }
  // Host spellings (UTF-8), the working directory's as the host has them.
  std::vector<std::string> names;
  if (rest.empty() || !is_path_separator(rest[0])) {
    std::string cwd = working_host_directory();
    if (cwd.empty()) return absolute_dos_path(typed, current_dos_directory());
    std::size_t start = 0;
    while (start < cwd.size()) {
      std::size_t end = cwd.find('/', start);
      if (end == std::string::npos) end = cwd.size();
      if (end > start) names.push_back(cwd.substr(start, end - start));
      start = end + 1;
    }
  }
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !is_path_separator(rest[end])) ++end;
    std::string_view part = rest.substr(start, end - start);
    if (part == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!part.empty() && part != ".") {
      names.push_back(cp437_to_utf8(part));
    }
    start = end + 1;
  }
  if (std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.find('\0') != std::string::npos; })) {
    return absolute_dos_path(typed, current_dos_directory());
  }
  return take_host_names(names, names.empty() || (!rest.empty() && is_path_separator(rest.back())));
}

std::string take_host_path(std::string_view host) {
  known_directories.clear();
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < host.size()) {
    std::size_t end = std::min(host.find('/', start), host.size());
    std::string_view part = host.substr(start, end - start);
    if (!part.empty() && part != ".") names.emplace_back(part);
    start = end + 1;
  }
  return take_host_names(names, names.empty());
}

void remember_spelling(std::string_view absolute, std::string_view spelling) {
  DosPathParts parts = split_absolute_path(absolute);
  std::size_t cut = spelling.find_last_of("\\/");
  std::string_view name = cut == std::string_view::npos ? spelling : spelling.substr(cut + 1);
  if (parts.drive != HostDrive || parts.components.empty() || name.empty()) return;
  note_spelling(dos_path_of(parts.components, parts.components.size()), cp437_to_utf8(name), parts.components.size());
  known_directories.clear();
}

void keep_directory_names(std::string_view absolute) {
  DosPathParts parts = split_absolute_path(absolute);
  DosPathParts working_parts = split_absolute_path(current_dos_directory());
  std::size_t below = working_parts.components.size();
  if (parts.drive != HostDrive || holds_nul(parts.components) || parts.components.size() <= below ||
      !std::equal(working_parts.components.begin(), working_parts.components.end(), parts.components.begin())) {
    return;
  }
  std::string directory = working_host_directory();
  if (directory.empty()) return;
  for (std::size_t i = below; i < parts.components.size(); ++i) {
    std::string prefix = dos_path_of(parts.components, i + 1);
    Lookup found = look_up_component(directory, prefix, parts.components[i], LastName::AnyName);
    if (!found.found) return;
    directory = join_host_path(directory, found.host_name);
    struct stat info;
    if (stat(host_call_path(directory), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    note_spelling(prefix, found.host_name, i + 1);
  }
}

void forget_spellings() {
  spellings.clear();
  spelled_depths = 0;
}

int16_t code_for_errno(int error, int16_t missing) {
  note_host_cause(error);
  switch (error) {
    case 0: return NoError;
    case ENOENT: return missing;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return PathNotFound;
    case EMFILE:
    case ENFILE: return TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case ETXTBSY: return AccessDenied;
    case EBADF: return InvalidHandle;
    case EXDEV: return NotSameDevice;
    case EROFS: return WriteProtected;
    default: return OtherHostError;
  }
}

}  // namespace platform::host
