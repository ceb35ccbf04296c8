#include "platform/dos_paths.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/dos_names.h"

namespace platform {

namespace {

bool has_drive(std::string_view path) { return path.size() >= 2 && path[1] == ':'; }

// Applies the components of `path` to `components`: empty ones and "."
// vanish, ".." takes the last one off (none at the root).
void apply_components(std::string_view path, std::vector<std::string>& components) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_path_separator(path[end])) ++end;
    std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!part.empty() && part != ".") {
      components.push_back(upper_ascii(part));
    }
    start = end + 1;
  }
}

// The characters of a path of that form: "/" and a to z never stand in it.
enum class PathCharacter : uint8_t { Plain, Never, Separator };
constexpr std::array<PathCharacter, 256> PathCharacters = [] {
  std::array<PathCharacter, 256> table{};
  table['/'] = PathCharacter::Never;
  for (int c = 'a'; c <= 'z'; ++c) table[static_cast<std::size_t>(c)] = PathCharacter::Never;
  table['\\'] = PathCharacter::Separator;
  return table;
}();

// Whether a component may stand in a path of that form: not empty, "." or "..".
bool is_plain_component(std::string_view part) {
  return !part.empty() && part != "." && part != "..";
}

// Whether the components of `path` from `from` on are what absolute_dos_path
// makes of them: upper case, between single "\", none of them "." or "..",
// a "\" at the end allowed. One pass, a table lookup per character.
bool components_in_form(std::string_view path, std::size_t from) {
  std::size_t component = from;  // where the current component begins
  for (std::size_t i = from; i < path.size(); ++i) {
    PathCharacter kind = PathCharacters[static_cast<unsigned char>(path[i])];
    if (kind == PathCharacter::Plain) continue;
    if (kind == PathCharacter::Never) return false;
    if (!is_plain_component(path.substr(component, i - component))) return false;
    component = i + 1;
  }
  return component == path.size() || is_plain_component(path.substr(component));
}

// Whether `path` is already what absolute_dos_path makes of it: drive,
// colon, "\", then components in that form. Most paths the program hands on
// are, several times per file.
bool is_absolute_form(std::string_view path) {
  if (path.size() < 3 || path[0] < 'A' || path[0] > 'Z' || path[1] != ':' || path[2] != '\\') return false;
  return components_in_form(path, 3);
}

}  // namespace

bool is_path_separator(char c) { return c == '\\' || c == '/'; }

bool needs_current_directory(std::string_view path) {
  if (has_drive(path)) {
    if (upper_ascii(path[0]) != HostDrive) return false;
    path.remove_prefix(2);
  }
  return path.empty() || !is_path_separator(path[0]);
}

std::string absolute_dos_path(std::string_view path, std::string_view current_directory) {
  if (is_absolute_form(path)) return std::string(path);
  // A plain name (or names) below an absolute working directory, the most
  // frequent case after that.
  if (!path.empty() && !has_drive(path) && !is_path_separator(path[0]) && components_in_form(path, 0) &&
      is_absolute_form(current_directory)) {
    std::string out;
    out.reserve(current_directory.size() + 1 + path.size());
    out += current_directory;
    if (out.back() != '\\') out += '\\';
    out += path;
    return out;
  }
  char drive = HostDrive;
  if (has_drive(path)) {
    drive = upper_ascii(path[0]);
    path.remove_prefix(2);
  }
  std::vector<std::string> components;
  if (path.empty() || !is_path_separator(path[0])) {
    // Other drives do not exist; their current directory is their root.
    if (drive == HostDrive && current_directory.size() > 3) apply_components(current_directory.substr(3), components);
  }
  apply_components(path, components);

  std::string out(1, drive);
  out += ":\\";
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i) out += '\\';
    out += components[i];
  }
  if (!components.empty() && !path.empty() && is_path_separator(path.back())) out += '\\';
  return out;
}

DosPathParts split_absolute_path(std::string_view absolute) {
  DosPathParts parts;
  parts.components.reserve(static_cast<std::size_t>(std::count(absolute.begin(), absolute.end(), '\\')) + 1);
  if (has_drive(absolute)) {
    parts.drive = upper_ascii(absolute[0]);
    absolute.remove_prefix(2);
  }
  std::size_t start = 0;
  while (start < absolute.size()) {
    std::size_t end = start;
    while (end < absolute.size() && !is_path_separator(absolute[end])) ++end;
    if (end > start) parts.components.emplace_back(absolute.substr(start, end - start));
    start = end + 1;
  }
  parts.trailing_separator = !parts.components.empty() && is_path_separator(absolute.back());
  return parts;
}

}  // namespace platform
