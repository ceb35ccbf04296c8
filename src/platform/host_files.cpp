// The host file system as drive C:. Paths are made absolute, resolved
// component by component to host paths (host_directory.h), and the host's
// errno values become the program's codes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/charset.h"
#include "platform/dos_names.h"
#include "platform/dos_paths.h"
#include "platform/error_codes.h"
#include "platform/files.h"
#include "platform/host_directory.h"
#include "platform/process.h"

namespace platform {

namespace {

using host::ResolvedPath;

constexpr mode_t AllWrite = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr uint8_t NoAttributes = 0;

bool fail_io(int16_t code) {
  set_io_result(code);
  return false;
}

FileHandle fail_open(int16_t code) {
  set_io_result(code);
  return NoFile;
}

bool fail_attributes(int16_t code) {
  last_error = code;
  return false;
}

// A full disk or the process's file-size limit ends a write short; that
// is the caller's business, not an error.
bool is_full_disk(int error) { return error == ENOSPC || error == EFBIG || error == EDQUOT; }

// A handle for fchmod and fchown on what `path` names itself; a link is not
// followed (ELOOP). The mode is not asked for: a file its owner may not read
// may still be written.
int open_not_following(const char* path) {
  constexpr int Flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(path, O_RDONLY | Flags);
  if (fd < 0 && errno == EACCES) fd = ::open(path, O_WRONLY | Flags);
  return fd;
}

// A handle on the file the program has just written under `path`, for its
// owner and permissions; -1 when something else stands there now: a link
// (not followed), no regular file, or one with a second name, which
// another user could have given it to have the program change theirs.
int open_own_file(const char* path, struct stat& info) {
  int fd = open_not_following(path);
  if (fd < 0) return -1;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A file that replaces another (an archive made again, an extracted file
// the user let overwrite) keeps what Linux knew of the old one and the
// archive does not: its permission bits, so that a private file stays
// private and a script executable, and where the host lets the program,
// its owner and group. Another group gets only what the old one shared
// with everyone: none at all would shut out exactly its members from a
// file that all others may read.
//
// Owner and permissions are set through a handle, never by name: in a
// folder others may write, the name could be swapped for a link to another
// file (/etc/shadow, when root extracts) between the making and this.
void keep_permissions(const char* replacement, const struct stat& old) {
  struct stat now;
  int fd = open_own_file(replacement, now);
  if (fd < 0) return;
  if (now.st_uid != old.st_uid && fchown(fd, old.st_uid, old.st_gid) == 0) now.st_gid = old.st_gid;
  if (now.st_gid != old.st_gid && fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0) {
    now.st_gid = old.st_gid;
  }
  mode_t mode = old.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
  if (now.st_gid != old.st_gid) mode &= ~(S_IRWXG & ~((mode & S_IRWXO) << 3));
  if ((now.st_mode & 07777) != mode) fchmod(fd, mode);
  ::close(fd);
}

// What a new file gets from the host: 0666 less the umask.
mode_t default_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

uint8_t attributes_of(const struct stat& info) {
  uint8_t attributes = S_ISDIR(info.st_mode) ? AttrDirectory : AttrArchive;
  if (!(info.st_mode & S_IWUSR)) attributes |= AttrReadOnly;
  return attributes;
}

// Signals held from the making of a named temporary file, where a file
// without a name was asked for, until create_unnamed_file has enrolled it
// for removal. A file without a name needs no holding: it leaves nothing
// behind whatever ends the run, and most extracted files are such.
std::optional<SignalsHeld> held_until_enrolled;

// The temporary file the host file system made last: its DOS name, and
// its host directory and name.
std::string last_temporary;
std::string last_temporary_directory;
std::string last_temporary_name;
// It is not in its directory's kept table yet (host::note_temporary_added).
bool last_temporary_unlisted = false;

// A file without a name (O_TMPFILE), made for a name that is free: it gets
// that name only when it is complete, and a run that is killed before
// leaves nothing behind. The caller's close writes out what waits and
// reports its errors, but leaves the handle open: the file needs it until
// replace_file links it under its name or remove_file lets it go. `name` is
// the DOS path the callers know it by.
struct UnnamedFile {
  int handle = -1;
  bool closed = false;  // by the caller: the handle is left to close here
  std::string name;
};
UnnamedFile unnamed;

// A file without a name is linked in by its handle, or, where the kernel
// refuses that to a process without a capability, through /proc/self/fd;
// without /proc none is made, so that the second way is always there.
bool can_link_unnamed() {
  static const bool can = access("/proc/self/fd", X_OK) == 0;
  return can;
}

// Unnamed files are linked in by their handle until the kernel refuses
// that once; then through /proc.
bool link_by_handle = true;

// A temporary name no other file has: a leading "." keeps it out of every
// directory search, so that it is never stored nor mistaken for an 8.3
// name; upper case, so that its DOS form leads back to it.
std::string next_temporary_name() {
  static unsigned counter = 0;
  static const std::string prefix = ".VLX" + std::to_string(getpid()) + "-";
  char number[16];
  char* end = std::to_chars(number, number + sizeof number, ++counter).ptr;
  std::string name;
  name.reserve(prefix.size() + sizeof number + 4);
  name += prefix;
  name.append(number, end);
  name += ".TMP";
  return name;
}

// Whether an absolute DOS path names the working directory or a folder
// above it.
bool on_way_to_working_directory(std::string_view absolute) {
  if (absolute.size() > 3 && absolute.back() == '\\') absolute.remove_suffix(1);
  std::string working = host::current_dos_directory();
  return working.compare(0, absolute.size(), absolute) == 0 &&
         (working.size() == absolute.size() || absolute.back() == '\\' || working[absolute.size()] == '\\');
}

// As the kernel's protected_symlinks has it, also where it is off: a link
// another user put into a folder everyone may write (/tmp) is not followed,
// since it could lead the program onto any file of the user running it.
// One of the folder's owner is followed, as are the user's own.
bool may_follow(const std::string& link, const struct stat& link_info) {
  if (link_info.st_uid == geteuid()) return true;
  std::size_t cut = link.rfind('/');
  std::string folder = cut == 0 || cut == std::string::npos ? std::string("/") : link.substr(0, cut);
  struct stat info;
  if (stat(host::host_call_path(folder), &info) != 0) return false;
  bool shared = (info.st_mode & S_ISVTX) != 0 && (info.st_mode & S_IWOTH) != 0;
  return !shared || info.st_uid == link_info.st_uid;
}

// What a link holds; empty when it cannot be read. The size lstat gives is
// only a hint (0 for the links of /proc).
std::string read_link(const std::string& link, const struct stat& info) {
  std::string target(std::max<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, 256), '\0');
  for (;;) {
    ssize_t length = readlink(host::host_call_path(link), target.data(), target.size());
    if (length <= 0) return std::string();
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    if (target.size() > PATH_MAX) return std::string();
    target.resize(target.size() * 2);
  }
}

// Links followed in a row before a name counts as leading nowhere (the
// kernel's own limit).
constexpr int MaxLinks = 40;

FileIdentity identity_of(const struct stat& info) {
  return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

class HostFileSystem : public FileSystem {
 public:
  std::string make_absolute(std::string_view path) override {
    // Each step of a file hands on the same absolute path.
    if (!last_absolute.empty() && path == last_absolute) return last_absolute;
    std::string current = needs_current_directory(path) ? host::current_dos_directory() : std::string();
    std::string absolute = absolute_dos_path(path, current);
    // Only a path that was absolute already: it stays so whatever the
    // working directory.
    if (absolute == path) last_absolute = absolute;
    return absolute;
  }

  ResolvedPath resolve(std::string_view path, host::LastName last = host::LastName::AnyName) {
    return host::resolve_dos_path(make_absolute(path), last);
  }

  std::string take_typed_path(std::string_view typed) override { return host::take_typed_path(typed); }

  FileHandle open_file(const std::string& path) override { return open_resolved(resolve(path)); }
  FileHandle open_named_file(const std::string& path) override {
    return open_resolved(resolve(path, host::LastName::HostName));
  }
  bool nothing_named(const std::string& path) override {
    free_place = FreePlace{};
    ResolvedPath resolved = resolve(path, host::LastName::HostName);
    if (resolved.error) return resolved.error == PathNotFound;
    if (resolved.is_root || resolved.exists) return false;
    // A name with a trailing "\" is no file's; its creation says so.
    if (!resolved.trailing_separator) free_place = FreePlace{path, std::move(resolved.directory)};
    return true;
  }
  bool name_searchable(const std::string& path) override {
    return resolve(path, host::LastName::HostName).error != AccessDenied;
  }
  bool no_file_named(const std::string& path) override {
    ResolvedPath resolved = resolve(path, host::LastName::HostName);
    if (resolved.error || resolved.is_root || !resolved.exists) return false;
    std::string host = resolved.host_path();
    struct stat info;
    return stat(host::host_call_path(host), &info) != 0 || (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode));
  }
  bool leads_out_of_working_directory(const std::string& path) override {
    std::string directory = host::nearest_existing_directory(make_absolute(path));
    if (directory.empty()) return false;
    std::unique_ptr<char, decltype(&free)> real(realpath(host::host_call_path(directory), nullptr), &free);
    std::unique_ptr<char, decltype(&free)> working(realpath(".", nullptr), &free);
    if (!real || !working) return false;
    std::string_view inner(real.get());
    std::string_view base(working.get());
    if (base == "/") return false;
    return !(inner.substr(0, base.size()) == base && (inner.size() == base.size() || inner[base.size()] == '/'));
  }
  std::string linked_file(const std::string& path, std::string& spelling) override {
    spelling.clear();
    ResolvedPath resolved = resolve(path, host::LastName::HostName);
    if (resolved.error || resolved.is_root || !resolved.exists) return std::string();
    std::string place = resolved.host_path();
    struct stat info;
    int links = 0;
    for (; lstat(host::host_call_path(place), &info) == 0 && S_ISLNK(info.st_mode); ++links) {
      if (links == MaxLinks || !may_follow(place, info)) return std::string();
      std::string target = read_link(place, info);
      if (target.empty()) return std::string();
      place = target[0] == '/' ? target : place.substr(0, place.rfind('/') + 1) + target;
    }
    if (links == 0 || stat(host::host_call_path(place), &info) != 0 || !S_ISREG(info.st_mode)) return std::string();
    std::unique_ptr<char, decltype(&free)> real(realpath(host::host_call_path(place), nullptr), &free);
    if (!real || real.get()[0] != '/') return std::string();
    std::string_view file(real.get());
    bool exact = true;
    spelling = utf8_to_cp437(file.substr(file.rfind('/') + 1), &exact);
    if (!exact) spelling.clear();
    return host::take_host_path(file);
  }
  FileHandle create_file(const std::string& path) override {
    return create_resolved(resolve(path, host::LastName::HostName));
  }

  FileHandle open_resolved(const ResolvedPath& resolved) {
    if (resolved.error) return fail_open(resolved.error);
    if (resolved.is_root) return fail_open(AccessDenied);
    if (!resolved.exists) return fail_open(FileNotFound);
    std::string path = resolved.host_path();
    // Only regular files are files of the drive. A pipe or a device is
    // looked at, never opened: opening a pipe lets a writer waiting at it go
    // on into a pipe nobody reads, and a device may act on being opened.
    struct stat info;
    if (stat(host::host_call_path(path), &info) != 0) return fail_open(host::code_for_errno(errno, FileNotFound));
    if (!S_ISREG(info.st_mode)) return fail_open(S_ISDIR(info.st_mode) ? AccessDenied : FileNotFound);
    // Without blocking, so that a pipe put in the file's place meanwhile
    // cannot hang the open; on regular files the flag has no effect.
    int fd = ::open(host::host_call_path(path), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fail_open(host::code_for_errno(errno, FileNotFound));
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      bool directory = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
      ::close(fd);
      return fail_open(directory ? AccessDenied : FileNotFound);
    }
    staged[fd] = Staged{};
    staged[fd].reading = true;
    staged[fd].identity = identity_of(info);
    staged[fd].changed = info.st_ctim;
    return fd;
  }

  FileHandle create_resolved(const ResolvedPath& resolved) {
    if (resolved.error) return fail_open(resolved.error);
    if (resolved.is_root || resolved.trailing_separator) return fail_open(PathNotFound);
    std::string target = resolved.host_path();
    struct stat info;
    // Only a regular file is replaced; a dangling link is not followed to
    // create its target.
    if (resolved.exists && (stat(host::host_call_path(target), &info) != 0 || !S_ISREG(info.st_mode))) {
      return fail_open(AccessDenied);
    }
    int fd = ::open(host::host_call_path(target), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return fail_open(host::code_for_errno(errno, PathNotFound));
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return fail_open(AccessDenied);
    }
    if (!resolved.exists) host::note_entry_added(resolved.directory, resolved.host_name, host::EntryKind::File);
    staged[fd] = Staged{};
    staged[fd].gathering = true;
    return fd;
  }

  uint32_t read_file(FileHandle file, void* buffer, uint32_t count) override {
    auto* bytes = static_cast<uint8_t*>(buffer);
    auto it = staged.find(file);
    if (it == staged.end() || !it->second.reading) return read_host(file, bytes, count);
    // Read ahead in blocks; the caller gets exactly what it asked for.
    Staged& ahead = it->second;
    uint32_t done = 0;
    while (done < count) {
      if (ahead.begin < ahead.end) {
        std::size_t n = std::min<std::size_t>(count - done, ahead.end - ahead.begin);
        std::memcpy(bytes + done, ahead.bytes.get() + ahead.begin, n);
        ahead.begin += n;
        done += static_cast<uint32_t>(n);
        continue;
      }
      if (count - done >= HostBlock) return done + read_host(file, bytes + done, count - done);
      ssize_t n = ::read(file, block_of(ahead), HostBlock);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0) fail_io(host::code_for_errno(errno, FileNotFound));
        break;
      }
      ahead.begin = 0;
      ahead.end = static_cast<std::size_t>(n);
    }
    return done;
  }

  uint32_t write_file(FileHandle file, const void* buffer, uint32_t count) override {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    auto it = staged.find(file);
    if (it == staged.end() || !it->second.gathering) return write_host(file, bytes, count);
    Staged& behind = it->second;
    if (behind.end == 0) {
      // The first write goes out at once (a small file is one write), and
      // gathering begins only where no write can come up short.
      if (++behind.writes == 1 || !room_for_gathering(file)) return write_host(file, bytes, count);
    }
    if (behind.end + count > HostBlock && !flush_staged(file, behind)) return 0;
    if (count >= HostBlock) return write_host(file, bytes, count);
    std::memcpy(block_of(behind) + behind.end, bytes, count);
    behind.end += count;
    return count;
  }

  bool seek_file(FileHandle file, int64_t offset) override {
    if (!settle(file)) return false;
    if (offset < 0) return fail_io(SeekError);
    if (lseek(file, static_cast<off_t>(offset), SEEK_SET) < 0) return fail_io(host::code_for_errno(errno, FileNotFound));
    return true;
  }

  int64_t file_size(FileHandle file) override {
    if (!settle(file)) return -1;
    struct stat info;
    if (fstat(file, &info) != 0) {
      fail_io(host::code_for_errno(errno, FileNotFound));
      return -1;
    }
    return static_cast<int64_t>(info.st_size);
  }

  bool truncate_file(FileHandle file, int64_t size) override {
    if (!settle(file)) return false;
    if (size < 0) return fail_io(SeekError);
    if (ftruncate(file, static_cast<off_t>(size)) != 0) return fail_io(host::code_for_errno(errno, FileNotFound));
    return true;
  }

  bool close_file(FileHandle file) override {
    bool flushed = settle(file);
    staged.erase(file);
    if (file == unnamed.handle && !unnamed.closed) {
      unnamed.closed = true;
      return flushed;
    }
    if (::close(file) != 0 && errno != EINTR) return fail_io(host::code_for_errno(errno, FileNotFound));
    return flushed;
  }

  bool rename_file(const std::string& from, const std::string& to) override {
    ResolvedPath source = resolve(from);
    if (source.error) return fail_io(source.error);
    if (source.is_root) return fail_io(AccessDenied);
    if (!source.exists) return fail_io(FileNotFound);
    ResolvedPath target = resolve(to);
    if (target.error) return fail_io(target.error);
    if (target.is_root || target.trailing_separator) return fail_io(PathNotFound);
    std::string source_path = source.host_path();
    std::string target_path = target.host_path();
    if (target.exists) {
      // DOS renames never replace an existing file.
      return source_path == target_path || fail_io(AccessDenied);
    }
    widen_private_temporary(source_path);
    // The target was missing a moment ago, but another program may put a
    // file there before the rename: it is never replaced. Where the file
    // system cannot rename so, the plain rename is all there is.
    if (rename_not_replacing(source_path, target_path) != 0) {
      if (errno == EEXIST) note_host_cause(EEXIST);
      return fail_io(errno == EEXIST ? int16_t{AccessDenied} : host::code_for_errno(errno, PathNotFound));
    }
    private_temporaries.erase(source_path);
    host::note_entry_removed(source.directory, source.host_name);
    host::note_entry_added(target.directory, target.host_name);
    return true;
  }

  uint8_t get_attributes(const std::string& path) override {
    ResolvedPath resolved = resolve(path);
    if (resolved.error) return fail_attributes(resolved.error), NoAttributes;
    if (!resolved.exists) return fail_attributes(FileNotFound), NoAttributes;
    struct stat info;
    if (stat(host::host_call_path(resolved.host_path()), &info) != 0) {
      return fail_attributes(host::code_for_errno(errno, FileNotFound)), NoAttributes;
    }
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return fail_attributes(FileNotFound), NoAttributes;
    last_error = NoError;
    return attributes_of(info);
  }

  bool set_attributes(const std::string& path, uint8_t attributes) override {
    ResolvedPath resolved = resolve(path);
    if (resolved.error) return fail_attributes(resolved.error);
    if (!resolved.exists) return fail_attributes(FileNotFound);
    std::string target = resolved.host_path();
    // Through a handle, as keep_permissions: the file was just given its
    // name, and a link put in its place is not followed.
    int fd = open_not_following(host::host_call_path(target));
    if (fd < 0) {
      return fail_attributes(errno == ELOOP ? int16_t{AccessDenied} : host::code_for_errno(errno, FileNotFound));
    }
    struct stat info;
    int16_t code = NoError;
    if (fstat(fd, &info) != 0) {
      code = host::code_for_errno(errno, FileNotFound);
    } else if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
      code = FileNotFound;
    } else {
      mode_t mode = info.st_mode & 07777;
      // Read-only takes every write permission away; clearing it gives the
      // owner's back. Hidden, system and archive have no host meaning.
      mode_t wanted = (attributes & AttrReadOnly) ? (mode & ~AllWrite) : (mode | S_IWUSR);
      if (wanted != mode && fchmod(fd, wanted) != 0) code = host::code_for_errno(errno, FileNotFound);
    }
    ::close(fd);
    if (code != NoError) return fail_attributes(code);
    last_error = NoError;
    return true;
  }

  void find_first(const std::string& pattern_path, uint8_t mask, SearchRecord& search) override {
    search.matches.clear();
    search.next = 0;
    search.entry = DirectoryEntry{};
    std::string absolute = make_absolute(pattern_path);
    std::size_t last = absolute.rfind('\\');
    std::string pattern = absolute.substr(last + 1);
    ResolvedPath directory = host::resolve_dos_path(absolute.substr(0, last + 1));
    if (directory.error) {
      last_error = directory.error;
      return;
    }
    if (!directory.exists) {
      last_error = PathNotFound;
      return;
    }
    std::string host_directory = directory.host_path();
    int error = 0;
    std::shared_ptr<const host::DirectoryTable> table = host::directory_table(host_directory, &error);
    if (!table) {
      last_error = host::code_for_errno(error, PathNotFound);
      return;
    }
    // A directory that may be listed but not entered (no search permission)
    // shows names whose files cannot be looked at: it counts as unreadable,
    // so that it is named instead of seeming empty.
    if (!collect_matches(*table, host_directory, pattern, mask, search.matches)) {
      search.matches.clear();
      last_error = AccessDenied;
      return;
    }
    find_next(search);
  }

  void find_next(SearchRecord& search) override {
    if (search.next >= search.matches.size()) {
      last_error = NoMoreEntries;
      return;
    }
    search.entry = search.matches[search.next++];
    last_error = NoError;
  }

  bool directory_exists(const std::string& path) override {
    ResolvedPath resolved = resolve(path);
    if (resolved.error || !resolved.exists) return false;
    struct stat info;
    return stat(host::host_call_path(resolved.host_path()), &info) == 0 && S_ISDIR(info.st_mode);
  }

  bool make_directory(const std::string& path) override {
    ResolvedPath resolved = resolve(path);
    if (resolved.error) return fail_io(resolved.error);
    if (resolved.is_root || resolved.exists) return fail_io(AccessDenied);
    // The working directory, or a folder above it, that is missing has been
    // removed under the run: what lay below it is gone, and a new folder of
    // the old name would put the files where the user is not.
    if (on_way_to_working_directory(make_absolute(path))) return fail_io(PathNotFound);
    if (mkdir(host::host_call_path(resolved.host_path()), 0777) != 0) return fail_io(host::code_for_errno(errno, PathNotFound));
    host::note_entry_added(resolved.directory, resolved.host_name, host::EntryKind::Directory);
    return true;
  }

  int64_t free_space(const std::string& path) override {
    std::string directory = host::nearest_existing_directory(make_absolute(path));
    if (directory.empty()) return 0;
    struct statvfs info;
    if (statvfs(host::host_call_path(directory), &info) != 0) return 0;
    return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
  }

  std::string host_path(const std::string& path) override {
    ResolvedPath resolved = resolve(path);
    if (resolved.error) return std::string();
    return resolved.host_path();
  }

  FileHandle create_temporary_file(const std::string& beside, std::string& name) override {
    std::string absolute = make_absolute(beside);
    std::string directory = absolute.substr(0, absolute.rfind('\\') + 1);
    ResolvedPath place = resolve(absolute);
    if (place.error) return fail_open(place.error);
    if (place.is_root || place.trailing_separator) return fail_open(PathNotFound);
    // The file to be replaced may be private (a chmod 600 archive): until
    // it takes that file's permissions, its successor is the owner's alone,
    // not readable by anyone the default would let in.
    struct stat info;
    bool replacing = place.exists && stat(host::host_call_path(place.host_path()), &info) == 0 && S_ISREG(info.st_mode);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string host_name = next_temporary_name();
      std::string host_path = host::join_host_path(place.directory, host_name);
      int fd = ::open(host::host_call_path(host_path), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                      replacing ? 0600 : 0666);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) return fail_open(host::code_for_errno(errno, PathNotFound));
      if (replacing) private_temporaries.insert(host_path);
      host::note_temporary_added(place.directory);
      staged[fd] = Staged{};
      staged[fd].gathering = true;
      name = directory + host_name;
      last_temporary = name;
      last_temporary_directory = place.directory;
      last_temporary_name = host_name;
      last_temporary_unlisted = true;
      return fd;
    }
    return fail_open(AccessDenied);
  }

  FileHandle create_unnamed_file(const std::string& beside, std::string& name) override {
    std::string absolute = make_absolute(beside);
    // The folder nothing_named has just found for this very name needs no
    // second look: the file takes no entry in it, and its link looks again.
    std::string directory;
    if (absolute == free_place.path) directory = std::move(free_place.directory);
    free_place = FreePlace{};
    if (directory.empty()) {
      ResolvedPath place = resolve(absolute);
      if (place.error) return fail_open(place.error);
      if (place.is_root || place.trailing_separator) return fail_open(PathNotFound);
      directory = place.directory;
    }
    if (unnamed.handle < 0 && can_link_unnamed()) {
      // Not every file system has files without a name; those that do not
      // get a temporary name instead.
      int fd = ::open(host::host_call_path(directory), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
      if (fd >= 0) {
        staged[fd] = Staged{};
        staged[fd].gathering = true;
        // The folder is unchanged: the file has no entry in it yet.
        name.assign(absolute, 0, absolute.rfind('\\') + 1);
        name += next_temporary_name();
        unnamed = UnnamedFile{fd, false, name};
        return fd;
      }
    }
    held_until_enrolled.emplace();
    FileHandle fd = create_temporary_file(beside, name);
    // It stands in for a file without a name, and takes a name as that
    // would: never one another program has taken meanwhile.
    if (fd != NoFile) for_free_names.insert(name);
    return fd;
  }

  bool replace_file(const std::string& from, const std::string& to) override {
    if (unnamed.handle >= 0 && from == unnamed.name) return link_unnamed(to);
    // The temporary file made last (an extracted file's) is where it was
    // made, unless it moved since: then it is looked up.
    bool made_last = from == last_temporary;
    ResolvedPath source;
    if (made_last) {
      source.directory = last_temporary_directory;
      source.host_name = last_temporary_name;
    } else {
      source = resolve(from);
      if (source.error) return fail_io(source.error);
      if (source.is_root) return fail_io(AccessDenied);
      if (!source.exists) return fail_io(FileNotFound);
    }
    // A temporary file that stays where it is takes its place in the table
    // of its directory after all.
    auto fail_staying = [&](int16_t code) {
      if (made_last && last_temporary_unlisted) {
        last_temporary_unlisted = false;
        host::note_entry_added(source.directory, source.host_name, host::EntryKind::File);
      }
      return fail_io(code);
    };
    // As create_file: a file is replaced only under its own name, never
    // through the alias of another.
    ResolvedPath target = resolve(to, host::LastName::HostName);
    if (target.error) return fail_staying(target.error);
    if (target.is_root || target.trailing_separator) return fail_staying(PathNotFound);
    std::string target_path = target.host_path();
    if (for_free_names.count(from)) {
      // Nothing is replaced: a file there now is another program's.
      int result = target.exists ? -1 : rename_not_replacing(source.host_path(), target_path);
      int error = target.exists ? EEXIST : errno;
      if (result != 0 && made_last && error == ENOENT) {
        last_temporary.clear();
        last_temporary_unlisted = false;
        return replace_file(from, to);
      }
      for_free_names.erase(from);
      if (result != 0) {
        if (error != EEXIST) return fail_staying(host::code_for_errno(error, PathNotFound));
        // The kept table of the folder missed the other program's file
        // (made within the same tick of the folder's times as our own
        // temporary file): it is read anew at the next look.
        if (!target.exists) host::forget_directory_tables();
        note_host_cause(EEXIST);
        return fail_staying(AccessDenied);
      }
      if (made_last) last_temporary_unlisted = false;
      host::note_entry_moved(source.directory, source.host_name, target.directory, target.host_name, host::EntryKind::File);
      return true;
    }
    struct stat info;
    // Only a regular file is replaced, as create_file would.
    if (target.exists && (stat(host::host_call_path(target_path), &info) != 0 || !S_ISREG(info.st_mode))) {
      return fail_staying(AccessDenied);
    }
    std::string source_path = source.host_path();
    if (target.exists) {
      keep_permissions(host::host_call_path(source_path), info);
    } else {
      widen_private_temporary(source_path);
    }
    if (::rename(host::host_call_path(source_path), host::host_call_path(target_path)) != 0) {
      if (made_last && errno == ENOENT) {
        last_temporary.clear();
        last_temporary_unlisted = false;
        return replace_file(from, to);
      }
      return fail_staying(host::code_for_errno(errno, PathNotFound));
    }
    if (made_last) last_temporary_unlisted = false;
    private_temporaries.erase(source_path);
    host::note_entry_moved(source.directory, source.host_name, target.directory, target.host_name, host::EntryKind::File);
    return true;
  }

  bool remove_file(const std::string& path) override {
    if (unnamed.handle >= 0 && path == unnamed.name) {
      // Freed when its handle closes: now, or at the caller's close.
      if (unnamed.closed) ::close(unnamed.handle);
      unnamed = UnnamedFile{};
      return true;
    }
    ResolvedPath resolved = resolve(path);
    if (resolved.error) return fail_io(resolved.error);
    if (resolved.is_root) return fail_io(AccessDenied);
    if (!resolved.exists) return fail_io(FileNotFound);
    if (::unlink(host::host_call_path(resolved.host_path())) != 0) return fail_io(host::code_for_errno(errno, FileNotFound));
    private_temporaries.erase(resolved.host_path());
    host::note_entry_removed(resolved.directory, resolved.host_name);
    return true;
  }

  FileIdentity file_identity(const std::string& path) override {
    ResolvedPath resolved = resolve(path);
    struct stat info;
    if (resolved.error || !resolved.exists || stat(host::host_call_path(resolved.host_path()), &info) != 0) return FileIdentity{};
    return identity_of(info);
  }
  FileIdentity handle_identity(FileHandle file) override {
    // A file opened for reading was looked at when it was opened; it is
    // the same file as long as the handle is open.
    auto it = staged.find(file);
    if (it != staged.end() && it->second.identity.known()) return it->second.identity;
    struct stat info;
    if (fstat(file, &info) != 0) return FileIdentity{};
    return identity_of(info);
  }
  bool changed_since_opened(FileHandle file) override {
    // The change time, not the modification time: a writer can set the
    // latter back, and every write moves the former.
    auto it = staged.find(file);
    struct stat info;
    if (it == staged.end() || !it->second.reading || fstat(file, &info) != 0) return false;
    const timespec& then = it->second.changed;
    return info.st_ctim.tv_sec != then.tv_sec || info.st_ctim.tv_nsec != then.tv_nsec;
  }

 private:
  // Where nothing_named last found a name free: the DOS path it was asked
  // about and the host folder the name would be in.
  struct FreePlace {
    std::string path;
    std::string directory;
  };
  FreePlace free_place;
  // The last path make_absolute found absolute as it was.
  std::string last_absolute;
  // Temporary files made private because they were to replace a file
  // (host paths).
  std::set<std::string> private_temporaries;
  // Temporary files made in place of a file without a name (DOS names).
  std::set<std::string> for_free_names;

  // A private temporary file that takes a free name after all (the file it
  // was to replace has gone, or an archive becomes its first volume) gets
  // the permissions any new file gets.
  void widen_private_temporary(const std::string& host_path) {
    if (!private_temporaries.count(host_path)) return;
    struct stat info;
    int fd = open_own_file(host::host_call_path(host_path), info);
    if (fd < 0) return;
    fchmod(fd, default_file_mode());
    ::close(fd);
  }

  // Gives the unnamed file its name. It never replaces anything: the name
  // was free when the file was made, and a file another program has put
  // there since stays (code 5, the file stays unnamed until it is let go).
  bool link_unnamed(const std::string& to) {
    ResolvedPath target = resolve(to, host::LastName::HostName);
    if (target.error) return fail_io(target.error);
    if (target.is_root || target.trailing_separator) return fail_io(PathNotFound);
    if (target.exists) {
      note_host_cause(EEXIST);
      return fail_io(AccessDenied);
    }
    std::string target_path = target.host_path();
    if (link_handle(target_path) != 0) return fail_io(host::code_for_errno(errno, PathNotFound));
    // A handle the caller still holds is an ordinary file's from now on.
    UnnamedFile linked = std::exchange(unnamed, UnnamedFile{});
    if (linked.closed && ::close(linked.handle) != 0 && errno != EINTR) {
      // The close the caller was spared failed after all: the file does
      // not keep the name.
      int error = errno;
      ::unlink(host::host_call_path(target_path));
      return fail_io(host::code_for_errno(error, PathNotFound));
    }
    host::note_entry_added(target.directory, target.host_name, host::EntryKind::File);
    return true;
  }

  // 0, or -1 with errno (EEXIST when something stands under `to`).
  static int rename_not_replacing(const std::string& from, const std::string& to) {
    const char* source = host::host_call_path(from);
    const char* target = host::host_call_path(to);
    if (::renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    return ::rename(source, target);
  }

  // Links the unnamed file in by its handle where the kernel lets any
  // process do that (AT_EMPTY_PATH; older kernels want a capability for
  // it), else through /proc. 0, or -1 with errno.
  static int link_handle(const std::string& target_path) {
    if (link_by_handle) {
      if (::linkat(unnamed.handle, "", AT_FDCWD, host::host_call_path(target_path), AT_EMPTY_PATH) == 0) return 0;
      if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", unnamed.handle);
    int result = ::linkat(AT_FDCWD, link, AT_FDCWD, host::host_call_path(target_path), AT_SYMLINK_FOLLOW);
    if (result == 0) link_by_handle = false;
    return result;
  }

  // Host reads and writes go in blocks of this size beneath the callers'
  // smaller ones.
  static constexpr uint32_t HostBlock = 64 * 1024;
  // Writes are gathered only while the file system has this much room and
  // the process has no file-size limit: a write that would come up short
  // (a full diskette) then goes to the host at once, as it comes.
  static constexpr int64_t GatherReserve = int64_t{256} * 1024 * 1024;

  // Per open file: bytes read ahead (a file opened for reading) or gathered
  // for writing (a created file).
  struct Staged {
    bool reading = false;
    bool gathering = false;
    uint32_t writes = 0;
    std::unique_ptr<uint8_t[]> bytes;  // HostBlock bytes once the first block is needed
    std::size_t begin = 0;  // reading: the unread bytes are [begin, end)
    std::size_t end = 0;    // gathering: bytes waiting are [0, end)
    FileIdentity identity;  // reading: the file's, as it was opened
    timespec changed{};     // reading: its change time when it was opened
  };

  // Left uninitialised: every byte is written before it is read, and
  // clearing 64 KB for each of many small files cost more than reading them.
  static uint8_t* block_of(Staged& s) {
    if (!s.bytes) s.bytes = std::make_unique_for_overwrite<uint8_t[]>(HostBlock);
    return s.bytes.get();
  }
  std::unordered_map<FileHandle, Staged> staged;

  static uint32_t read_host(FileHandle file, uint8_t* bytes, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
      ssize_t n = ::read(file, bytes + done, count - done);
      if (n > 0) {
        done += static_cast<uint32_t>(n);
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        fail_io(host::code_for_errno(errno, FileNotFound));
        break;
      }
    }
    return done;
  }

  static uint32_t write_host(FileHandle file, const uint8_t* bytes, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
      ssize_t n = ::write(file, bytes + done, count - done);
      if (n > 0) {
        done += static_cast<uint32_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        if (n < 0 && !is_full_disk(errno)) fail_io(host::code_for_errno(errno, FileNotFound));
        break;
      }
    }
    return done;
  }

  static bool room_for_gathering(FileHandle file) {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return false;
    struct statvfs info;
    if (fstatvfs(file, &info) != 0) return false;
    return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize) >= GatherReserve;
  }

  // Writes what was gathered. Its writes were taken whole already; should
  // the room have gone in the meantime, the loss is an error, not a full
  // diskette.
  static bool flush_staged(FileHandle file, Staged& behind) {
    std::size_t waiting = behind.end;
    behind.end = 0;
    if (waiting == 0) return true;
    if (write_host(file, behind.bytes.get(), static_cast<uint32_t>(waiting)) == waiting) return true;
    if (peek_io_result() == 0) set_io_result(ShortWrite);
    return false;
  }

  // Before the file's position or size counts: gathered bytes written, bytes
  // read ahead given back.
  bool settle(FileHandle file) {
    auto it = staged.find(file);
    if (it == staged.end()) return true;
    Staged& s = it->second;
    if (s.reading && s.begin < s.end) {
      off_t back = -static_cast<off_t>(s.end - s.begin);
      s.begin = s.end = 0;
      if (lseek(file, back, SEEK_CUR) < 0) return fail_io(host::code_for_errno(errno, FileNotFound));
      return true;
    }
    return !s.gathering || flush_staged(file, s);
  }

  // The presented entries of one directory that pattern and mask select, in
  // the order of their names. Only these are looked at on the host.
  // False when the entries may not be looked at.
  static bool collect_matches(const host::DirectoryTable& table, const std::string& host_directory,
                              const std::string& pattern, uint8_t mask, std::vector<DirectoryEntry>& out) {
    // Volume labels are asked for alone; this drive has none.
    if (pattern.empty() || mask == AttrVolumeLabel) return true;
    ShortPattern wanted = parse_short_pattern(pattern);
    // Counted first: a list grown step by step would hold up to three times
    // its room at once, in a folder of thousands of files.
    std::vector<uint32_t> selected;
    for (uint32_t index : table.presented_order) {
      const host::HostEntry& entry = table.entries[index];
      if (entry.kind == host::EntryKind::Directory && !(mask & AttrDirectory)) continue;
      if (short_pattern_matches(wanted, entry.dos_name)) selected.push_back(index);
    }
    out.reserve(selected.size());
    for (uint32_t index : selected) {
      const host::HostEntry& entry = table.entries[index];
      struct stat info;
      if (stat(host::host_call_path(host::join_host_path(host_directory, entry.host_name)), &info) != 0) {
        if (errno == EACCES) return false;
        continue;
      }
      bool directory = S_ISDIR(info.st_mode);
      // Gone or replaced since the directory was read.
      if (directory != (entry.kind == host::EntryKind::Directory) || !(directory || S_ISREG(info.st_mode))) continue;
      out.push_back(entry_of(info, entry.dos_name));
    }
    // A hidden host file (its name begins with ".") is shown to no pattern,
    // but a search for its very 8.3 name finds it: the user named it.
    if (out.empty() && (mask & AttrHidden) && pattern.find_first_of("?*") == std::string::npos) {
      const host::HostEntry* entry = table.find_dos_name(name_of(wanted));
      struct stat info;
      if (entry && entry->kind == host::EntryKind::Hidden &&
          stat(host::host_call_path(host::join_host_path(host_directory, entry->host_name)), &info) == 0 && S_ISREG(info.st_mode)) {
        out.push_back(entry_of(info, entry->dos_name));
      }
    }
    return true;
  }

  static DirectoryEntry entry_of(const struct stat& info, const std::string& dos_name) {
    DirectoryEntry found;
    found.attributes = attributes_of(info);
    found.time = pack_dos_time(info.st_mtim.tv_sec);
    if (!S_ISDIR(info.st_mode)) {
      // Sizes are signed 32-bit numbers in the archive.
      constexpr int64_t Largest = std::numeric_limits<int32_t>::max();
      found.too_large = info.st_size > Largest;
      found.size = static_cast<int32_t>(found.too_large ? Largest : info.st_size);
    }
    found.name = dos_name;
    found.identity = identity_of(info);
    return found;
  }

  // The name a pattern without wildcards stands for: "ABC     .D  " is ABC.D.
  static std::string name_of(const ShortPattern& pattern) {
    std::string base(pattern.begin(), pattern.begin() + 8);
    std::string extension(pattern.begin() + 8, pattern.end());
    base.erase(base.find_last_not_of(' ') + 1);
    extension.erase(extension.find_last_not_of(' ') + 1);
    return extension.empty() ? base : base + "." + extension;
  }
};

FileSystem* installed = nullptr;

FileSystem& current() { return installed ? *installed : host_file_system(); }

}  // namespace

void link_unnamed_files_by_handle(bool by_handle) { link_by_handle = by_handle; }

FileSystem& host_file_system() {
  static HostFileSystem host;
  return host;
}

void install_file_system(FileSystem* file_system) { installed = file_system; }

namespace {

// Every failure names its file for the error line.
// Absolute, as a line on the console names a file.
void note_failure(const std::string& path) {
  note_failed_path(path.empty() ? path : current().make_absolute(path));
}

template <typename T>
T noting(const std::string& path, T result, bool failed) {
  if (failed) note_failure(path);
  return result;
}

// The names of open files, so that a failed read or write can be named.
std::map<FileHandle, std::string>& open_names() {
  static std::map<FileHandle, std::string> names;
  return names;
}

std::string name_of(FileHandle file) {
  auto it = open_names().find(file);
  return it == open_names().end() ? std::string() : it->second;
}

FileHandle opened(const std::string& path, FileHandle file) {
  if (file == NoFile) {
    note_failure(path);
  } else {
    open_names()[file] = path;
  }
  return file;
}

// A failure during this call (the pending result was clear before it).
bool io_failed(int16_t before) { return before == 0 && peek_io_result() != 0; }

// Pending temporary files: their DOS names for end_run, their host paths in
// fixed storage for a signal handler, which may not allocate. A file the
// host file system made also keeps a handle on its folder and its name in
// it: a folder moved under the run (another program renamed it) no longer
// has the path, and the file would be left there.
constexpr int TemporarySlots = 4;
constexpr std::size_t HostPathRoom = 4096;
constexpr std::size_t HostNameRoom = 256;
struct TemporarySlot {
  char host_path[HostPathRoom];
  int folder;  // -1: none
  char host_name[HostNameRoom];
  volatile sig_atomic_t used;
};
TemporarySlot temporary_slots[TemporarySlots];
std::string temporary_names[TemporarySlots];

void enrol(const std::string& name) {
  // The host file system has just told where it made the file.
  // A file without a name leaves nothing for a signal handler to remove.
  std::string host = name == last_temporary   ? host::join_host_path(last_temporary_directory, last_temporary_name)
                     : name == unnamed.name ? std::string()
                                            : current().host_path(name);
  // As every other host call makes it: relative to the working directory
  // when below it, which the program never changes.
  std::string_view call = host::host_call_path(host);
  for (int i = 0; i < TemporarySlots; ++i) {
    TemporarySlot& slot = temporary_slots[i];
    if (slot.used) continue;
    temporary_names[i] = name;
    std::size_t n = call.size() < HostPathRoom ? call.size() : 0;  // an overlong one is not removed by a signal
    std::memcpy(slot.host_path, call.data(), n);
    slot.host_path[n] = '\0';
    slot.folder = -1;
    if (name == last_temporary && last_temporary_name.size() < HostNameRoom) {
      // Without a handle left (the run's own want), the path has to do.
      slot.folder = ::open(host::host_call_path(last_temporary_directory), O_PATH | O_DIRECTORY | O_CLOEXEC);
      std::memcpy(slot.host_name, last_temporary_name.c_str(), last_temporary_name.size() + 1);
    }
    slot.used = 1;
    return;
  }
}

void free_slot(int i) {
  TemporarySlot& slot = temporary_slots[i];
  slot.used = 0;
  if (slot.folder >= 0) ::close(slot.folder);
  slot.folder = -1;
  temporary_names[i].clear();
}

void release(const std::string& name) {
  // A file is enrolled under the name its creation gave, which comes back
  // here; another spelling of it is made absolute only when that fails.
  bool released = false;
  for (int i = 0; i < TemporarySlots; ++i) {
    if (temporary_slots[i].used && temporary_names[i] == name) {
      free_slot(i);
      released = true;
    }
  }
  if (released) return;
  std::string absolute = current().make_absolute(name);
  for (int i = 0; i < TemporarySlots; ++i) {
    if (temporary_slots[i].used && temporary_names[i] == absolute) free_slot(i);
  }
}

}  // namespace

std::string make_absolute(std::string_view path) { return current().make_absolute(path); }
FileHandle open_file(const std::string& path) { return opened(path, current().open_file(path)); }
FileHandle create_file(const std::string& path) { return opened(path, current().create_file(path)); }
uint32_t read_file(FileHandle file, void* buffer, uint32_t count) {
  int16_t before = peek_io_result();
  uint32_t done = current().read_file(file, buffer, count);
  if (io_failed(before)) note_failure(name_of(file));
  return done;
}
uint32_t write_file(FileHandle file, const void* buffer, uint32_t count) {
  int16_t before = peek_io_result();
  uint32_t done = current().write_file(file, buffer, count);
  if (io_failed(before)) note_failure(name_of(file));
  return done;
}
bool seek_file(FileHandle file, int64_t offset) {
  bool done = current().seek_file(file, offset);
  return noting(name_of(file), done, !done);
}
int64_t file_size(FileHandle file) {
  int64_t size = current().file_size(file);
  return noting(name_of(file), size, size < 0);
}
bool truncate_file(FileHandle file, int64_t size) {
  bool done = current().truncate_file(file, size);
  return noting(name_of(file), done, !done);
}
bool close_file(FileHandle file) {
  auto held = open_names().extract(file);
  std::string name = held ? std::move(held.mapped()) : std::string();
  bool done = current().close_file(file);
  return noting(name, done, !done);
}
bool rename_file(const std::string& from, const std::string& to) {
  bool done = current().rename_file(from, to);
  if (done) release(from);
  return noting(to, done, !done);
}
uint8_t get_attributes(const std::string& path) {
  uint8_t attributes = current().get_attributes(path);
  return noting(path, attributes, last_error != NoError);
}
bool set_attributes(const std::string& path, uint8_t attributes) {
  bool done = current().set_attributes(path, attributes);
  return noting(path, done, !done);
}
void find_first(const std::string& pattern_path, uint8_t mask, SearchRecord& search) {
  current().find_first(pattern_path, mask, search);
  if (last_error != NoError && last_error != NoMoreEntries) {
    note_failed_path(pattern_path.substr(0, pattern_path.find_last_of("\\/") + 1));
  }
}
void find_next(SearchRecord& search) { current().find_next(search); }
bool directory_exists(const std::string& path) { return current().directory_exists(path); }
bool make_directory(const std::string& path) {
  bool done = current().make_directory(path);
  return noting(path, done, !done);
}
int64_t free_space(const std::string& path) { return current().free_space(path); }
std::string host_path(const std::string& path) { return current().host_path(path); }
FileIdentity file_identity(const std::string& path) { return current().file_identity(path); }
FileIdentity handle_identity(FileHandle file) { return current().handle_identity(file); }
bool changed_since_opened(FileHandle file) { return current().changed_since_opened(file); }
std::string take_typed_path(std::string_view typed) { return current().take_typed_path(typed); }
void remember_spelling(std::string_view absolute, std::string_view spelling) {
  host::remember_spelling(absolute, spelling);
}
void keep_directory_names(std::string_view absolute) { host::keep_directory_names(absolute); }
void forget_spellings() { host::forget_spellings(); }
FileHandle open_named_file(const std::string& path) { return opened(path, current().open_named_file(path)); }
bool nothing_named(const std::string& path) { return current().nothing_named(path); }
bool name_searchable(const std::string& path) { return current().name_searchable(path); }
bool no_file_named(const std::string& path) { return current().no_file_named(path); }
std::string linked_file(const std::string& path, std::string& spelling) {
  return current().linked_file(path, spelling);
}
bool leads_out_of_working_directory(const std::string& path) {
  return current().leads_out_of_working_directory(path);
}

namespace {

// A file that must not outlive the job: named for messages, enrolled for
// removal on every way out.
FileHandle pending(const std::string& beside, const std::string& name, FileHandle file) {
  if (file == NoFile) {
    note_failure(beside);
    return file;
  }
  open_names()[file] = name;
  enrol(name);
  return file;
}

}  // namespace

// A signal that ended the run between the making of the file and its
// enrolment would leave the file behind; the making takes most of the time
// of a small file, and a signal is taken when it returns.
FileHandle create_temporary_file(const std::string& beside, std::string& name) {
  SignalsHeld held;
  FileHandle file = current().create_temporary_file(beside, name);
  return pending(beside, name, file);
}

FileHandle create_unnamed_file(const std::string& beside, std::string& name) {
  FileHandle file = current().create_unnamed_file(beside, name);
  file = pending(beside, name, file);
  held_until_enrolled.reset();
  return file;
}

bool replace_file(const std::string& from, const std::string& to) {
  bool done = current().replace_file(from, to);
  if (done) release(from);
  return noting(to, done, !done);
}

bool remove_file(const std::string& path) {
  bool done = current().remove_file(path);
  if (done) release(path);
  return noting(path, done, !done);
}

void remove_temporary_files() {
  for (int i = 0; i < TemporarySlots; ++i) {
    TemporarySlot& slot = temporary_slots[i];
    if (!slot.used) continue;
    // In its folder wherever that is now; by its name where there is no
    // handle on the folder.
    if (slot.folder < 0 || (::unlinkat(slot.folder, slot.host_name, 0) != 0 && errno != ENOENT)) {
      current().remove_file(temporary_names[i]);
    }
    free_slot(i);
  }
}

void remove_temporary_files_after_signal() {
  for (TemporarySlot& slot : temporary_slots) {
    if (!slot.used) continue;
    if (slot.folder >= 0) {
      unlinkat(slot.folder, slot.host_name, 0);
    } else if (slot.host_path[0] != '\0') {
      unlink(slot.host_path);
    }
  }
}

}  // namespace platform
