// A file system that behaves like a row of small diskettes: the host's
// files, but every file stops growing at a byte limit (a short write, as a
// full diskette gives), and the free space can be made up.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"

namespace archive_test {

class LimitedFileSystem : public platform::FileSystem {
 public:
  // Bytes a file may hold; -1: no limit.
  int64_t file_limit = -1;
  // Limits for the next files created, in turn, before file_limit applies.
  std::deque<int64_t> next_limits;
  // Answers for the next free-space queries, in turn; then the host's.
  std::deque<int64_t> free_answers;
  // Renames as "from -> to", and every call that read file bytes.
  std::vector<std::string> renames;
  int reads = 0;
  // Where the console output stood at each rename (set by the test).
  std::function<std::size_t()> console_length;
  std::vector<std::size_t> console_length_at_rename;

  std::string make_absolute(std::string_view path) override { return host.make_absolute(path); }
  platform::FileHandle open_file(const std::string& path) override { return host.open_file(path); }
  platform::FileHandle create_file(const std::string& path) override {
    platform::FileHandle file = host.create_file(path);
    limits.erase(file);
    if (file != platform::NoFile && !next_limits.empty()) {
      limits[file] = next_limits.front();
      next_limits.pop_front();
    }
    return file;
  }
  uint32_t read_file(platform::FileHandle file, void* buffer, uint32_t count) override {
    ++reads;
    return host.read_file(file, buffer, count);
  }
  uint32_t write_file(platform::FileHandle file, const void* buffer, uint32_t count) override {
    auto own = limits.find(file);
    int64_t limit = own != limits.end() ? own->second : file_limit;
    if (limit >= 0) {
      int64_t room = limit - host.file_size(file);
      if (room < 0) room = 0;
      if (count > room) count = static_cast<uint32_t>(room);
    }
    return count == 0 ? 0 : host.write_file(file, buffer, count);
  }
  bool seek_file(platform::FileHandle file, int64_t offset) override { return host.seek_file(file, offset); }
  int64_t file_size(platform::FileHandle file) override { return host.file_size(file); }
  bool truncate_file(platform::FileHandle file, int64_t size) override { return host.truncate_file(file, size); }
  bool close_file(platform::FileHandle file) override {
    limits.erase(file);
    return host.close_file(file);
  }
  bool rename_file(const std::string& from, const std::string& to) override {
    renames.push_back(from + " -> " + to);
    if (console_length) console_length_at_rename.push_back(console_length());
    return host.rename_file(from, to);
  }
  uint8_t get_attributes(const std::string& path) override { return host.get_attributes(path); }
  bool set_attributes(const std::string& path, uint8_t attributes) override {
    return host.set_attributes(path, attributes);
  }
  void find_first(const std::string& pattern_path, uint8_t mask, platform::SearchRecord& search) override {
    host.find_first(pattern_path, mask, search);
  }
  void find_next(platform::SearchRecord& search) override { host.find_next(search); }
  bool directory_exists(const std::string& path) override { return host.directory_exists(path); }
  bool make_directory(const std::string& path) override { return host.make_directory(path); }
  int64_t free_space(const std::string& path) override {
    if (free_answers.empty()) return host.free_space(path);
    int64_t answer = free_answers.front();
    free_answers.pop_front();
    return answer;
  }
  std::string host_path(const std::string& path) override { return host.host_path(path); }
  platform::FileHandle create_temporary_file(const std::string& beside, std::string& name) override {
    platform::FileHandle file = host.create_temporary_file(beside, name);
    limits.erase(file);
    if (file != platform::NoFile && !next_limits.empty()) {
      limits[file] = next_limits.front();
      next_limits.pop_front();
    }
    return file;
  }
  bool replace_file(const std::string& from, const std::string& to) override {
    renames.push_back(from + " => " + to);
    if (console_length) console_length_at_rename.push_back(console_length());
    return host.replace_file(from, to);
  }
  bool remove_file(const std::string& path) override { return host.remove_file(path); }
  platform::FileIdentity file_identity(const std::string& path) override { return host.file_identity(path); }

 private:
  std::map<platform::FileHandle, int64_t> limits;
  platform::FileSystem& host = platform::host_file_system();
};

}  // namespace archive_test
