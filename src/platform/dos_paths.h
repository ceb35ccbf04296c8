// DOS path texts: making a path absolute and taking an absolute path apart.
// Pure functions; the host's current directory comes in as an argument.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The only drive there is, and the current one.
constexpr char HostDrive = 'C';

bool is_path_separator(char c);

// Whether making this path absolute needs the current directory of the
// current drive (no drive or drive C:, and no "\" after it).
bool needs_current_directory(std::string_view path);

// The path rule: a missing drive is the current drive; a path without "\"
// after the drive goes behind the current directory of that drive (the
// root for every drive but C:); "." and ".." are resolved (".." stops at the
// root); a to z are upper-cased; "/" is taken as "\". A trailing separator
// stays, and a bare drive gets one. `current_directory` is the absolute
// current directory of drive C:, for example C:\WORK.
std::string absolute_dos_path(std::string_view path, std::string_view current_directory);

// An absolute path (as absolute_dos_path makes it) taken apart.
struct DosPathParts {
  char drive = HostDrive;
  std::vector<std::string> components;  // the names below the root
  bool trailing_separator = false;      // ends with "\" after a name
};
DosPathParts split_absolute_path(std::string_view absolute);

}  // namespace platform
