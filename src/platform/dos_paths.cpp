#include "platform/dos_paths.h"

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

// Whether `path` is already what absolute_dos_path makes of it: drive,
// colon, "\", then upper-case components between single "\", none of them
// "." or "..". Most paths the program hands on are.
bool is_absolute_form(std::string_view path) {
  if (path.size() < 3 || path[0] < 'A' || path[0] > 'Z' || path[1] != ':' || path[2] != '\\') return false;
  std::size_t start = 3;
  while (start < path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part) {
      if (c == '/' || (c >= 'a' && c <= 'z')) return false;
    }
    start = end + 1;
  }
  return true;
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
  if (!path.empty() && !has_drive(path) && !is_path_separator(path[0]) && is_absolute_form(current_directory) &&
      path.find('/') == std::string_view::npos) {
    std::string out(current_directory);
    if (out.back() != '\\') out += '\\';
    out += path;
    if (is_absolute_form(out)) return out;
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
