// Files, directories and drives, seen as a DOS drive.
//
// Paths are code page 437 texts in DOS form: a drive letter, a colon and
// "\"-separated 8.3 names in upper case (C:\DATA\SUB\READ.ME). Drive C: is
// the host's root directory; other drives do not exist. Both "\" and "/"
// are accepted as separators on input.
//
// File operations report failure through the pending I/O result
// (error_codes.h); attribute queries and directory searches through
// last_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using FileHandle = int;
constexpr FileHandle NoFile = -1;

enum Attribute : uint8_t {
  AttrReadOnly = 0x01,
  AttrHidden = 0x02,
  AttrSystem = 0x04,
  AttrVolumeLabel = 0x08,
  AttrDirectory = 0x10,
  AttrArchive = 0x20,
};

// Which host file a name leads to, whatever the name: two names with the
// same identity are the same file. Unknown where the file system cannot say.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool known() const { return inode != 0; }
  bool operator==(const FileIdentity&) const = default;
};

// One entry as a directory search presents it.
struct DirectoryEntry {
  uint8_t attributes = 0;
  uint32_t time = 0;        // packed DOS date (high word) and time (low word)
  int32_t size = 0;         // bytes; 0 for directories
  bool too_large = false;   // the host file does not fit a signed 32-bit size
  std::string name;         // 8.3 form, upper case, "." only with an extension
  FileIdentity identity;    // of the file the search saw
};

// One search in progress; nested searches use records of their own.
struct SearchRecord {
  DirectoryEntry entry;     // the entry found by the last successful step
  // The platform's continuation data.
  std::vector<DirectoryEntry> matches;
  std::size_t next = 0;
};

// The services behind the free functions below. Tests can install a double
// (for example one that wraps the host and makes writes short).
struct FileSystem {
  virtual ~FileSystem() = default;
  virtual std::string make_absolute(std::string_view path) = 0;
  virtual FileHandle open_file(const std::string& path) = 0;
  virtual FileHandle create_file(const std::string& path) = 0;
  virtual uint32_t read_file(FileHandle file, void* buffer, uint32_t count) = 0;
  virtual uint32_t write_file(FileHandle file, const void* buffer, uint32_t count) = 0;
  virtual bool seek_file(FileHandle file, int64_t offset) = 0;
  virtual int64_t file_size(FileHandle file) = 0;
  virtual bool truncate_file(FileHandle file, int64_t size) = 0;
  virtual bool close_file(FileHandle file) = 0;
  virtual bool rename_file(const std::string& from, const std::string& to) = 0;
  virtual uint8_t get_attributes(const std::string& path) = 0;
  virtual bool set_attributes(const std::string& path, uint8_t attributes) = 0;
  virtual void find_first(const std::string& pattern_path, uint8_t mask, SearchRecord& search) = 0;
  virtual void find_next(SearchRecord& search) = 0;
  virtual bool directory_exists(const std::string& path) = 0;
  virtual bool make_directory(const std::string& path) = 0;
  virtual int64_t free_space(const std::string& path) = 0;
  // The host path a DOS path resolves to (UTF-8), for messages and tests.
  virtual std::string host_path(const std::string& path) = 0;
  // A new empty file in the directory of `beside`, under a name that no
  // directory search presents and no other file has; its path in `name`.
  virtual FileHandle create_temporary_file(const std::string& beside, std::string& name) = 0;
  // Gives `from` the name `to` in one step, replacing a regular file of
  // that name (a reader of the old file keeps reading the old bytes).
  virtual bool replace_file(const std::string& from, const std::string& to) = 0;
  virtual bool remove_file(const std::string& path) = 0;
  // Which existing file the path leads to (on the host: its device and
  // inode); unknown when none. Two paths lead to one file when both
  // identities are known and equal.
  virtual FileIdentity file_identity(const std::string& path) = 0;
  // The services below have defaults for doubles that know only DOS names.
  // Which file an open handle reads; unknown where it cannot be told.
  virtual FileIdentity handle_identity(FileHandle /*file*/) { return FileIdentity{}; }
  // Whether the file a handle opened for reading was written to (or
  // otherwise changed) since it was opened; false where it cannot be told.
  virtual bool changed_since_opened(FileHandle /*file*/) { return false; }
  virtual std::string take_typed_path(std::string_view typed) { return make_absolute(typed); }
  virtual FileHandle open_named_file(const std::string& path) { return open_file(path); }
  // True only when nothing at all stands under the name as open_named_file
  // looks it up; false when something does or it cannot be told.
  virtual bool nothing_named(const std::string& /*path*/) { return false; }
  // False when a folder on the way may not be searched, so that nothing
  // can be told of what stands under the name.
  virtual bool name_searchable(const std::string& /*path*/) { return true; }
  virtual bool no_file_named(const std::string& /*path*/) { return false; }
  virtual bool leads_out_of_working_directory(const std::string& /*path*/) { return false; }
  virtual std::string linked_file(const std::string& /*path*/, std::string& /*spelling*/) { return std::string(); }
  // As create_temporary_file, for a `beside` under which nothing stands;
  // where the host can, the file has no name at all until replace_file
  // gives it `beside`'s, which it then never takes from another file.
  virtual FileHandle create_unnamed_file(const std::string& beside, std::string& name) {
    return create_temporary_file(beside, name);
  }
};

FileSystem& host_file_system();
// nullptr puts the host file system back.
void install_file_system(FileSystem* file_system);
// Whether the host links a file without a name in by its handle (where the
// kernel allows it) or through /proc, as it does once the kernel refused
// the first way; tests take each way.
void link_unnamed_files_by_handle(bool by_handle);

// Makes a path absolute: current drive and directory for what is missing,
// "." and ".." resolved, a to z upper-cased, "\" after a bare drive. The
// result begins with a drive letter, ":" and "\".
std::string make_absolute(std::string_view path);

// A path as the user typed it (a Linux name, in any case): made absolute
// like make_absolute, but every component is looked up by the spelling typed
// first (exact host name, then the one host name equal to it apart from
// case, then the 8.3 name or alias). The result is the DOS form, an existing
// entry under its 8.3 name; paths through it keep leading to the entries the
// spelling found, and what is missing is created as typed.
std::string take_typed_path(std::string_view typed);
// The name a path derived from a typed one takes on the host when it is
// created (a volume of the archive): the last component of `spelling`.
void remember_spelling(std::string_view absolute, std::string_view spelling);
// Every existing folder of an absolute path below the working directory
// keeps leading to the folder its 8.3 name or alias names now, also after
// files created beside it have moved the aliases of its folder.
void keep_directory_names(std::string_view absolute);
// Forgets every typed spelling (tests).
void forget_spellings();

// Opens an existing file read-only. Code 2 when the file is missing, 3 when
// a directory on its way is.
FileHandle open_file(const std::string& path);
// Creates a file empty, replacing an existing one. Code 3 when a directory
// on its way is missing. A file is replaced only under its own name, case
// aside (or the name the user typed, see take_typed_path): the alias of
// another file never leads to that file, a new file is created instead.
FileHandle create_file(const std::string& path);
// Both return the count actually moved; a short count at the end of a file
// or on a full disk (or at a file-size limit) is not an error.
uint32_t read_file(FileHandle file, void* buffer, uint32_t count);
uint32_t write_file(FileHandle file, const void* buffer, uint32_t count);
bool seek_file(FileHandle file, int64_t offset);
int64_t file_size(FileHandle file);
bool truncate_file(FileHandle file, int64_t size);
bool close_file(FileHandle file);
bool rename_file(const std::string& from, const std::string& to);
// Opens for a file named by an archive entry, as create_file will create
// it: its name stands only for a host file of that name, case aside, never
// for another file whose alias it happens to be. The directories on the way
// are looked up as usual.
FileHandle open_named_file(const std::string& path);
// True only when no entry of any kind stands under the name (or a directory
// on its way is missing), looked up as open_named_file does: the name is
// then free, and no question about it needs asking. Sets no code.
bool nothing_named(const std::string& path);
// False when a folder on the name's way may not be searched (no search
// permission): whether anything stands under the name cannot be told, and
// nothing can be made there. A link whose target cannot be reached is
// still a name that can be told. Sets no code.
bool name_searchable(const std::string& path);
// True when something stands under the name, looked up as open_named_file
// does, that is neither a file nor a folder of the drive: a pipe, a
// device, a dangling link. It can be neither opened nor replaced. Sets no
// code.
bool no_file_named(const std::string& path);
// True when the deepest existing folder on the way of `path` lies, with
// every link on the way followed, neither in the working directory nor
// below it: a link there leads out of it. False when it cannot be told
// (then creating there fails as usual). Sets no code.
bool leads_out_of_working_directory(const std::string& path);

// When a symbolic link stands under the name (looked up as open_named_file
// does) that leads, through any further links, to a regular file: that
// file's path in DOS form, taken like a typed path, and the host name of
// its last component in `spelling` (code page 437; empty when the name has
// characters the code page lacks). Else empty. Sets no code.
std::string linked_file(const std::string& path, std::string& spelling);

// Sets last_error; a failed query reads 0.
uint8_t get_attributes(const std::string& path);
bool set_attributes(const std::string& path, uint8_t attributes);

// Directory search by an 8.3 pattern (the last component of pattern_path)
// and an attribute mask. last_error: 0 with search.entry set, 18 when no
// (further) entry matches, 3 when the directory does not exist.
void find_first(const std::string& pattern_path, uint8_t mask, SearchRecord& search);
void find_next(SearchRecord& search);

bool directory_exists(const std::string& path);
bool make_directory(const std::string& path);

// Free bytes on the file system that holds the path; 0 for a drive that
// does not exist.
int64_t free_space(const std::string& path);

std::string host_path(const std::string& path);

// ---- Files that must not outlive an unfinished job ---------------------------
//
// A file made by create_temporary_file is removed on every way out of the
// run that the program sees (end_run, and every signal that ends the run)
// until replace_file, rename_file or remove_file takes it. Only a kill that
// cannot be caught (SIGKILL, a power cut) leaves it behind, as a hidden file
// beside its intended place.
FileHandle create_temporary_file(const std::string& beside, std::string& name);
// The same for a name that is free (nothing_named). On the host the file
// has no name until replace_file gives it one, so that even a kill that
// cannot be caught leaves nothing of it; where the file system cannot make
// such files, it gets a temporary name as above.
FileHandle create_unnamed_file(const std::string& beside, std::string& name);
bool replace_file(const std::string& from, const std::string& to);
bool remove_file(const std::string& path);

// Removes every temporary file still pending (end_run does).
void remove_temporary_files();
// The same from a signal handler: only async-signal-safe calls.
void remove_temporary_files_after_signal();

// The identity of the file or directory a path leads to; unknown when there
// is none. Sets no code.
FileIdentity file_identity(const std::string& path);
// The identity of the file an open handle reads; unknown when it cannot be
// told. Sets no code.
FileIdentity handle_identity(FileHandle file);
// Whether the file opened for reading under the handle has been changed
// since it was opened: bytes written into it, its size, its permissions
// (the host's change time moved). False when it cannot be told. Sets no
// code.
bool changed_since_opened(FileHandle file);

}  // namespace platform
