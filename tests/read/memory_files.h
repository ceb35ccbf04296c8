// A drive C: held in memory, so that a test sees every file and directory an
// extraction touches, and nothing can reach the host's disk.
//
// Paths are taken as the file services take them: "\" or "/" separators, an
// optional drive, relative to the current directory, "." and ".." resolved,
// letters upper-cased. Failures leave the platform's codes: 2 and 3 for a
// missing file or directory, 5 for a refused access.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"

namespace read_test {

class MemoryFiles : public platform::FileSystem {
 public:
  struct File {
    std::string bytes;
    uint8_t attributes = platform::AttrArchive;
  };

  MemoryFiles();

  // Full path ("C:\WORK\A.TXT") to file.
  std::map<std::string, File> files;
  // Full paths of the directories, the root "C:\" included.
  std::set<std::string> directories;
  std::string current_directory = "C:\\WORK";
  // Every set_attributes call as "PATH=value".
  std::vector<std::string> attribute_calls;
  // Handles that may be open at once; an opening beyond them fails with
  // code 4, too many open files. -1: any number.
  int handle_limit = -1;

  // Test set-up: a file (its directories made) and its bytes.
  void put(const std::string& path, const std::string& bytes, uint8_t attributes = platform::AttrArchive);
  std::string contents(const std::string& path) const;
  bool has_file(const std::string& path) const;
  // Every file path not below `directory` (a full path ending in "\").
  std::vector<std::string> files_outside(const std::string& directory) const;

  // The full form of a path: drive, "\", components, no trailing "\".
  std::string full(std::string_view path) const;

  std::string make_absolute(std::string_view path) override;
  platform::FileHandle open_file(const std::string& path) override;
  platform::FileHandle create_file(const std::string& path) override;
  uint32_t read_file(platform::FileHandle file, void* buffer, uint32_t count) override;
  uint32_t write_file(platform::FileHandle file, const void* buffer, uint32_t count) override;
  bool seek_file(platform::FileHandle file, int64_t offset) override;
  int64_t file_size(platform::FileHandle file) override;
  bool truncate_file(platform::FileHandle file, int64_t size) override;
  bool close_file(platform::FileHandle file) override;
  bool rename_file(const std::string& from, const std::string& to) override;
  uint8_t get_attributes(const std::string& path) override;
  bool set_attributes(const std::string& path, uint8_t attributes) override;
  void find_first(const std::string& pattern_path, uint8_t mask, platform::SearchRecord& search) override;
  void find_next(platform::SearchRecord& search) override;
  bool directory_exists(const std::string& path) override;
  bool make_directory(const std::string& path) override;
  int64_t free_space(const std::string& path) override;
  std::string host_path(const std::string& path) override;
  // Temporary files are named C:\DIR\.TMP<n> and shown by no search.
  platform::FileHandle create_temporary_file(const std::string& beside, std::string& name) override;
  bool replace_file(const std::string& from, const std::string& to) override;
  bool remove_file(const std::string& path) override;
  platform::FileIdentity file_identity(const std::string& path) override;

  int open_count() const { return static_cast<int>(open_.size()); }

 private:
  struct Open {
    std::string path;
    int64_t position = 0;
  };
  std::string parent_of(const std::string& full_path) const;
  bool fail(int16_t code);
  bool out_of_handles();

  std::map<platform::FileHandle, Open> open_;
  platform::FileHandle next_handle_ = 5;
};

}  // namespace read_test
