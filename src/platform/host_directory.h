// The host's directories as a DOS drive sees them: every entry named in 8.3
// form, DOS paths resolved to host paths, the working directory in DOS form.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/entry_index.h"

namespace platform::host {

enum class EntryKind : uint8_t {
  File,             // a regular file, or a symbolic link to one
  Directory,        // a real directory, not a link to one
  LinkedDirectory,  // a symbolic link to a directory: never walked into
  Hidden,           // the host name begins with "."
  Other,            // sockets, pipes, devices, dangling links
};

struct HostEntry {
  std::string host_name;  // UTF-8
  std::string dos_name;   // code page 437, 8.3; empty when none was left
  EntryKind kind = EntryKind::Other;
  bool symbolic_link = false;  // its kind is that of the link's target
  bool presented() const { return kind == EntryKind::File || kind == EntryKind::Directory; }
};

struct HostNameKey {
  static std::string_view of(const HostEntry& entry) { return entry.host_name; }
  static constexpr bool folded = false;
};
struct FoldedHostNameKey {  // A to Z count as a to z
  static std::string_view of(const HostEntry& entry) { return entry.host_name; }
  static constexpr bool folded = true;
};
struct DosNameKey {
  static std::string_view of(const HostEntry& entry) { return entry.dos_name; }
  static constexpr bool folded = false;
};

// One directory's entries with their names.
struct DirectoryTable {
  std::vector<HostEntry> entries;           // in no particular order
  std::vector<uint32_t> presented_order;    // presented entries by DOS name
  EntryIndex<HostEntry, DosNameKey> by_dos_name;
  EntryIndex<HostEntry, HostNameKey> by_host_name;
  EntryIndex<HostEntry, FoldedHostNameKey> by_folded_name;  // several entries may share a name
  // How many entries hold an alias, by alias stem (AliasStem::key).
  std::unordered_map<std::string, uint32_t> alias_stems;
  // Entries whose host name is an 8.3 name in a spelling of its own (a Greek
  // beta for the sharp s, a Greek mu): find_alike does not tell
  // that such a name and another stand for the same 8.3 name.
  uint32_t look_alike_names = 0;

  const HostEntry* find_dos_name(std::string_view dos_name) const;
  const HostEntry* find_host_name(std::string_view host_name) const;
  // Every entry whose host name equals `host_name` apart from the case of a to z.
  std::vector<const HostEntry*> find_alike(std::string_view host_name) const;
  // The same, one `seen(const HostEntry&)` call each, without a list.
  template <typename Seen>
  void for_each_alike(std::string_view host_name, Seen seen) const {
    by_folded_name.for_each(entries, host_name, [&](uint32_t index) { seen(entries[index]); });
  }
};

// A to Z made a to z, nothing else.
std::string fold_case(std::string_view name);

// The table of a host directory. Tables are kept for the run and checked
// against the directory's identity and change times on every use; the
// program's own changes are applied to them (note_entry_added,
// note_entry_removed), so a directory is read again only when someone else
// changed it. A directory changed so recently that a further change could
// still carry the same change time is read again on every use until its
// change time lies safely in the past. Entries that are symbolic links are
// looked at again on every use: their targets change without the directory.
// An entry the program adds or takes away changes only its own name where
// no other name moves (the usual case: a free 8.3 name, an alias of a stem
// no other entry has); the directory is named anew otherwise. Lookups in a
// kept, settled directory without links take the table's word for which
// host names exist, after one look at the directory itself.
// nullptr with *error set to the errno when the directory cannot be read.
std::shared_ptr<const DirectoryTable> directory_table(const std::string& host_directory, int* error);

// The table of a host directory read now, neither kept nor taken from what
// is kept (tests compare the kept one with it).
std::shared_ptr<const DirectoryTable> read_directory_table(const std::string& host_directory, int* error);

// The program itself added an entry to a directory (created a file, made a
// directory, renamed something into it), or took one away.
void note_entry_added(const std::string& host_directory, const std::string& host_name);
// The same when the kind of the new entry is known (File or Directory).
void note_entry_added(const std::string& host_directory, const std::string& host_name, EntryKind kind);
void note_entry_removed(const std::string& host_directory, const std::string& host_name);
// The program made one of its temporary files (a hidden name, moved to its
// own name or removed soon after) in the directory. Only the directory's
// times are taken: the file is left out of the kept table until it turns
// out to stay (then note_entry_added), since no search shows it, no name the
// program looks up leads to it, and naming it would cost more than the rest
// of a small file's extraction. Moving or removing it is noted as usual.
void note_temporary_added(const std::string& host_directory);
// An entry of the program's moved to another name (replacing any entry of
// that name); its kind (File or Directory) is known.
void note_entry_moved(const std::string& from_directory, const std::string& from_name, const std::string& to_directory,
                      const std::string& to_name, EntryKind kind);
// Drops every kept table and the working directory's DOS name.
void forget_directory_tables();

// How the last component of a path finds its host entry.
enum class LastName : uint8_t {
  AnyName,   // an exact host name, then an 8.3 name, aliases included
  HostName,  // a host name only (exact, or equal apart from case): a name
             // from an archive never leads to another entry by its alias
};

// The host form of a DOS path, component by component. A component the user
// typed (take_typed_path) is looked up by that spelling; every other one
// first as an exact host name, then as an 8.3 name.
struct ResolvedPath {
  int16_t error = 0;           // a code when the path leads nowhere (3: a directory on the way is missing)
  bool is_root = false;        // the path is the drive's root
  bool exists = false;         // the last component names an existing entry
  bool trailing_separator = false;
  std::string directory;       // host path of the directory holding the last component
  std::string host_name;       // the existing entry's host name, or the last component as written (UTF-8)
  std::string host_path() const;
};
// `absolute` must already be absolute (drive, colon, "\").
ResolvedPath resolve_dos_path(std::string_view absolute, LastName last = LastName::AnyName);

// A path as the user typed it (code page 437): made absolute by the path
// rule, with every component looked up by the spelling typed (an exact host
// name, then the one host name equal to it apart from case, then an 8.3 name
// or alias). Returns the DOS form, in which an existing entry stands under
// its 8.3 name and a missing one upper-cased; the spelling is remembered, so
// that later paths through this one reach the same entries and create the
// missing ones as typed.
std::string take_typed_path(std::string_view typed);
// The same for an absolute host path (UTF-8, no "." or ".." in it), each
// component by its host name.
std::string take_host_path(std::string_view host);
// The spelling of the last component of an absolute DOS path that the
// program derives from a typed one (a volume of the archive named by the
// user): looked up and created by the last component of `spelling`.
void remember_spelling(std::string_view absolute, std::string_view spelling);
// Every existing folder of an absolute DOS path below the working
// directory keeps the host name its 8.3 name or alias leads to now: later
// paths through it reach that folder even when names the program creates
// beside it move the aliases of its own folder.
void keep_directory_names(std::string_view absolute);
void forget_spellings();

// The deepest existing host directory on the way of an absolute DOS path;
// empty for a drive that does not exist.
std::string nearest_existing_directory(std::string_view absolute);

// The host working directory in DOS form (C:\TMP\WORK). A removed one keeps
// the path it had, which then leads nowhere; when even that is unknown, a
// path that leads nowhere. Worked out once per working directory and again
// after the program changed a directory above it; paths that begin with it
// are resolved from the working directory itself.
std::string current_dos_directory();

std::string join_host_path(const std::string& directory, const std::string& name);

// A host path as handed to the host: relative to the working directory
// when it lies below it ("." for the directory itself), so that the kernel
// walks none of the directories above. The working directory is the one
// the host last named (at every current_dos_directory, once per extracted
// file); the program never changes it. `path` must outlive the result.
const char* host_call_path(const std::string& path);

// The program's code for a host errno. `missing` is the code for ENOENT
// (2 for the file itself, 3 for a directory on its way).
int16_t code_for_errno(int error, int16_t missing);

}  // namespace platform::host
