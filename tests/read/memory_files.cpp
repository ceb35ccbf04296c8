/*
 * An in-memory file system that stands in for the platform's file calls in reading tests. Files
 * map full paths to bytes and attributes, directories is a set of full paths, and open_ maps each
 * handle to a path and a position. Every path first passes through full(), which applies the drive
 * and current directory, resolves "." and "..", and upper-cases letters, so any spelling of a path
 * reaches the same entry. Failures record an error code through platform::set_io_result or
 * platform::last_error and return false, NoFile, 0 or -1, as the real calls report them.
 */
#include "read/memory_files.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/error_codes.h"

namespace read_test {

namespace {
constexpr int16_t AccessDenied = platform::AccessDenied;

// Only ASCII letters are changed; bytes above 0x7F keep their value.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

// The root and C:\WORK exist from the start. They are written in full()'s output form: the root
// ends with a backslash, other directories do not.
MemoryFiles::MemoryFiles() {
  directories.insert("C:\\");
  directories.insert("C:\\WORK");
}

// Worked example: with current directory "C:\WORK", "sub\..\a.txt" yields parts WORK, then SUB,
// then ".." removes SUB, then A.TXT, giving "C:\WORK\A.TXT".
std::string MemoryFiles::full(std::string_view path) const {
  std::string drive = "C:";
  if (path.size() >= 2 && path[1] == ':') {
    drive = std::string(1, upper(path[0])) + ":";
    path.remove_prefix(2);
  }
  std::vector<std::string> parts;
  bool absolute = !path.empty() && (path[0] == '\\' || path[0] == '/');
  if (!absolute) {
    // substr(3) drops the "X:\" that current_directory is expected to start with.
    std::string base = current_directory.substr(3);
    std::size_t start = 0;
    while (start < base.size()) {
      std::size_t end = base.find('\\', start);
      if (end == std::string::npos) end = base.size();
      parts.push_back(base.substr(start, end - start));
      start = end + 1;
    }
  }
  std::string part;
  auto flush = [&] {
    // Empty and "." components are dropped, so doubled separators collapse. A ".." at the root is
    // dropped too, so no path climbs above the drive root.
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(part);
    }
    part.clear();
  };
  for (char c : path) {
    if (c == '\\' || c == '/') {
      flush();
    } else {
      part += upper(c);
    }
  }
  flush();
  std::string out = drive + "\\";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "\\" : "") + parts[i];
  return out;
}

// A last separator at index 2 or less means the parent is the root: "C:\A" gives "C:\", and
// "C:\A\B" gives "C:\A".
std::string MemoryFiles::parent_of(const std::string& full_path) const {
  std::size_t last = full_path.rfind('\\');
  return last <= 2 ? full_path.substr(0, 3) : full_path.substr(0, last);
}

// Returning false lets callers write "return fail(code), NoFile;" using the comma operator.
bool MemoryFiles::fail(int16_t code) {
  platform::set_io_result(code);
  return false;
}

void MemoryFiles::put(const std::string& path, const std::string& bytes, uint8_t attributes) {
  std::string f = full(path);
  // The loop inserts each missing parent, walking upward, and stops at the first one already
  // present. The root's parent is the root itself, so the loop always ends.
  for (std::string dir = parent_of(f); directories.insert(dir).second; dir = parent_of(dir)) {
  }
  files[f] = File{bytes, attributes};
}

std::string MemoryFiles::contents(const std::string& path) const {
  auto it = files.find(full(path));
  // A missing file reads as "<missing>", so a failed EXPECT_EQ shows a readable value.
  return it == files.end() ? std::string("<missing>") : it->second.bytes;
}

bool MemoryFiles::has_file(const std::string& path) const { return files.count(full(path)) != 0; }

std::vector<std::string> MemoryFiles::files_outside(const std::string& directory) const {
  std::vector<std::string> out;
  for (const auto& [path, file] : files) {
    // This is a plain prefix test on full paths. Give the directory with its trailing backslash,
    // so that "C:\WORKX\A" counts as outside "C:\WORK\".
    if (path.rfind(directory, 0) != 0) out.push_back(path);
  }
  return out;
}

std::string MemoryFiles::make_absolute(std::string_view path) {
  std::string f = full(path);
  return f;
}

bool MemoryFiles::out_of_handles() {
  // A negative handle_limit means no limit. At the limit, TooManyOpenFiles is recorded and the
  // caller returns NoFile.
  if (handle_limit < 0 || open_count() < handle_limit) return false;
  fail(platform::TooManyOpenFiles);
  return true;
}

platform::FileHandle MemoryFiles::open_file(const std::string& path) {
  if (out_of_handles()) return platform::NoFile;
  std::string f = full(path);
  if (!files.count(f)) {
    // Opening a directory gives AccessDenied. A missing file gives FileNotFound when its parent
    // exists and PathNotFound when it does not.
    if (directories.count(f)) return fail(AccessDenied), platform::NoFile;
    return fail(directories.count(parent_of(f)) ? platform::FileNotFound : platform::PathNotFound),
           platform::NoFile;
  }
  // Handles only grow and are never reused. Each open starts at position 0.
  open_[next_handle_] = Open{f, 0};
  return next_handle_++;
}

platform::FileHandle MemoryFiles::create_file(const std::string& path) {
  if (out_of_handles()) return platform::NoFile;
  std::string f = full(path);
  if (!directories.count(parent_of(f))) return fail(platform::PathNotFound), platform::NoFile;
  if (directories.count(f)) return fail(AccessDenied), platform::NoFile;
  auto it = files.find(f);
  // An existing read-only file is refused. Any other existing file is replaced by an empty default
  // File.
  if (it != files.end() && (it->second.attributes & platform::AttrReadOnly)) {
    return fail(AccessDenied), platform::NoFile;
  }
  files[f] = File{};
  open_[next_handle_] = Open{f, 0};
  return next_handle_++;
}

uint32_t MemoryFiles::read_file(platform::FileHandle file, void* buffer, uint32_t count) {
  auto it = open_.find(file);
  if (it == open_.end()) return fail(6), 0;
  const std::string& bytes = files[it->second.path].bytes;
  // The count is computed in 64 bits, so a position past the end gives 0 bytes instead of a
  // wrapped count.
  int64_t left = std::max<int64_t>(0, static_cast<int64_t>(bytes.size()) - it->second.position);
  uint32_t n = static_cast<uint32_t>(std::min<int64_t>(count, left));
  if (n) std::memcpy(buffer, bytes.data() + it->second.position, n);
  it->second.position += n;
  return n;
}

uint32_t MemoryFiles::write_file(platform::FileHandle file, const void* buffer, uint32_t count) {
  auto it = open_.find(file);
  if (it == open_.end()) return fail(6), 0;
  std::string& bytes = files[it->second.path].bytes;
  std::size_t at = static_cast<std::size_t>(it->second.position);
  // Writing past the end grows the file and fills the gap with zero bytes. For example, size 3,
  // position 5 and 2 bytes written give size 7.
  if (bytes.size() < at + count) bytes.resize(at + count);
  if (count) std::memcpy(bytes.data() + at, buffer, count);
  it->second.position += count;
  return count;
}

bool MemoryFiles::seek_file(platform::FileHandle file, int64_t offset) {
  auto it = open_.find(file);
  // Only negative offsets are refused; a position past the end is allowed and takes effect on the
  // next read or write.
  if (it == open_.end() || offset < 0) return fail(6);
  it->second.position = offset;
  return true;
}

int64_t MemoryFiles::file_size(platform::FileHandle file) {
  auto it = open_.find(file);
  if (it == open_.end()) return fail(6), -1;
  return static_cast<int64_t>(files[it->second.path].bytes.size());
}

bool MemoryFiles::truncate_file(platform::FileHandle file, int64_t size) {
  auto it = open_.find(file);
  if (it == open_.end()) return fail(6);
  // resize can also grow the file, filling it with zero bytes.
  files[it->second.path].bytes.resize(static_cast<std::size_t>(size));
  return true;
}

bool MemoryFiles::close_file(platform::FileHandle file) {
  // The file's bytes stay as written; only the handle goes away.
  if (!open_.erase(file)) return fail(6);
  return true;
}

bool MemoryFiles::rename_file(const std::string& from, const std::string& to) {
  auto it = files.find(full(from));
  if (it == files.end()) return fail(platform::FileNotFound);
  // Unlike replace_file, an existing target is refused here.
  if (files.count(full(to))) return fail(AccessDenied);
  files[full(to)] = it->second;
  files.erase(it);
  return true;
}

uint8_t MemoryFiles::get_attributes(const std::string& path) {
  auto it = files.find(full(path));
  // last_error is set directly, and 0 is a valid attribute value, so callers must check last_error
  // to tell a missing file apart.
  if (it == files.end()) {
    platform::last_error = platform::FileNotFound;
    return 0;
  }
  platform::last_error = 0;
  return it->second.attributes;
}

bool MemoryFiles::set_attributes(const std::string& path, uint8_t attributes) {
  // Every call is recorded as "full=value", including calls on missing files.
  attribute_calls.push_back(full(path) + "=" + std::to_string(attributes));
  auto it = files.find(full(path));
  if (it == files.end()) {
    platform::last_error = platform::FileNotFound;
    return false;
  }
  platform::last_error = 0;
  it->second.attributes = attributes;
  return true;
}

// Every search reports no entries, so directory listings see nothing.
void MemoryFiles::find_first(const std::string&, uint8_t, platform::SearchRecord&) {
  platform::last_error = platform::NoMoreEntries;
}

void MemoryFiles::find_next(platform::SearchRecord&) { platform::last_error = platform::NoMoreEntries; }

bool MemoryFiles::directory_exists(const std::string& path) { return directories.count(full(path)) != 0; }

bool MemoryFiles::make_directory(const std::string& path) {
  std::string f = full(path);
  if (!directories.count(parent_of(f))) return fail(platform::PathNotFound);
  if (directories.count(f) || files.count(f)) return fail(AccessDenied);
  directories.insert(f);
  return true;
}

// A fixed 1 GiB is always reported, whatever the path.
int64_t MemoryFiles::free_space(const std::string&) { return 1 << 30; }

std::string MemoryFiles::host_path(const std::string& path) { return full(path); }

platform::FileHandle MemoryFiles::create_temporary_file(const std::string& beside, std::string& name) {
  if (out_of_handles()) return platform::NoFile;
  std::string directory = parent_of(full(beside));
  if (!directories.count(directory)) return fail(platform::PathNotFound), platform::NoFile;
  // The counter is static, so it is shared by all instances and keeps counting across tests. The
  // loop skips any ".TMP<n>" name that is already taken.
  static int counter = 0;
  do {
    // The root already ends with a backslash, so no second one is added.
    name = directory + (directory.back() == '\\' ? "" : "\\") + ".TMP" + std::to_string(++counter);
  } while (files.count(name));
  files[name] = File{};
  open_[next_handle_] = Open{name, 0};
  return next_handle_++;
}

bool MemoryFiles::replace_file(const std::string& from, const std::string& to) {
  auto it = files.find(full(from));
  if (it == files.end()) return fail(platform::FileNotFound);
  if (directories.count(full(to))) return fail(AccessDenied);
  if (!directories.count(parent_of(full(to)))) return fail(platform::PathNotFound);
  // The File is copied out before erase, because erase invalidates it.
  File moved = it->second;
  files.erase(it);
  files[full(to)] = moved;
  return true;
}

bool MemoryFiles::remove_file(const std::string& path) {
  if (!files.erase(full(path))) return fail(platform::FileNotFound);
  return true;
}

// A file's identity is its full name: these files have no other.
platform::FileIdentity MemoryFiles::file_identity(const std::string& path) {
  if (!files.count(full(path))) return platform::FileIdentity{};
  // Both values come from full(), so two spellings of one path give the same identity. The "| 1"
  // keeps the second value nonzero.
  return platform::FileIdentity{1, std::hash<std::string>{}(full(path)) | 1};
}

}  // namespace read_test
