#include "platform/host_directory.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/charset.h"
#include "platform/dos_names.h"
#include "platform/dos_paths.h"
#include "platform/error_codes.h"

namespace platform::host {

namespace {

// ---- Reading a directory -----------------------------------------------------

// A directory changed this recently may change again within the same tick
// of its change time (a second on some file systems, two on FAT), which the
// check on use would not see: such a table is used once and not kept.
constexpr time_t UnsettledSeconds = 3;
constexpr std::size_t CachedTables = 8;

EntryKind kind_behind_link(const std::string& path) {
  struct stat target;
  if (stat(path.c_str(), &target) != 0) return EntryKind::Other;
  if (S_ISREG(target.st_mode)) return EntryKind::File;
  if (S_ISDIR(target.st_mode)) return EntryKind::LinkedDirectory;
  return EntryKind::Other;
}

// The kind of one entry; *link is set when a symbolic link had to be followed.
EntryKind entry_kind(const std::string& directory, const dirent& item, bool* link) {
  const std::string name = item.d_name;
  if (name[0] == '.') return EntryKind::Hidden;
  switch (item.d_type) {
    case DT_REG: return EntryKind::File;
    case DT_DIR: return EntryKind::Directory;
    case DT_LNK: *link = true; return kind_behind_link(join_host_path(directory, name));
    case DT_UNKNOWN: break;
    default: return EntryKind::Other;
  }
  std::string path = join_host_path(directory, name);
  struct stat own;
  if (lstat(path.c_str(), &own) != 0) return EntryKind::Other;
  if (S_ISREG(own.st_mode)) return EntryKind::File;
  if (S_ISDIR(own.st_mode)) return EntryKind::Directory;
  if (S_ISLNK(own.st_mode)) {
    *link = true;
    return kind_behind_link(path);
  }
  return EntryKind::Other;
}

// Reads the directory; *keepable says whether nothing in it can change its
// naming without changing the directory itself.
std::shared_ptr<DirectoryTable> read_table(const std::string& directory, int* error, bool* keepable) {
  DIR* handle = opendir(directory.c_str());
  if (!handle) {
    *error = errno;
    return nullptr;
  }
  auto table = std::make_shared<DirectoryTable>();
  bool link = false;
  for (;;) {
    errno = 0;
    dirent* item = readdir(handle);
    if (!item) break;
    std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    HostEntry entry;
    entry.host_name = std::string(name);
    entry.kind = entry_kind(directory, *item, &link);
    table->entries.push_back(std::move(entry));
  }
  int read_error = errno;
  closedir(handle);
  if (read_error != 0) {
    *error = read_error;
    return nullptr;
  }
  *keepable = !link;

  std::vector<HostEntry>& entries = table->entries;
  std::sort(entries.begin(), entries.end(),
            [](const HostEntry& a, const HostEntry& b) { return a.host_name < b.host_name; });
  std::vector<NamedEntry> named(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    named[i].host_name = entries[i].host_name;
    named[i].presented = entries[i].presented();
  }
  // Already in host-name order, and host names are distinct: the order stays.
  assign_dos_names(named);
  table->by_dos_name.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].dos_name = std::move(named[i].dos_name);
    if (entries[i].dos_name.empty()) continue;
    table->by_dos_name.emplace(entries[i].dos_name, static_cast<uint32_t>(i));
    if (entries[i].presented()) table->presented_order.push_back(static_cast<uint32_t>(i));
  }
  std::sort(table->presented_order.begin(), table->presented_order.end(),
            [&](uint32_t a, uint32_t b) { return entries[a].dos_name < entries[b].dos_name; });
  return table;
}

// ---- Tables kept between calls -------------------------------------------------

struct KeptTable {
  std::string directory;
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  uint64_t last_use = 0;
  std::shared_ptr<const DirectoryTable> table;
};

std::vector<KeptTable> kept_tables;
uint64_t use_counter = 0;

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

void keep_table(const std::string& directory, const struct stat& before, std::shared_ptr<const DirectoryTable> table) {
  if (kept_tables.size() >= CachedTables) {
    auto oldest = std::min_element(kept_tables.begin(), kept_tables.end(),
                                   [](const KeptTable& a, const KeptTable& b) { return a.last_use < b.last_use; });
    kept_tables.erase(oldest);
  }
  kept_tables.push_back(
      KeptTable{directory, before.st_dev, before.st_ino, before.st_mtim, before.st_ctim, ++use_counter, std::move(table)});
}

// ---- Looking a component up ------------------------------------------------------

struct Lookup {
  bool found = false;
  int16_t error = 0;
  std::string host_name;
};

bool entry_exists(const std::string& path, int* error, struct stat* own_info = nullptr) {
  struct stat own;
  if (lstat(path.c_str(), own_info ? own_info : &own) == 0) return true;
  *error = errno;
  return false;
}

// A regular file, a directory or a link to a regular file (`own` from
// lstat): what a search shows under the entry's own name, if it is a valid
// 8.3 name.
bool shown_as_itself(const std::string& path, const struct stat& own) {
  if (S_ISREG(own.st_mode) || S_ISDIR(own.st_mode)) return true;
  struct stat target;
  return S_ISLNK(own.st_mode) && stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode);
}

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// An exact host name first, then a presented (or alias) name. In a
// directory that may be searched but not read, the lower-case form of the
// name is the one guess left.
Lookup look_up(const std::string& directory, const std::string& component) {
  Lookup result;
  std::string exact = cp437_to_utf8(component);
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

char lower_letter(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case as the path rule knows it: a to z only.
bool equal_apart_from_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_letter(a[i]) != lower_letter(b[i])) return false;
  }
  return true;
}

// A component by the spelling the user typed (UTF-8): that exact host name;
// else the one host name equal to it apart from case; else the 8.3 name or
// alias it spells. Two host names that differ in case only are told apart by
// the 8.3 name, which the first of them in host order holds.
Lookup look_up_typed(const std::string& directory, const std::string& spelling) {
  Lookup result;
  int error = 0;
  if (entry_exists(join_host_path(directory, spelling), &error)) {
    result.found = true;
    result.host_name = spelling;
    return result;
  }
  if (error != ENOENT && error != ENAMETOOLONG) {
    result.error = code_for_errno(error, PathNotFound);
    return result;
  }
  std::shared_ptr<const DirectoryTable> table = directory_table(directory, &error);
  if (!table) {
    // Searchable but not readable: the exact spelling was the one chance.
    if (error != EACCES) result.error = code_for_errno(error, PathNotFound);
    return result;
  }
  const HostEntry* alike = nullptr;
  int alike_count = 0;
  for (const HostEntry& entry : table->entries) {
    if (equal_apart_from_case(entry.host_name, spelling)) {
      alike = &entry;
      ++alike_count;
    }
  }
  if (alike_count != 1) {
    bool exact = false;
    std::string dos_name = upper_ascii(utf8_to_cp437(spelling, &exact));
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
Lookup look_up_host_name(const std::string& directory, const std::string& component) {
  Lookup result;
  std::string exact = cp437_to_utf8(component);
  int error = 0;
  struct stat own;
  bool exact_exists = entry_exists(join_host_path(directory, exact), &error, &own);
  if (exact_exists && shown_as_itself(join_host_path(directory, exact), own)) {
    result.found = true;
    result.host_name = exact;
    return result;
  }
  if (!exact_exists && error != ENOENT && error != ENAMETOOLONG) {
    result.error = code_for_errno(error, PathNotFound);
    return result;
  }
  std::shared_ptr<const DirectoryTable> table = directory_table(directory, &error);
  const HostEntry* chosen = nullptr;
  if (table) {
    const HostEntry* alike = nullptr;
    int alike_count = 0;
    for (const HostEntry& entry : table->entries) {
      if (!equal_apart_from_case(entry.host_name, exact)) continue;
      if (entry.presented() && entry.dos_name == component) chosen = &entry;
      alike = &entry;
      ++alike_count;
    }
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

// `prefix` is the DOS path up to and including the component.
Lookup look_up_component(const std::string& directory, const std::string& prefix, const std::string& component,
                         LastName rule) {
  if (!spellings.empty()) {
    auto spelled = spellings.find(prefix);
    if (spelled != spellings.end()) {
      Lookup found = look_up_typed(directory, spelled->second);
      // Missing: created as typed.
      if (!found.found && !found.error) found.host_name = spelled->second;
      return found;
    }
  }
  Lookup found = rule == LastName::HostName ? look_up_host_name(directory, component) : look_up(directory, component);
  if (!found.found && !found.error) found.host_name = cp437_to_utf8(component);
  return found;
}

bool holds_nul(const std::vector<std::string>& components) {
  return std::any_of(components.begin(), components.end(),
                     [](const std::string& c) { return c.find('\0') != std::string::npos; });
}

}  // namespace

const HostEntry* DirectoryTable::find_dos_name(std::string_view dos_name) const {
  auto it = by_dos_name.find(std::string(dos_name));
  return it == by_dos_name.end() ? nullptr : &entries[it->second];
}

const HostEntry* DirectoryTable::find_host_name(std::string_view host_name) const {
  auto it = std::lower_bound(entries.begin(), entries.end(), host_name,
                             [](const HostEntry& e, std::string_view name) { return e.host_name < name; });
  return it != entries.end() && it->host_name == host_name ? &*it : nullptr;
}

std::shared_ptr<const DirectoryTable> directory_table(const std::string& directory, int* error) {
  struct stat before;
  if (stat(directory.c_str(), &before) != 0) {
    *error = errno;
    return nullptr;
  }
  if (!S_ISDIR(before.st_mode)) {
    *error = ENOTDIR;
    return nullptr;
  }
  for (KeptTable& kept : kept_tables) {
    if (kept.directory == directory && kept.device == before.st_dev && kept.inode == before.st_ino &&
        same_time(kept.modified, before.st_mtim) && same_time(kept.changed, before.st_ctim)) {
      kept.last_use = ++use_counter;
      return kept.table;
    }
  }
  kept_tables.erase(std::remove_if(kept_tables.begin(), kept_tables.end(),
                                   [&](const KeptTable& kept) { return kept.directory == directory; }),
                    kept_tables.end());
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  bool keepable = false;
  std::shared_ptr<const DirectoryTable> table = read_table(directory, error, &keepable);
  if (table && keepable && before.st_mtim.tv_sec + UnsettledSeconds < now.tv_sec) keep_table(directory, before, table);
  return table;
}

void forget_directory_tables() { kept_tables.clear(); }

std::string join_host_path(const std::string& directory, const std::string& name) {
  if (name.empty()) return directory;
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

std::string ResolvedPath::host_path() const { return is_root ? std::string("/") : join_host_path(directory, host_name); }

ResolvedPath resolve_dos_path(std::string_view absolute, LastName last) {
  ResolvedPath resolved;
  DosPathParts parts = split_absolute_path(absolute);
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
  std::string prefix(1, HostDrive);
  prefix += ':';
  for (std::size_t i = 0; i < parts.components.size(); ++i) {
    const std::string& component = parts.components[i];
    bool is_last = i + 1 == parts.components.size();
    if (!spellings.empty()) {
      prefix += '\\';
      prefix += component;
    }
    Lookup found = look_up_component(resolved.directory, prefix, component, is_last ? last : LastName::AnyName);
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
    if (stat(next.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) break;
    directory = next;
  }
  return directory;
}

namespace {

// The working directory's host path. One that has been removed has no
// path for getcwd; the kernel still knows where it was, and names below it
// then lead into a directory that is gone (code 3) rather than anywhere else.
// Empty when even that is unknown.
std::string working_host_directory() {
  if (char* buffer = getcwd(nullptr, 0)) {
    std::string cwd = buffer;
    std::free(buffer);
    return cwd;
  }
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
    int error = 0;
    std::shared_ptr<const DirectoryTable> table = directory_table(directory, &error);
    const HostEntry* entry = table ? table->find_host_name(component) : nullptr;
    out += '\\';
    // Unreadable directory: the name as it would most likely be presented.
    out += entry && !entry->dos_name.empty() ? entry->dos_name : upper_ascii(utf8_to_cp437(component));
    directory = join_host_path(directory, component);
  }
  if (out.size() == 2) out += '\\';
  return out;
}

std::string take_typed_path(std::string_view typed) {
  std::string_view rest = typed;
  if (rest.size() >= 2 && rest[1] == ':') {
    char drive = rest[0];
    if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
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

  std::string out(1, HostDrive);
  out += ':';
  std::string directory = "/";
  bool reachable = true;  // every component so far exists
  for (const std::string& name : names) {
    Lookup found;
    if (reachable) found = look_up_typed(directory, name);
    std::string dos_name;
    std::string spelling = name;
    if (found.found) {
      int error = 0;
      std::shared_ptr<const DirectoryTable> table = directory_table(directory, &error);
      const HostEntry* entry = table ? table->find_host_name(found.host_name) : nullptr;
      dos_name = entry && !entry->dos_name.empty() ? entry->dos_name : upper_ascii(utf8_to_cp437(found.host_name));
      spelling = found.host_name;
      directory = join_host_path(directory, found.host_name);
    } else {
      reachable = false;
      dos_name = upper_ascii(utf8_to_cp437(name));
    }
    out += '\\';
    out += dos_name;
    spellings[out] = spelling;
  }
  if (names.empty() || (!rest.empty() && is_path_separator(rest.back()))) out += '\\';
  return out;
}

void remember_spelling(std::string_view absolute, std::string_view spelling) {
  DosPathParts parts = split_absolute_path(absolute);
  std::size_t cut = spelling.find_last_of("\\/");
  std::string_view name = cut == std::string_view::npos ? spelling : spelling.substr(cut + 1);
  if (parts.drive != HostDrive || parts.components.empty() || name.empty()) return;
  std::string key(1, HostDrive);
  key += ':';
  for (const std::string& component : parts.components) {
    key += '\\';
    key += component;
  }
  spellings[key] = cp437_to_utf8(name);
}

void forget_spellings() { spellings.clear(); }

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
    case EBADF: return 6;    // invalid handle
    case EXDEV: return 17;   // not the same device
    case EROFS: return 19;   // write-protected
    default: return OtherHostError;
  }
}

}  // namespace platform::host
