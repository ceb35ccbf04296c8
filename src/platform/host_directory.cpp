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

ResolvedPath resolve_dos_path(std::string_view absolute) {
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
  for (std::size_t i = 0; i < parts.components.size(); ++i) {
    const std::string& component = parts.components[i];
    Lookup found = look_up(resolved.directory, component);
    bool last = i + 1 == parts.components.size();
    if (!last) {
      if (!found.found) {
        resolved.error = found.error ? found.error : static_cast<int16_t>(PathNotFound);
        return resolved;
      }
      resolved.directory = join_host_path(resolved.directory, found.host_name);
      continue;
    }
    resolved.error = found.error;
    resolved.exists = found.found;
    resolved.host_name = found.found ? found.host_name : cp437_to_utf8(component);
  }
  return resolved;
}

std::string nearest_existing_directory(std::string_view absolute) {
  DosPathParts parts = split_absolute_path(absolute);
  if (parts.drive != HostDrive) return std::string();
  std::string directory = "/";
  for (const std::string& component : parts.components) {
    Lookup found = look_up(directory, component);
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
